#include "cut/cut_block_util.h"

#include <algorithm>
#include <iterator>

#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_parameters.h"
#include "wys/wys_info.h"

namespace {

template <size_t N>
bool listed(const int (&ports)[N], int port) {
  return std::find(std::begin(ports), std::end(ports), port) != std::end(ports);
}

int int_parameter(const CDB_ATOM_NODE* atom, int id) {
  const CDB_ATOM_PARAMETER_VALUE* value = atom->get_parameters().find(CDB_PARAMETER_INT, id);
  return value ? static_cast<int>(value->m_number) : 0;
}

}  // namespace

bool cut_is_mac_input_port(int port) { return listed(CUT_MAC_INPUT_PORT_TYPES, port); }
bool cut_is_mac_output_port(int port) { return listed(CUT_MAC_OUTPUT_PORT_TYPES, port); }
bool cut_is_ram_input_port(int port) { return listed(CUT_RAM_INPUT_PORT_TYPES, port); }

unsigned CUT_MAC_UNIFIED_UTIL::get_input_port_width(const CDB_ATOM_NODE* atom, int port) const {
  return WYS_INFO::get_port_size(atom->get_wysiwyg_type(), 0, port);
}

unsigned CUT_MAC_UNIFIED_UTIL::get_output_port_width(const CDB_ATOM_NODE* atom, int port) const {
  return WYS_INFO::get_port_size(atom->get_wysiwyg_type(), 1, port);
}

bool CUT_MAC_UNIFIED_UTIL::is_input_port_registered(const CDB_ATOM_NODE* atom, int port) const {
  return get_input_port_clock(atom, port, 0) != 0;
}

bool CUT_MAC_UNIFIED_UTIL::is_input_port_registered(const CDB_ATOM_NODE* atom, int port, int stage) const {
  return get_input_port_clock(atom, port, stage) != 0;
}

bool CUT_MAC_UNIFIED_UTIL::is_output_port_registered(const CDB_ATOM_NODE* atom, int port) const {
  return get_output_port_clock(atom, port) != 0;
}

int CUT_MAC_UNIFIED_UTIL::get_mac_clk_param_type(const CDB_ATOM_NODE* atom) const {
  return int_parameter(atom, CUT_BLOCK_PARAM::MAC_CLK_PARAM_TYPE);
}

int CUT_MAC_UNIFIED_UTIL::get_input_port_clock(const CDB_ATOM_NODE* atom, int port, int stage) const {
  const int clock = stage == 0 ? int_parameter(atom, CUT_BLOCK_PARAM::MAC_INPUT_CLOCK + port)
                               : int_parameter(atom, CUT_BLOCK_PARAM::MAC_PIPELINE_CLOCK + stage);
  return clock != 0 && get_mac_clk_param_type(atom) != 0 ? 1 : clock;
}

int CUT_MAC_UNIFIED_UTIL::get_output_port_clock(const CDB_ATOM_NODE* atom, int port) const {
  const int clock = int_parameter(atom, CUT_BLOCK_PARAM::MAC_OUTPUT_CLOCK + port);
  return clock != 0 && get_mac_clk_param_type(atom) != 0 ? 1 : clock;
}

int CUT_RAM_UTIL::get_physical_port_clock(const CDB_ATOM_NODE* atom, int port) {
  if (!atom->is_ram()) return DB_CLK0;
  const int clock = int_parameter(atom, CUT_BLOCK_PARAM::RAM_PORT_CLOCK + port);
  return clock == DB_CLK1 ? DB_CLK1 : DB_CLK0;
}
