/*
 * Opens a debug dump under a name no existing file holds and creates its directory when missing.
 * The constructor chooses the name first. If that fails it sets the failbit and does not open, so
 * writes through stream() do nothing. Naming and open failures go out as level-1 debug messages;
 * opening and closing are reported on the optional channel.
 */
#include "util/vesk_ofile.h"

#include <cstdio>

#include "fio/fio.h"
#include "util/vesk_message.h"

namespace {

constexpr int BUF_SIZE = 128;  // names must stay shorter than this
constexpr int FAILURE_LEVEL = 1;  // the user asked for the dump: show its loss early

// Composes into `buffer`; false when the name does not fit.
template <typename... ARGS>
bool compose(char (&buffer)[BUF_SIZE], const char* format, ARGS... args) {
  // snprintf returns the length it would have written: BUF_SIZE or more means the name was cut, a
  // negative value means an encoding error, and both reject it.
  const int num_chars = std::snprintf(buffer, BUF_SIZE, format, args...);
  return num_chars >= 0 && num_chars < BUF_SIZE;
}

}  // namespace

VESK_OFILE::VESK_OFILE(const char* directory, const char* name, const char* extension,
                       VESK_LOG_CHANNEL* channel)
    : m_channel(channel) {
  if (!choose_file_name(directory, name, extension)) {
    m_file.setstate(std::ios_base::failbit);
    return;
  }
  m_file.open(m_path.c_str(), static_cast<int>(std::ios_base::out), FIO_SHARE_DENY_NONE);
  if (!m_file.is_open())
    vesk_print_message(FAILURE_LEVEL, "Cannot open file %s for write.", m_path.c_str());
  else if (m_channel)
    m_channel->print("Opened file %s for write.", m_path.c_str());
}

VESK_OFILE::~VESK_OFILE() {
  if (!m_file.is_open()) return;
  m_file.close();  // a failed close sets the fail state; nothing more to do
  if (m_channel) m_channel->print("Closed file %s.", m_path.c_str());
}

bool VESK_OFILE::choose_file_name(const char* directory, const char* name, const char* extension) {
  const bool in_directory = directory && *directory;
  if (in_directory) {
    if (!FIO_FILE_SYSTEM::exists(directory)) {
      if (FIO_FILE_SYSTEM::mkdir(directory) != 0) {
        vesk_print_message(FAILURE_LEVEL, "Cannot create directory %s.", directory);
        return false;
      }
      if (m_channel) m_channel->print("Created Directory: %s", directory);
    } else if (!osi_is_directory(directory)) {
      vesk_print_message(FAILURE_LEVEL, "Cannot create directory %s.", directory);
      return false;
    }
  }

  char buffer[BUF_SIZE];
  bool fits = in_directory ? compose(buffer, "%s/%s.%s", directory, name, extension)
                           : compose(buffer, "%s.%s", name, extension);
  // With out/lab.json and out/lab_0.json present, the loop tries out/lab_0.json and stops at
  // out/lab_1.json. It also stops as soon as a composed name does not fit.
  for (int n = 0; fits && FIO_FILE_SYSTEM::exists(buffer); ++n) {
    fits = in_directory ? compose(buffer, "%s/%s_%d.%s", directory, name, n, extension)
                        : compose(buffer, "%s_%d.%s", name, n, extension);
  }
  if (!fits) {
    vesk_print_message(FAILURE_LEVEL, "Cannot write file %s%s%s.%s: the name is too long.",
                       in_directory ? directory : "", in_directory ? "/" : "", name, extension);
    return false;
  }
  // m_path is set only here, so on every failure it stays empty and path() returns "".
  m_path = buffer;
  return true;
}
