// Forward and backward register traces.
#include "timing/vesk_tracer.h"

#include "cdb/cdb_atom_node.h"
#include "design/vesk_node_kind.h"
#include "timing/vesk_tdb_walks.h"
#include "tdb/tdb_netlist.h"
#include "util/vesk_message.h"

namespace {
// The output node of a register: where a trace records it. A bypassed
// register is no register to the traces.
CDB_ATOM_NODE* register_of_output_node(const TDB_NODE* node) {
  const CDB_ATOM_OTERM* oterm = node->get_oterm();
  CDB_ATOM_NODE* atom = oterm ? oterm->get_my_node() : nullptr;
  return atom && atom->is_ff() && !vesk_is_bypassed_ff(atom) ? atom : nullptr;
}

void record(VESK_FLOP_MAP& out, CDB_ATOM_NODE* atom) { out.emplace(static_cast<int>(atom->get_id()), atom); }

TDB_NODE* resolve_start(TDB_NETLIST* netlist, int id) {
  TDB_NODE* node = netlist->get_node(id);
  VESK_ASSERT(node);
  return node;
}
}  // namespace

void vesk_trace_fanout_flops_from_node(TDB_NODE* node, VESK_FLOP_MAP& out, std::set<TDB_NODE*>& visited,
                                       int depth, bool may_pass) {
  if (!may_pass && node->is_register_kind()) return;
  if (CDB_ATOM_NODE* reg = register_of_output_node(node)) {
    record(out, reg);
    if (depth > 0) return;
  }
  if (!visited.insert(node).second) return;
  // Entering a register by one of its inputs: let the trace through its
  // internal nodes to its output, where it is recorded.
  const CDB_ATOM_ITERM* iterm = vesk_node_iterm(node);
  const CDB_ATOM_NODE* atom = iterm ? iterm->get_my_node() : nullptr;
  const bool pass = atom && atom->is_ff() && atom->get_output_term_by_type(DB_REG_OUT);
  for (TDB_EDGE* edge : node->fanout_edges())
    if (TDB_NODE* dst = edge->get_dst_node()) vesk_trace_fanout_flops_from_node(dst, out, visited, depth + 1, pass);
}

void vesk_trace_fanout_flops(TDB_NETLIST* netlist, const std::set<int>& start, VESK_FLOP_MAP& out) {
  std::set<TDB_NODE*> visited;
  for (int id : start) vesk_trace_fanout_flops_from_node(resolve_start(netlist, id), out, visited, 0, true);
}

void vesk_trace_fanin_flops_from_node(TDB_NODE* node, VESK_FLOP_MAP& out, std::set<TDB_NODE*>& visited) {
  if (node->is_register_kind()) return;
  if (CDB_ATOM_NODE* reg = register_of_output_node(node)) {
    record(out, reg);
    return;
  }
  if (!visited.insert(node).second) return;
  for (TDB_EDGE* edge : node->fanin_edges())
    if (TDB_NODE* src = edge->get_src_node()) vesk_trace_fanin_flops_from_node(src, out, visited);
}

void vesk_trace_fanin_flops(TDB_NETLIST* netlist, const std::set<int>& start, VESK_FLOP_MAP& out) {
  std::set<TDB_NODE*> visited;
  for (int id : start) {
    TDB_NODE* node = resolve_start(netlist, id);
    const CDB_ATOM_ITERM* iterm = vesk_node_iterm(node);
    if (iterm && iterm->get_port_type() == DB_CLOCK) continue;
    vesk_trace_fanin_flops_from_node(node, out, visited);
  }
}

TDB_EDGE* vesk_get_tdb_edge(const TDB_NETLIST* netlist, int id) {
  const unsigned uid = static_cast<unsigned>(id);
  if (uid >= static_cast<unsigned>(netlist->get_edge_count())) return nullptr;
  const auto& blocks = netlist->edge_blocks();
  const unsigned block = uid >> TDB_BLOCK_SHIFT;
  if (block >= blocks.size() || !blocks[block]) return nullptr;
  TDB_EDGE& edge = (*blocks[block])[uid & (TDB_BLOCK_SIZE - 1)];
  return edge.is_deleted() ? nullptr : &edge;
}
