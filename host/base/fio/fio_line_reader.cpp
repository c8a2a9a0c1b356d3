/*
 * Reads the file a byte at a time, one line per call to next. The first error is kept, and every
 * later call then returns false at once.
 */
#include "fio/fio_line_reader.h"

#include <cerrno>
#include <cstring>

FIO_LINE_READER::FIO_LINE_READER(const FIO_PATH& path, size_t max_line_bytes) : m_max_line_bytes(max_line_bytes) {
  m_file = fio_open_to_read(path, m_error);
}

FIO_LINE_READER::~FIO_LINE_READER() {
  if (m_file) std::fclose(m_file);
}

bool FIO_LINE_READER::next(std::string& line) {
  if (!m_file || !m_error.empty()) return false;
  line.clear();
  ++m_line_number;
  int c;
  while ((c = getc_unlocked(m_file)) != EOF && c != '\n') {
    // The bound is tested before each byte is added, so a line of exactly max_line_bytes bytes
    // passes. The '\r' of a CRLF line counts toward it.
    if (line.size() == m_max_line_bytes) {
      m_error = "the line is longer than the " + std::to_string(m_max_line_bytes) + " bytes a line may hold";
      return false;
    }
    line.push_back(static_cast<char>(c));
  }
  if (c == EOF && std::ferror(m_file)) {
    m_error = std::string("cannot read the file: ") + std::strerror(errno);
    return false;
  }
  if (c == EOF && line.empty()) {
    --m_line_number;  // the end, after the last line end
    return false;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}
