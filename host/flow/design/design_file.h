// The host's native design file: JSON, documented in docs/design_format.md.
#pragma once

#include <memory>
#include <string>

class HOST_DESIGN;

// Reads a whole design. On bad input returns null and sets `error` to
// "<file>: <place>: <what>"; nothing of the file is kept.
std::unique_ptr<HOST_DESIGN> design_read_json(const std::string& path, std::string& error);
// The same from text; `file_name` names the source in errors.
std::unique_ptr<HOST_DESIGN> design_parse_json(const std::string& text,
                                               const std::string& file_name, std::string& error);

// Writes the design so that reading it back gives the same netlist.
bool design_write_json(HOST_DESIGN& design, const std::string& path, std::string& error);
std::string design_format_json(HOST_DESIGN& design);
// Writes the text of a design file (design_format_json) only once it has
// been read back as design_read_json reads it: a design that would not load
// again is reported, naming the place, and nothing is written.
bool design_write_json_text(const std::string& text, const std::string& path, std::string& error);
