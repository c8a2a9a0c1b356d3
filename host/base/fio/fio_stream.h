// The host's file streams: they open a name through its full path.
#pragma once

#include <fstream>

// Sharing protection of an open; POSIX has no mandatory sharing locks, so it
// is accepted and has no effect.
constexpr int FIO_SHARE_DENY_NONE = 0x40;

namespace std {

class tavrin_ofstream : public basic_ofstream<char> {
 public:
  // Does nothing when a file is already open. Output is always added to `mode`.
  void open(const char* name, int mode = static_cast<int>(ios_base::out),
            int protection = FIO_SHARE_DENY_NONE);
};

class tavrin_ifstream : public basic_ifstream<char> {
 public:
  // Does nothing when a file is already open. Input is always added to `mode`.
  void open(const char* name, int mode = static_cast<int>(ios_base::in),
            int protection = FIO_SHARE_DENY_NONE);
};

}  // namespace std
