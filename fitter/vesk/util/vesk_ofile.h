// Debug dump files: a name that never overwrites an earlier dump
// (dir/name.ext, then dir/name_0.ext, dir/name_1.ext, ...), the directory
// created when missing, and open/close reports on a log channel.
//
// A dump that cannot be written never ends the compile: the failure is
// reported as a debug message and the stream stays in its fail state, so
// writes to it do nothing.
#pragma once

#include <ostream>
#include <string>

#include "fio/fio_stream.h"

struct VESK_LOG_CHANNEL;

class VESK_OFILE {
 public:
  // `directory` may be null: names are then relative to the working directory.
  // `channel` may be null: no reports.
  VESK_OFILE(const char* directory, const char* name, const char* extension,
             VESK_LOG_CHANNEL* channel);
  ~VESK_OFILE();
  VESK_OFILE(const VESK_OFILE&) = delete;
  VESK_OFILE& operator=(const VESK_OFILE&) = delete;

  std::ostream& stream() { return m_file; }
  bool is_open() const { return m_file.is_open(); }
  // The chosen name, directory included; "" when none could be chosen.
  const std::string& path() const { return m_path; }

 private:
  bool choose_file_name(const char* directory, const char* name, const char* extension);

  std::string m_path;
  std::tavrin_ofstream m_file;
  VESK_LOG_CHANNEL* m_channel;
};
