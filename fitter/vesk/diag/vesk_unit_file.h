// VESK_UNIT_FILE: the words of a unit command's file (load_fdi, load_locs),
// read a line at a time, so a file costs the memory of one line however long
// it is. Line breaks count as blanks; each word keeps the number of its line
// for the messages.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "fio/fio_line_reader.h"

struct VESK_UNIT_WORD {
  std::string text;
  int line;
};

class VESK_UNIT_FILE {
 public:
  // The longest line read: a record is a few words, and a file with no line
  // end (/dev/zero) is refused after this much.
  static constexpr size_t MAX_LINE_BYTES = size_t{1} << 20;

  // `command` names the reader in the messages.
  VESK_UNIT_FILE(const std::string& name, const char* command);
  // False, with `why` ("Cannot open file in <command>: <name>: <reason>"),
  // when the file cannot be opened.
  bool is_open(std::string& why) const;
  // The next `size` words into `record`: true when all were read. False at
  // the end of the file, with `why` set when it ends inside the record
  // ("Incomplete record in ...") or a line cannot be read ("Cannot read file
  // in ...: line N: <reason>"); what was read before stays with the caller.
  bool next_record(size_t size, std::vector<VESK_UNIT_WORD>& record, std::string& why);

 private:
  bool next_word(VESK_UNIT_WORD& word);

  std::string m_name;
  const char* m_command;
  FIO_LINE_READER m_reader;
  std::string m_line;  // the line being read, from m_next
  size_t m_next = 0;
};

// The words of a record, as they stand.
std::string vesk_unit_record_text(const std::vector<VESK_UNIT_WORD>& record);
