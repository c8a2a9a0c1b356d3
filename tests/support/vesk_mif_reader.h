// A small reader of the memory-initialisation files that shift-register
// conversion writes, so that the outside checks take a column's contents
// from the file rather than from the atoms.
#pragma once

#include <string>
#include <vector>

#include "vlgo/vlgo_netlist_writer.h"
#include "ztl/ztl_bool_vector.h"

// The file's columns, each one bit per word (column c of the data rows, the
// last digit of a row being column 0); false with `error` on a malformed
// file (header, radixes, a missing or repeated address, a row of the wrong
// width).
bool vesk_read_mif(const std::string& path, std::vector<ZTL_BOOL_VECTOR>& columns, std::string& error);
// Contents for the Verilog writer: each column's own column of the file it
// names (CUT_RAM_UTIL::get_mif_file, get_column_index). A file that cannot
// be read, or has no such column, fails the write (std::runtime_error).
VLGO_COLUMN_CONTENTS vesk_mif_column_contents();
