// Which LUTs the engine may rewrite or absorb.
#include "cdb/cdb_atom_node.h"
#include "cut/cut_atom_util.h"
#include "design/vesk_node_kind.h"
#include "h/vesk_design.h"
#include "resyn/vesk_resyn.h"
#include "retime/vesk_rtm_flop.h"
#include "tdb/tdb_cell.h"
#include "tdb/tdb_netlist.h"
#include "tdb/tdb_node.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"

namespace {
// The atom-modification operation of a LUT rewrite.
constexpr int OP_LUT_REWRITE = 10;
}  // namespace

// Unconnected inputs are ignored, so a node with no connected inputs gives false; the first input
// with a disqualifying setting ends the scan.
bool vesk_has_global_input(const CDB_ATOM_NODE* node, bool count_ten) {
  for (const CDB_ATOM_ITERM* iterm : node->iterms()) {
    if (!iterm->is_connected()) continue;
    const int setting = iterm->get_global_type();
    if (setting == 0 || setting == 3 || setting == 5 || (setting == 10 && !count_ten)) continue;
    return true;
  }
  return false;
}

// Rejection order: not a plain comb cell, extended LUT, arithmetic cell or inverted data input;
// then the design's modification check; then any latch information.
bool VESK_RESYN::is_resyn_lut(CDB_ATOM_NODE* node) const {
  // The cone function reads every signal at its source, as the new LUTs
  // connect to it: a LUT that reads an input inverted is kept as it is.
  if (!node->is_lcell_comb() || node->test_bit(CDB_ATOM_BITS_EXTENDED_LUT) || vesk_is_arith_lcell(node) ||
      vesk_has_inverted_data_input(node))
    return false;
  VESK_MOD_CHECK check;
  check.op = OP_LUT_REWRITE;
  check.check_slm = check.check_a2c = check.check_vimo = check.check_bypassed = true;
  // The strict timing don't-touch check applies only when vesk_resyn_allow_slm is off.
  check.strict_timing_dont_touch = !m_allow_slm;
  if (VESK_DESIGN::Get()->cannot_modify_node(node, check)) return false;
  return cut_get_atom_latch_info(node) == nullptr;
}

// Without a timing netlist, a cell for the atom or a timing node for every input id, the LUT
// counts as clocked, so no LUT passes this test without timing data.
bool VESK_RESYN::is_clock_free(const CDB_ATOM_NODE* lut) const {
  const TDB_NETLIST* tdb = m_tdb ? m_tdb->m_tdb_netlist : nullptr;
  const TDB_NETLIST_CELL* cell = tdb ? tdb->get_cell_from_atom_id(static_cast<int>(lut->get_id())) : nullptr;
  if (!cell) return false;
  for (int id : cell->input_ids()) {
    TDB_NODE* node = tdb->get_node(id);
    if (!node) return false;
    VESK_ASSERT(node->get_iterm());
    if (vesk_has_clock_network_fanin(node)) return false;
  }
  return true;
}

// The inverted-input message comes first because is_resyn_lut rejects such LUTs without a message.
bool VESK_RESYN::is_candidate(CDB_ATOM_NODE* node) const {
  if (m_verbose && node->is_lcell_comb() && vesk_has_inverted_data_input(node))
    vesk_print_message(2, "SKIP LUT with an inverted input: %s", VESK_DESIGN::Get()->get_node_hpath(node).c_str());
  // count_ten is true here, so a setting of 10 also excludes the node.
  if (!is_resyn_lut(node) || vesk_has_global_input(node, true)) return false;
  if (!is_clock_free(node)) {
    if (m_verbose)
      vesk_print_message(2, "SKIP LUT driven by clock: %s", VESK_DESIGN::Get()->get_node_hpath(node).c_str());
    return false;
  }
  // A LUT that passes every filter still needs at least one connected data input.
  return vesk_has_connected_data_input(node);
}
