/*
 * Walks over the timing graph, the atom netlist and the routing tree. The fanin walk goes depth
 * first and stops at registers that are not bypassed. The clock-path test searches forward,
 * breadth first, for a clock edge. The fanout split sorts an output's local loads by OR-ed
 * filters. The in-routing walk goes breadth first through registers to their final loads, up to a
 * limit. The tree iterator visits leaves using only first-child, next-sibling and parent links.
 * The caller owns the fanin walk's visited and passed maps, so they carry over from one call to
 * the next.
 */
#include "design/vesk_walks.h"

#include <cstdint>
#include <deque>
#include <unordered_set>

#include "amm/amm_atom_mod_ops.h"
#include "cdb/cdb_atom_netlist.h"
#include "cut/cut_atom_util.h"
#include "design/vesk_node_kind.h"
#include "timing/vesk_tdb_api.h"
#include "design/vesk_terminals.h"
#include "dev/dmgr_utility.h"
#include "dev/vimo_util.h"
#include "fitcc/fitcc_atom_mod_drc.h"
#include "fitcc/fitcc_env.h"
#include "h/vesk_design.h"
#include "redb/cdb_re_routing.h"
#include "sta/sta.h"
#include "tdb/tdb_edge.h"
#include "tdb/tdb_netlist.h"
#include "tdb/tdb_node.h"

namespace {
// Flag bits the DRC fills in for a retime query. They are read only after the DRC has refused.
constexpr uint64_t RETIME_REFUSED_BIT = uint64_t{1} << 35;
constexpr uint64_t RETIME_SECOND_BIT = uint64_t{1} << 43;
constexpr int USAGE_ASYNC_0 = 0;
constexpr int USAGE_ASYNC_1 = 1;
constexpr int USAGE_CLEAR = 6;
}  // namespace

void vesk_collect_fanin_registers(const VESK_DESIGN& design, TDB_NODE* node,
                                  std::vector<CDB_ATOM_NODE*>& regs,
                                  ZTL_HASH_SET_LITE<const TDB_NODE*>& visited,
                                  ZTL_HASH_LITE<CDB_ATOM_NODE*, int>& passed) {
  // A register-kind node ends the walk. So does a node already in `visited`, and because that set
  // belongs to the caller, a node walked in an earlier call is not walked again.
  if (node->is_register_kind() || !visited.insert(node).second) return;
  if (CDB_ATOM_NODE* atom = node->get_atom()) {
    // A bypassed register is not collected. It is walked through like any other atom and recorded
    // in `passed`.
    if (atom->is_ff() && !vesk_is_bypassed_ff(atom)) {
      regs.push_back(atom);
      return;
    }
    // The value is always 1, so `passed` works as a set.
    passed[atom] = 1;
  }
  // Recursion depth grows with the longest chain of non-register nodes behind `node`.
  for (TDB_EDGE* edge : node->fanin_edges())
    if (TDB_NODE* source = edge->get_src_node())
      vesk_collect_fanin_registers(design, source, regs, visited, passed);
}

// The cheapest tests come first: a clock input, then membership of a clock network, then a forward
// search.
bool vesk_is_clock_path_iterm(const VESK_DESIGN& design, const CDB_ATOM_ITERM* iterm) {
  if (CUT_ATOM_UTIL::is_iterm_clock(iterm)) return true;
  const VESK_TDB_API* tdb_api = design.m_tdb_api.get();
  // Without a timing interface, only the clock-input test above can answer true.
  if (!tdb_api) return false;
  TDB_NODE* node = tdb_api->get_iterm_node(iterm);
  if (node && sta_is_node_in_clock_network(node)) return true;
  TDB_NODE* start = tdb_api->m_tdb_netlist->get_tdb_node_from_iterm(iterm);
  if (!start) return false;
  // Visited is keyed by node id, and the start node is in it from the outset.
  std::unordered_set<int> visited{start->get_id()};
  std::deque<TDB_NODE*> queue{start};
  while (!queue.empty()) {
    const TDB_NODE* node = queue.front();
    queue.pop_front();
    for (const TDB_EDGE* edge : node->fanout_edges()) {
      TDB_NODE* next = edge->get_dst_node();
      // Edges flagged SKIP, and edges without a destination, are ignored.
      if ((edge->get_flags() & tdb_edge_flag::SKIP) || !next) continue;
      // The edge type is checked before the register test, so a clock edge that ends on a register
      // still answers true.
      if (edge->get_type() == TDB_EDGE_TYPE_CLOCK) return true;
      // Registers are not expanded, which keeps the search inside the cone up to the next
      // registers.
      if (next->is_register_kind() || !visited.insert(next->get_id()).second) continue;
      queue.push_back(next);
    }
  }
  return false;
}

// `{false, false}` when the DRC allows retime. Otherwise `first` is the refused bit, and `second`
// is true only when both bits are set. Example: flags with only bit 43 set give `{false, false}`.
std::pair<bool, bool> vesk_get_retime_drc_block(const CDB_ATOM_OTERM* oterm) {
  uint64_t flags = 0;
  const FITCC_ATOM_MOD_DRC* drc = FITAPI_FITCC::get_ptr_to_fitcc_env()->get_atom_mod_drc();
  if (drc->atom_mod_allowed_for_operation(oterm, AMM_OP_RETIME, nullptr, &flags, nullptr, false))
    return {false, false};
  const bool refused = flags & RETIME_REFUSED_BIT;
  return {refused, refused && (flags & RETIME_SECOND_BIT)};
}

namespace {
// The filters are OR-ed, and the first one that fires decides.
bool matches(const CDB_ATOM_ITERM* load, bool by_global, bool by_clock_path, bool by_usage,
             bool by_retime_flag) {
  if (by_global) {
    const int global = load->get_global_type();
    // Any global type other than NONE and LOCAL matches.
    if (global != CDB_ATOM_ITERM_GLOBAL_NONE && global != CDB_ATOM_ITERM_GLOBAL_LOCAL) return true;
  }
  if (by_clock_path && vesk_is_clock_path_iterm(*VESK_DESIGN::Get(), load)) return true;
  if (by_usage) {
    const int usage = vesk_get_iterm_usage_type(load);
    // A load of usage type 6 matches only when `is_clear_iterm_sclear` is false for it.
    if (usage == USAGE_ASYNC_0 || usage == USAGE_ASYNC_1 ||
        (usage == USAGE_CLEAR && !CUT_ATOM_UTIL::is_clear_iterm_sclear(load)))
      return true;
  }
  if (by_retime_flag) {
    const CDB_ATOM_NODE* atom = load->get_my_node();
    // Only loads on registers are checked, and only when that register's DB_REG_OUT has flattened
    // fanout.
    const CDB_ATOM_OTERM* reg_out = atom->is_ff() ? atom->get_output_term_by_type(DB_REG_OUT) : nullptr;
    if (reg_out && reg_out->get_first_fanout(CDB_TRAVERSE::FLATTEN) &&
        vesk_get_retime_drc_block(reg_out).first)
      return true;
  }
  return false;
}
}  // namespace

VESK_FANOUT_SPLIT vesk_collect_register_fanout(const CDB_ATOM_OTERM* oterm, bool by_global,
                                               bool by_clock_path, bool by_usage,
                                               bool by_retime_flag) {
  VESK_FANOUT_SPLIT split;
  std::vector<CDB_ATOM_ITERM*> loads;
  vesk_collect_fanout_iterms(oterm, loads);
  // With every filter false, all loads go to `m_others`. Both lists keep the order that
  // `vesk_collect_fanout_iterms` gives.
  const bool any = by_global || by_clock_path || by_usage || by_retime_flag;
  for (CDB_ATOM_ITERM* load : loads) {
    if (any && matches(load, by_global, by_clock_path, by_usage, by_retime_flag))
      split.m_matched.push_back(load);
    else
      split.m_others.push_back(load);
  }
  return split;
}

// Breadth first from `start`. An iterm whose atom sits outside a VIMO, or in a LAB VIMO, is a
// final load and is appended to `out`. Any other atom's DB_REG_OUT loads are queued. Returns false
// when `out` already holds `limit` loads, when the queue reaches `limit`, or when a load is
// reached a second time; `out` keeps what was appended before that. Example: with limit 2 and
// three final loads, the third finds `out.size()` at 2 and the call returns false.
bool VESK_DESIGN::collect_vimo_fanout(CDB_ATOM_ITERM* start, std::vector<CDB_ATOM_ITERM*>& out,
                                      unsigned limit) const {
  const VIMO::UTIL vimo(DMGR_UTILITY::get_current_device());
  std::deque<CDB_ATOM_ITERM*> queue{start};
  std::unordered_set<const CDB_ATOM_ITERM*> visited{start};
  while (!queue.empty()) {
    CDB_ATOM_ITERM* iterm = queue.front();
    queue.pop_front();
    const unsigned gid = iterm->get_my_node()->get_location_index();
    if (!vimo.is_vimo(gid, m_route_info, m_place_info) || vimo.is_lab_vimo(gid, m_place_info)) {
      if (out.size() >= limit) return false;
      out.push_back(iterm);
      continue;
    }
    const CDB_ATOM_OTERM* reg_out = iterm->get_my_node()->get_output_term_by_type(DB_REG_OUT);
    // A VIMO atom without a register output adds nothing.
    if (!reg_out) continue;
    for (CDB_ATOM_ITERM* load : reg_out->fanout()) {
      if (queue.size() >= limit || !visited.insert(load).second) return false;
      queue.push_back(load);
    }
  }
  return true;
}

namespace {
// The first leaf below `index`, or `index` itself when it has no child.
int first_leaf(const CDB_RE_ROUTING& tree, int index) {
  // Follows first-child links down, re-reading the current index's record on each step. Example:
  // root 4 has first child 7, and 7 has first child 9, which has none; the result is 9.
  for (int child = tree.get_record(index).first_child; child != -1; child = tree.get_record(index).first_child)
    index = child;
  return index;
}
}  // namespace

// A negative root gives an iterator that is already at its end (-1).
VESK_TREE_ITER::VESK_TREE_ITER(const CDB_RE_ROUTING* tree, int root)
    : m_tree(tree), m_index(root < 0 ? -1 : first_leaf(*tree, root)), m_root(root) {}

void vesk_tree_iter_next_leaf(VESK_TREE_ITER& iter) {
  // Up until a record with a next sibling inside the subtree, then down to
  // that sibling's first leaf.
  for (int index = iter.m_index; index != -1 && index != iter.m_root;) {
    const CDB_RE_ROUTING::RECORD& record = iter.m_tree->get_record(index);
    if (record.next_sibling != -1) {
      iter.m_index = first_leaf(*iter.m_tree, record.next_sibling);
      return;
    }
    // Example: root 0 has children 1 and 2. From leaf 1 the next sibling is 2, so the iterator
    // moves to `first_leaf(2)`. From 2 there is no sibling and the parent is the root, so the
    // result is -1.
    index = record.parent;
  }
  iter.m_index = -1;
}
