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

namespace {

// The length of the well-formed UTF-8 sequence that starts at `at` (no
// overlong forms, no surrogates, nothing above U+10FFFF); 0 when there is none.
size_t utf8_sequence_length(const std::string& text, size_t at) {
  const auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  size_t length = 0;
  unsigned char low = 0x80, high = 0xbf;  // range of the second byte
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t i = at + 2; i < at + length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xbf) return 0;
  return length;
}

}  // namespace

// Names and strings alike: every control character is escaped, and so is
// every byte that is not part of well-formed UTF-8 (as the code point of the
// same value), so that any strict parser reads the dump back.
void Writer::write_quoted(const std::string& text) {
  m_stream << '"';
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      const size_t length = utf8_sequence_length(text, i);
      if (length == 0) {
        write_code_point(static_cast<unsigned char>(c));
      } else {
        m_stream.write(text.data() + i, static_cast<std::streamsize>(length));
        i += length - 1;
      }
      continue;
    }
    switch (c) {
      case '\b': m_stream << "\\b"; break;
      case '\t': m_stream << "\\t"; break;
      case '\n': m_stream << "\\n"; break;
      case '\f': m_stream << "\\f"; break;
      case '\r': m_stream << "\\r"; break;
      case '"': m_stream << "\\\""; break;
      case '\\': m_stream << "\\\\"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20)
          write_code_point(static_cast<unsigned char>(c));
        else
          m_stream << c;
    }
  }
  m_stream << '"';
}

void Writer::write_code_point(unsigned value) {
  char escaped[8];
  std::snprintf(escaped, sizeof escaped, "\\u%04x", value);
  m_stream << escaped;
}

void Writer::end_line() {
  m_stream << '\n';
  m_stream.flush();
}

void Writer::indent() {
  for (int i = 0; i < m_depth; ++i) m_stream << '\t';
}

}  // namespace json
