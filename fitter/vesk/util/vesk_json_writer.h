// Writes a JSON value tree as tab-indented text (the LAB dumps).
#pragma once

#include <iosfwd>
#include <string>

#include "json/json.h"

namespace json {

class Writer : public ConstVisitor {
 public:
  explicit Writer(std::ostream& stream) : m_stream(stream) {}

  // Writes a whole document and flushes; no newline after the last bracket.
  static void write(const Value& value, std::ostream& stream);

  void visit_null() override;
  void visit_boolean(bool value) override;
  void visit_string(const std::string& value) override;
  void visit_number(double value) override;
  void visit_object(const Object& value) override;
  void visit_array(const Array& value) override;

 private:
  void write_quoted(const std::string& text);
  // A code point below 0x10000 as a six-character escape.
  void write_code_point(unsigned value);
  void end_line();
  void indent();

  std::ostream& m_stream;
  int m_depth = 0;
};

}  // namespace json
