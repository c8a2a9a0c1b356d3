/*
 * Checks every atom of a netlist, flattened through its child netlists, and reports each malformed
 * one. problem_of runs the DSP, register and LUT checks in that order and returns the first
 * failure. The caller turns that failure into an "Illegal atom" line, which is printed up to a
 * limit and always collected.
 */
#include "cut/cut_legality.h"

#include <fmt/format.h>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cfg/cfg.h"
#include "cut/cut_block_util.h"
#include "msg/msg.h"

namespace {

// The problem of one atom, or "" when it is well formed.
std::string problem_of(const CDB_ATOM_NODE* atom, const CUT_MAC_UNIFIED_UTIL& util, bool check_registers,
                       bool check_luts) {
  std::string why;
  // is_legal writes its reason into why, which becomes the atom's problem.
  if (atom->is_mac() && !util.is_legal(atom, &why)) return why;
  if (check_registers && atom->is_ff()) {
    const CDB_ATOM_ITERM* clock = atom->get_input_term_by_type(DB_CLOCK);
    // The clock is checked before the data input, so a register lacking both reports only the
    // missing clock.
    if (!clock || !clock->is_connected()) return "register without a clock";
    const CDB_ATOM_ITERM* data = atom->get_input_term_by_type(DB_DATA_IN);
    if (!data || !data->is_connected()) return "register without data";
  }
  if (check_luts && atom->is_lcell_comb() && atom->get_lutmask().get_num_inputs() > 6)
    return "LUT mask of more than six inputs";
  return "";
}

}  // namespace

int cut_get_drc_detail_message_limit_from_global_namespace() {
  return cfg_get_int_value("drc_detail_message_limit", 100);
}

bool cut_legality_check_atom_netlist(int, int message_limit, const CDB_ATOM_NETLIST* netlist, bool print,
                                     bool check_registers, bool check_luts,
                                     const std::set<const CDB_ATOM_NETLIST*>& skip,
                                     std::vector<std::string>* messages) {
  if (!netlist) return true;
  const CUT_MAC_UNIFIED_UTIL util;
  int problems = 0;
  for (const CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
    // Skipping goes by the atom's immediate parent netlist. Atoms of a netlist nested inside a
    // skipped one are still checked unless that netlist is in the set too.
    if (skip.count(atom->get_parent_netlist())) continue;
    const std::string why = problem_of(atom, util, check_registers, check_luts);
    if (why.empty()) continue;
    const std::string text = fmt::format("Illegal atom {}: {}", atom->get_string_hpath(), why);
    // The limit caps only printing: problems keeps counting and messages receives every text. A
    // limit of 0 therefore prints nothing yet the check still fails.
    if (print && problems < message_limit) msg_warning("CUT", text.c_str());
    if (messages) messages->push_back(text);
    ++problems;
  }
  return problems == 0;
}
