// Reading a text file a line at a time: the memory of one line, however
// long the file, and a line longer than its bound is refused without
// reading the rest (an endless device such as /dev/zero has no line end).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "fio/fio.h"

class FIO_LINE_READER {
 public:
  // Opens `path`; `max_line_bytes` bounds each line before its "\n".
  FIO_LINE_READER(const FIO_PATH& path, size_t max_line_bytes);
  ~FIO_LINE_READER();
  FIO_LINE_READER(const FIO_LINE_READER&) = delete;
  FIO_LINE_READER& operator=(const FIO_LINE_READER&) = delete;

  // False when the file could not be opened; error() says why.
  bool is_open() const { return m_file != nullptr; }
  // The next line without its end: "\n", or "\r\n" (a CRLF line end is a
  // line end); a last line without one counts. False at the end of the file
  // and when the line cannot be read: error() then says why, line_number()
  // names the line.
  bool next(std::string& line);
  // The line last read, or the one that failed; from 1.
  int line_number() const { return m_line_number; }
  // Empty while the file reads.
  const std::string& error() const { return m_error; }

 private:
  FILE* m_file = nullptr;
  size_t m_max_line_bytes;
  int m_line_number = 0;
  std::string m_error;
};
