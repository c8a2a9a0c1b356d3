// Checked access to the JSON of a design file: every failure names the place
// ("atoms[3].inputs[1].net") and throws DESIGN_FILE_ERROR.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <stdexcept>
#include <string>

struct DESIGN_FILE_ERROR : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void design_fail(const std::string& place, const std::string& what);

std::string design_place(const std::string& parent, const char* key);
std::string design_place(const std::string& parent, std::size_t index);

// The member `key` of an object; null when absent.
const nlohmann::json* design_find(const nlohmann::json& object, const char* key);
const nlohmann::json& design_require(const nlohmann::json& object, const char* key,
                                     const std::string& place);

int64_t design_int(const nlohmann::json& value, const std::string& place, int64_t min,
                   int64_t max);
double design_number(const nlohmann::json& value, const std::string& place);
bool design_bool(const nlohmann::json& value, const std::string& place);
// A string, or a text that is not UTF-8 written as {"bytes": "<hex>"}.
std::string design_string(const nlohmann::json& value, const std::string& place);
const nlohmann::json& design_array(const nlohmann::json& value, const std::string& place);
const nlohmann::json& design_object(const nlohmann::json& value, const std::string& place);
// An object whose members are all in `known` (a DESIGN_MEMBERS list); an
// unknown member is refused at its own place ("atoms[3].inputs[0].Net").
const nlohmann::json& design_object(const nlohmann::json& value, std::span<const char* const> known,
                                    const std::string& place);
// Hexadecimal digits without prefix, as the writer gives them.
uint64_t design_hex(const nlohmann::json& value, const std::string& place);

// True for well-formed UTF-8 (no overlong forms, surrogates or values beyond U+10FFFF).
bool design_is_utf8(const std::string& text);
// Replaces every string value of the tree that is not UTF-8 by
// {"bytes": "<hex of every byte>"}, so that any strict parser reads the file
// and design_string gives the same bytes back.
void design_escape_bytes(nlohmann::json& tree);

// Optional members with defaults.
int64_t design_int_or(const nlohmann::json& object, const char* key, const std::string& place,
                      int64_t fallback, int64_t min, int64_t max);
bool design_bool_or(const nlohmann::json& object, const char* key, const std::string& place,
                    bool fallback);
