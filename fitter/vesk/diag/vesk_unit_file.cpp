/*
 * Splits a command's file into blank-separated words and groups them into fixed-size records. The
 * current line is refilled from the line reader only when its words are used up. Each word is
 * stamped with the reader's line number at the moment it is cut.
 */
#include "diag/vesk_unit_file.h"

#include <cctype>

#include "diag/vesk_show_common.h"

namespace {
bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
}  // namespace

VESK_UNIT_FILE::VESK_UNIT_FILE(const std::string& name, const char* command)
    : m_name(name), m_command(command), m_reader(name, MAX_LINE_BYTES) {}

bool VESK_UNIT_FILE::is_open(std::string& why) const {
  if (m_reader.is_open()) return true;
  why = vesk_format("Cannot open file in %s: %s: %s", m_command, m_name, m_reader.error());
  return false;
}

bool VESK_UNIT_FILE::next_word(VESK_UNIT_WORD& word) {
  for (;;) {
    while (m_next < m_line.size() && is_blank(m_line[m_next])) ++m_next;
    // Empty or all-blank lines fetch the next line. This returns false only when the reader yields
    // no more lines.
    if (m_next < m_line.size()) break;
    if (!m_reader.next(m_line)) return false;
    m_next = 0;
  }
  const size_t start = m_next;
  while (m_next < m_line.size() && !is_blank(m_line[m_next])) ++m_next;
  word = {m_line.substr(start, m_next - start), m_reader.line_number()};
  return true;
}

bool VESK_UNIT_FILE::next_record(size_t size, std::vector<VESK_UNIT_WORD>& record, std::string& why) {
  record.resize(size);
  for (size_t i = 0; i < size; ++i) {
    if (next_word(record[i])) continue;
    // Keeps only the words read. An end exactly at a record boundary (i == 0) with no read error
    // leaves `why` empty: a clean end.
    record.resize(i);
    if (!m_reader.error().empty())
      why = vesk_format("Cannot read file in %s: line %d: %s", m_command, m_reader.line_number(), m_reader.error());
    else if (i > 0)
      why = vesk_format("Incomplete record in %s: line %d: %s", m_command, record[0].line,
                        vesk_unit_record_text(record));
    return false;
  }
  return true;
}

std::string vesk_unit_record_text(const std::vector<VESK_UNIT_WORD>& record) {
  std::string text;
  // Single spaces between words: "1" and "2" give "1 2".
  for (const VESK_UNIT_WORD& word : record) text += (text.empty() ? "" : " ") + word.text;
  return text;
}
