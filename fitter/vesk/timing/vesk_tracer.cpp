// Forward and backward register traces.
#include "timing/vesk_tracer.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <tbb/enumerable_thread_specific.h>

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

// Visit marks by node id, kept from trace to trace: a trace then costs the
// nodes it visits, with no allocation per node and no clearing of the
// whole graph's marks.
class NODE_MARKS {
 public:
  void begin(const TDB_NETLIST* netlist) {
    const size_t count = static_cast<size_t>(netlist->get_node_count());
    if (m_stamps.size() < count) m_stamps.resize(count, 0);
    if (++m_stamp == 0) {
      std::fill(m_stamps.begin(), m_stamps.end(), 0);
      m_stamp = 1;
    }
  }
  // True the first time a node id is seen in this trace; false for an id
  // out of the graph.
  bool visit(int id) {
    if (!in_graph(id)) return false;
    uint32_t& stamp = m_stamps[static_cast<size_t>(id)];
    if (stamp == m_stamp) return false;
    stamp = m_stamp;
    return true;
  }
  bool seen(int id) const { return in_graph(id) && m_stamps[static_cast<size_t>(id)] == m_stamp; }

 private:
  bool in_graph(int id) const { return static_cast<size_t>(id) < m_stamps.size(); }
  std::vector<uint32_t> m_stamps;
  uint32_t m_stamp = 0;
};

NODE_MARKS& trace_marks(const TDB_NETLIST* netlist) {
  // Per thread through the task library rather than thread_local: the leak
  // checker of a sanitized host crashes at exit on the dynamic TLS block of
  // a dlopen'ed module.
  static tbb::enumerable_thread_specific<NODE_MARKS> per_thread;
  NODE_MARKS& marks = per_thread.local();
  marks.begin(netlist);
  return marks;
}

// The walks read edge ids straight from the nodes and test a node's mark
// before reading the node itself: on a large graph a trace's time goes
// mostly to cache misses, one or more per node read.
void trace_fanout_from_node(const TDB_NETLIST* netlist, TDB_NODE* node, VESK_FLOP_MAP& out, NODE_MARKS& visited,
                            int depth, bool may_pass) {
  if (!may_pass && node->is_register_kind()) return;
  if (CDB_ATOM_NODE* reg = register_of_output_node(node)) {
    record(out, reg);
    if (depth > 0) return;
  }
  if (!visited.visit(node->get_id())) return;
  // Entering a register by one of its inputs: let the trace through its
  // internal nodes to its output, where it is recorded.
  const CDB_ATOM_ITERM* iterm = vesk_node_iterm(node);
  const CDB_ATOM_NODE* atom = iterm ? iterm->get_my_node() : nullptr;
  const bool pass = atom && atom->is_ff() && atom->get_output_term_by_type(DB_REG_OUT);
  for (int edge_id : node->fanout_ids()) {
    // A node walked from already has nothing more to record.
    const int dst_id = netlist->get_edge(edge_id)->get_dst_id();
    if (visited.seen(dst_id)) continue;
    if (TDB_NODE* dst = netlist->get_node(dst_id))
      trace_fanout_from_node(netlist, dst, out, visited, depth + 1, pass);
  }
}

// Backward, what a node ends in (a register's inside, a register's output,
// or its fan-in) does not depend on the way in: each node is taken once.
void trace_fanin_from_node(const TDB_NETLIST* netlist, TDB_NODE* node, VESK_FLOP_MAP& out, NODE_MARKS& visited) {
  if (node->is_register_kind()) return;
  if (CDB_ATOM_NODE* reg = register_of_output_node(node)) {
    record(out, reg);
    return;
  }
  for (int edge_id : node->fanin_ids()) {
    const int src_id = netlist->get_edge(edge_id)->get_src_id();
    if (!visited.visit(src_id)) continue;
    if (TDB_NODE* src = netlist->get_node(src_id)) trace_fanin_from_node(netlist, src, out, visited);
  }
}
}  // namespace

void vesk_trace_fanout_flops(TDB_NETLIST* netlist, const std::set<int>& start, VESK_FLOP_MAP& out) {
  NODE_MARKS& visited = trace_marks(netlist);
  for (int id : start) trace_fanout_from_node(netlist, resolve_start(netlist, id), out, visited, 0, true);
}

void vesk_trace_fanin_flops(TDB_NETLIST* netlist, const std::set<int>& start, VESK_FLOP_MAP& out) {
  NODE_MARKS& visited = trace_marks(netlist);
  for (int id : start) {
    TDB_NODE* node = resolve_start(netlist, id);
    const CDB_ATOM_ITERM* iterm = vesk_node_iterm(node);
    if (iterm && iterm->get_port_type() == DB_CLOCK) continue;
    if (visited.visit(id)) trace_fanin_from_node(netlist, node, out, visited);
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
