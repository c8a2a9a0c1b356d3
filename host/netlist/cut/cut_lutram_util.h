// MLAB columns (LUT-RAM atoms): the parameters that describe a column and
// its place in the logical memory (docs/lutram.md).
#pragma once

#include <cstdint>
#include <string>

#include "cdb/cdb_ram_slice_info.h"
#include "cdb/cdb_types.h"
#include "ztl/ztl_bool_vector.h"

// Parameter ids of a column, as the modification context sets them.
namespace CUT_LUTRAM_PARAM {
constexpr int ADDRESS_WIDTH = 128;  // int: address bits of both ports
constexpr int DATA_WIDTH = 38;      // int: bits per word of the column (1)
constexpr int FIRST_ADDRESS = 130;  // int
constexpr int LAST_ADDRESS = 131;   // int
constexpr int COLUMN = 129;         // int: the column's index in its logical memory
constexpr int DEPTH = 126;          // int: words of the logical memory
constexpr int LOGICAL_WIDTH = 127;  // int: columns of the logical memory
constexpr int MIF_FILE = 1;         // string: memory-initialisation file
constexpr int LOGICAL_NAME = 5;     // instance name: the logical memory
constexpr int CONTENTS = 0;         // memory contents: one bit per word
}  // namespace CUT_LUTRAM_PARAM

// Contents text (hex, highest digit first, as atom parameters keep them)
// from and to `bits` bits; false when `text` is not exactly the hex digits
// of `bits` bits (ceil(bits / 4) digits, no bit set at or above `bits`).
bool cut_decode_memory_contents(const std::string& text, uint32_t bits, ZTL_BOOL_VECTOR& contents);
std::string cut_encode_memory_contents(const ZTL_BOOL_VECTOR& contents);

class CUT_LUTRAM_UTIL {
 public:
  // The slice information on a column's data output (port 42).
  static void set_slice_info(CDB_ATOM_OTERM* oterm, const CDB_RAM_SLICE_INFO& info);
  // Null when the output carries none.
  static const CDB_RAM_SLICE_INFO* get_slice_info(const CDB_ATOM_OTERM* oterm);
};
