#include "util/vesk_json_writer.h"

#include <cmath>
#include <cstdio>
#include <ostream>

namespace json {

void Writer::write(const Value& value, std::ostream& stream) {
  Writer writer(stream);
  value.accept(writer);
  stream.flush();
}

void Writer::visit_null() { m_stream << "null"; }

void Writer::visit_boolean(bool value) { m_stream << (value ? "true" : "false"); }

void Writer::visit_string(const std::string& value) { write_quoted(value); }

void Writer::visit_number(double value) {
  // JSON has no spelling for infinities or NaN; null keeps the document valid.
  if (!std::isfinite(value)) {
    visit_null();
    return;
  }
  m_stream.precision(20);
  m_stream << value;
}

void Writer::visit_object(const Object& value) {
  if (value.empty()) {
    m_stream << "{}";
    return;
  }
  m_stream << "{";
  end_line();
  ++m_depth;
  const auto& members = value.members();
  for (size_t i = 0; i < members.size(); ++i) {
    indent();
    write_quoted(members[i].name);
    m_stream << " : ";
    members[i].value.accept(*this);
    if (i + 1 < members.size()) m_stream << ",";
    end_line();
  }
  --m_depth;
  indent();
  m_stream << "}";
}

void Writer::visit_array(const Array& value) {
  if (value.empty()) {
    m_stream << "[]";
    return;
  }
  m_stream << "[";
  end_line();
  ++m_depth;
  const auto& elements = value.elements();
  for (size_t i = 0; i < elements.size(); ++i) {
    indent();
    elements[i].accept(*this);
    if (i + 1 < elements.size()) m_stream << ",";
    end_line();
  }
  --m_depth;
  indent();
  m_stream << "]";
}

// Names and strings alike: every control character is escaped so that any
// parser reads the dump back.
void Writer::write_quoted(const std::string& text) {
  m_stream << '"';
  for (const char c : text) {
    switch (c) {
      case '\b': m_stream << "\\b"; break;
      case '\t': m_stream << "\\t"; break;
      case '\n': m_stream << "\\n"; break;
      case '\f': m_stream << "\\f"; break;
      case '\r': m_stream << "\\r"; break;
      case '"': m_stream << "\\\""; break;
      case '\\': m_stream << "\\\\"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
          m_stream << escaped;
        } else {
          m_stream << c;
        }
    }
  }
  m_stream << '"';
}

void Writer::end_line() {
  m_stream << '\n';
  m_stream.flush();
}

void Writer::indent() {
  for (int i = 0; i < m_depth; ++i) m_stream << '\t';
}

}  // namespace json
