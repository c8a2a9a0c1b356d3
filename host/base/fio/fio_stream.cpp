#include "fio/fio_stream.h"

#include "fio/fio.h"

namespace std {

// The base open clears the state on success and sets the fail state on
// failure, an empty full path included.
void tavrin_ofstream::open(const char* name, int mode, int) {
  if (is_open()) return;
  basic_ofstream<char>::open(fio_get_unc_full_path(FIO_PATH(name)),
                             static_cast<ios_base::openmode>(mode) | ios_base::out);
}

void tavrin_ifstream::open(const char* name, int mode, int) {
  if (is_open()) return;
  basic_ifstream<char>::open(fio_get_unc_full_path(FIO_PATH(name)),
                             static_cast<ios_base::openmode>(mode) | ios_base::in);
}

}  // namespace std
