#include "retime/vesk_rtm_luts.h"

#include "cdb/cdb_atom_node.h"
#include "cut/cut_lcell_util.h"

bool vesk_get_single_lut_input(const CDB_ATOM_NODE* node, unsigned* type) {
  if (!node || !node->is_lcell_comb()) return false;
  const CDB_ATOM_ITERM* single = nullptr;
  for (const CDB_ATOM_ITERM* iterm : node->iterms()) {
    if (!iterm->is_connected()) continue;
    if (single) return false;
    single = iterm;
  }
  if (!single || single->get_port_type() < DB_DATAA || single->get_port_type() > DB_DATAF) return false;
  if (type) *type = static_cast<unsigned>(single->get_port_type());
  return true;
}

bool vesk_is_inverter_lut(const CDB_ATOM_NODE* node) {
  unsigned type = 0;
  if (!vesk_get_single_lut_input(node, &type)) return false;
  const uint64_t mask = CUT_LCELL_UTIL::get_lutmask(node);
  return ((mask >> (1u << (type - DB_DATAA))) & 1) && !(mask & 1);
}
