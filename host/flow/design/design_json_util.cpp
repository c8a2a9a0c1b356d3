/*
 * Checked access to design-file JSON: each helper verifies a value's type or range and otherwise
 * throws DESIGN_FILE_ERROR with a path-like place. design_place builds that place, so parent
 * "atoms[3]" with key "inputs" gives "atoms[3].inputs", and index 1 then gives
 * "atoms[3].inputs[1]". design_escape_bytes and the {"bytes"} branch of design_string are a pair:
 * the writer hex-encodes strings that are not UTF-8, and the reader decodes them back to the same
 * bytes.
 */
#include "design/design_json_util.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

using JSON = nlohmann::json;

void design_fail(const std::string& place, const std::string& what) {
  // With an empty place, the message stands alone.
  throw DESIGN_FILE_ERROR(place.empty() ? what : place + ": " + what);
}

std::string design_place(const std::string& parent, const char* key) {
  // Top-level members get no leading dot.
  return parent.empty() ? key : parent + "." + key;
}

std::string design_place(const std::string& parent, std::size_t index) {
  return fmt::format("{}[{}]", parent, index);
}

const JSON* design_find(const JSON& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

const JSON& design_require(const JSON& object, const char* key, const std::string& place) {
  const JSON* value = design_find(object, key);
  if (!value) design_fail(place, fmt::format("missing \"{}\"", key));
  return *value;
}

// Non-integral numbers such as 1.0 fail the first test. Unsigned values above INT64_MAX are
// refused before get<int64_t>, which could not hold them.
int64_t design_int(const JSON& value, const std::string& place, int64_t min, int64_t max) {
  if (!value.is_number_integer()) design_fail(place, "expected an integer");
  if (value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
    design_fail(place, "integer out of range");
  const int64_t number = value.get<int64_t>();
  if (number < min || number > max)
    design_fail(place, fmt::format("{} is outside {}..{}", number, min, max));
  return number;
}

double design_number(const JSON& value, const std::string& place) {
  if (!value.is_number()) design_fail(place, "expected a number");
  return value.get<double>();
}

bool design_bool(const JSON& value, const std::string& place) {
  if (!value.is_boolean()) design_fail(place, "expected true or false");
  return value.get<bool>();
}

std::string design_string(const JSON& value, const std::string& place) {
  if (value.is_string()) return value.get_ref<const std::string&>();
  // Only an object with exactly one member, "bytes", is taken as encoded text.
  const JSON* bytes = value.is_object() && value.size() == 1 ? design_find(value, "bytes") : nullptr;
  if (!bytes || !bytes->is_string()) design_fail(place, "expected a string");
  const std::string& hex = bytes->get_ref<const std::string&>();
  const std::string bytes_place = design_place(place, "bytes");
  if (hex.size() % 2 != 0 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    design_fail(bytes_place, "expected pairs of hexadecimal digits");
  std::string text;
  // Each pair of hex digits becomes one byte, so "41ff" gives the two bytes 0x41 and 0xff.
  for (std::size_t i = 0; i < hex.size(); i += 2) text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return text;
}

bool design_is_utf8(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned c = *p++;
    if (c < 0x80) continue;
    int more;
    unsigned value;
    // Lead bytes C0, C1 and F5 to FF, and stray continuation bytes, fall to "return false". The
    // remaining leads fix how many continuation bytes follow.
    if (c >= 0xc2 && c <= 0xdf) more = 1, value = c & 0x1f;
    else if (c >= 0xe0 && c <= 0xef) more = 2, value = c & 0x0f;
    else if (c >= 0xf0 && c <= 0xf4) more = 3, value = c & 0x07;
    else return false;
    if (end - p < more) return false;
    for (int i = 0; i < more; ++i) {
      if ((p[i] & 0xc0) != 0x80) return false;
      value = value << 6 | (p[i] & 0x3f);
    }
    p += more;
    const unsigned smallest[] = {0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms by comparing against the smallest value each length may encode. For
    // example, E0 80 80 decodes to 0, which is below 0x800.
    if (value < smallest[more] || (value >= 0xd800 && value <= 0xdfff) || value > 0x10ffff) return false;
  }
  return true;
}

// Recurses through array elements and object values; object keys are left as they are. Strings
// that are already valid UTF-8 are kept unchanged.
void design_escape_bytes(JSON& tree) {
  if (tree.is_string()) {
    const std::string& text = tree.get_ref<const std::string&>();
    if (design_is_utf8(text)) return;
    std::string hex;
    for (unsigned char c : text) hex += fmt::format("{:02x}", c);
    tree = JSON{{"bytes", hex}};
  } else if (tree.is_structured()) {
    for (JSON& child : tree) design_escape_bytes(child);
  }
}

const JSON& design_array(const JSON& value, const std::string& place) {
  if (!value.is_array()) design_fail(place, "expected an array");
  return value;
}

const JSON& design_object(const JSON& value, const std::string& place) {
  if (!value.is_object()) design_fail(place, "expected an object");
  return value;
}

// The error names the unknown member's own place and lists the allowed names.
const JSON& design_object(const JSON& value, std::span<const char* const> known, const std::string& place) {
  design_object(value, place);
  for (const auto& [key, member] : value.items())
    if (std::none_of(known.begin(), known.end(), [&](const char* name) { return key == name; }))
      design_fail(design_place(place, key.c_str()),
                  fmt::format("unknown member; the members here are {}", fmt::join(known, ", ")));
  return value;
}

uint64_t design_hex(const JSON& value, const std::string& place) {
  const std::string& text = design_string(value, place);
  // One to sixteen digits, so std::stoull always fits the value in 64 bits.
  if (text.empty() || text.size() > 16 ||
      text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    design_fail(place, fmt::format("'{}' is not a 64-bit hexadecimal value", text));
  return std::stoull(text, nullptr, 16);
}

// An absent member yields the fallback without checking it against min and max.
int64_t design_int_or(const JSON& object, const char* key, const std::string& place,
                      int64_t fallback, int64_t min, int64_t max) {
  const JSON* value = design_find(object, key);
  return value ? design_int(*value, design_place(place, key), min, max) : fallback;
}

bool design_bool_or(const JSON& object, const char* key, const std::string& place, bool fallback) {
  const JSON* value = design_find(object, key);
  return value ? design_bool(*value, design_place(place, key)) : fallback;
}
