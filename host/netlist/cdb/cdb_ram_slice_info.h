// Where an MLAB column sits in the logical memory it implements, kept on the
// column's data output (CUT_LUTRAM_UTIL::set_slice_info). Design files carry
// it as the output's "slice" (docs/lutram.md).
#pragma once

#include <string>

class CDB_ATOM_NETLIST;
class HDB_INSTANCE_NAME;

struct CDB_RAM_SLICE_INFO {
  std::string m_logical_name;  // the logical memory
  std::string m_mif_file;      // its memory-initialisation file; "" for none
  int m_logical_width = 0;
  int m_logical_depth = 0;
  int m_first_address = 0;
  int m_last_address = 0;
  int m_first_bit = 0;  // the column's first bit in the logical word
  int m_file_view = 0;
  const HDB_INSTANCE_NAME* m_hierarchy = nullptr;  // none: the netlist's own level
  CDB_ATOM_NETLIST* m_netlist = nullptr;

  // Equal in every field a design file keeps.
  bool same_kept_fields(const CDB_RAM_SLICE_INFO& other) const {
    return m_logical_name == other.m_logical_name && m_mif_file == other.m_mif_file &&
           m_logical_width == other.m_logical_width && m_logical_depth == other.m_logical_depth &&
           m_first_address == other.m_first_address && m_last_address == other.m_last_address &&
           m_first_bit == other.m_first_bit && m_file_view == other.m_file_view;
  }
};
