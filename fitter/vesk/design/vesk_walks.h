// Walks of the netlist, the timing graph and the routing: the registers
// behind a timing node, clock-path inputs, the split of an output's loads,
// the leaves of a routing subtree, and (as a design member) the loads behind
// in-routing registers.
#pragma once

#include <utility>
#include <vector>

#include "ztl/ztl_hash_lite.h"
#include "ztl/ztl_hash_set_lite.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class CDB_RE_ROUTING;
class TDB_NODE;
class VESK_DESIGN;

// The loads of an output in fanout order: those a filter matched, then the rest.
struct VESK_FANOUT_SPLIT {
  std::vector<CDB_ATOM_ITERM*> m_matched;
  std::vector<CDB_ATOM_ITERM*> m_others;
};

// Depth first backward from `start` to the registers that feed it: stops at
// non-bypassed registers (appended to `regs`), walks through other atoms
// (recorded in `passed` with value 1). Register-kind nodes are not entered.
void vesk_collect_fanin_registers(const VESK_DESIGN& design, TDB_NODE* start,
                                  std::vector<CDB_ATOM_NODE*>& regs,
                                  ZTL_HASH_SET_LITE<const TDB_NODE*>& visited,
                                  ZTL_HASH_LITE<CDB_ATOM_NODE*, int>& passed);
// A clock input, a node in a clock network, or a node from which a clock
// edge can be reached without passing a register.
bool vesk_is_clock_path_iterm(const VESK_DESIGN& design, const CDB_ATOM_ITERM* iterm);
VESK_FANOUT_SPLIT vesk_collect_register_fanout(const CDB_ATOM_OTERM* oterm, bool by_global,
                                               bool by_clock_path, bool by_usage,
                                               bool by_retime_flag);
// Whether retiming is refused at the output (rule bit 35), and rule bit 43 of
// that refusal.
std::pair<bool, bool> vesk_get_retime_drc_block(const CDB_ATOM_OTERM* oterm);

// The leaves of a routing subtree in order, over the records' links alone
// (first child, next sibling, parent):
//
//   for (VESK_TREE_ITER it(routing, root); it.m_index != -1; vesk_tree_iter_next_leaf(it))
//
// starts at the subtree's first leaf (the root itself when it has no child).
struct VESK_TREE_ITER {
  VESK_TREE_ITER(const CDB_RE_ROUTING* tree, int root);
  const CDB_RE_ROUTING* m_tree;
  int m_index;  // the present leaf; -1 at the end
  int m_root;
};
// Moves to the subtree's next leaf; -1 after the last.
void vesk_tree_iter_next_leaf(VESK_TREE_ITER& iter);
