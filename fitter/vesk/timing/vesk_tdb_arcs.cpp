// Register arcs per corner and clock-network membership of atoms.
#include <utility>

#include "cdb/cdb_atom_node.h"
#include "timing/vesk_tdb_api.h"
#include "timing/vesk_tdb_walks.h"
#include "sta/sta.h"
#include "tdb/tdb_netlist.h"
#include "tdb/tdb_re_hop.h"
#include "util/vesk_message.h"

namespace {
// The register's first clock edge, through its clock pin; null when none is live.
TDB_EDGE* first_clock_edge(const VESK_TDB_API& tdb, const CDB_ATOM_NODE* atom) {
  // Null when the register has no clock input.
  const CDB_ATOM_ITERM* clk = atom->get_input_term_by_type(DB_CLOCK);
  return clk ? tdb.get_iterm_clock_edge(clk) : nullptr;
}

// Sense 1: rise and fall are exchanged for this register.
bool clock_swaps(const TDB_EDGE* clock_edge) { return clock_edge->get_sense() == 1; }
}  // namespace

void VESK_TDB_API::get_corner_edge_delays(const TDB_EDGE* edge, std::vector<VESK_EDGE_DELAY>& out,
                                          bool swap) const {
  // Appends one entry per corner in the corner manager's order without clearing `out`, so callers
  // passing a filled vector get the new entries after the old ones.
  for (const auto& [model, corner] : m_tdb_netlist->get_corner_manager().models_and_corners()) {
    VESK_EDGE_DELAY d = edge->get_4_delays(corner);
    if (swap) {
      std::swap(d.max_rise, d.max_fall);
      std::swap(d.min_rise, d.min_fall);
    }
    out.push_back(d);
  }
}

namespace {
// Seconds to picoseconds, half away from zero; the unset value stays "not set".
int hop_ps(float seconds) {
  // Worked example: 1.2345e-10 s is 123.45 ps and gives 123; -1.5e-12 s is -1.5 ps and gives -2.
  if (seconds == TDB_RE_HOP_UNSET) return TDB_NOT_SET;
  const double ps = static_cast<double>(seconds) * 1e12;
  return static_cast<int>(ps >= 0 ? ps + 0.5 : ps - 0.5);
}
}  // namespace

void VESK_TDB_API::get_iterm_hop_delays(const CDB_ATOM_ITERM* iterm, std::vector<VESK_EDGE_DELAY>& out) const {
  const TDB_RE_HOP_MANAGER& hops = m_tdb_netlist->get_re_hop_manager();
  for (const auto& [model, corner] : m_tdb_netlist->get_corner_manager().models_and_corners()) {
    // The hop id does not depend on the corner; only the delay table read below does.
    const int re_id = hops.get_re_hop_for_iterm(iterm);
    VESK_ASSERT(re_id != TDB_RE_HOP_MANAGER::INVALID_ID);
    const TDB_RE_HOP& hop = m_tdb_netlist->get_re_hop_delays(corner).get_re_hop(re_id);
    // The hop's order is max_rise, max_fall, min_rise, min_fall.
    out.push_back({hop_ps(hop.delays[0]), hop_ps(hop.delays[2]), hop_ps(hop.delays[1]), hop_ps(hop.delays[3])});
  }
}

TDB_EDGE* VESK_TDB_API::get_flop_data_arc(const CDB_ATOM_NODE* atom) const {
  const CDB_ATOM_ITERM* d = atom->get_input_term_by_type(DB_DATA_IN);
  const TDB_NODE* node = d ? get_iterm_node(d) : nullptr;
  if (!node) return nullptr;
  // The first fanout edge of the data-input node that ends on a register-kind node; null with no
  // data pin, no timing node or no such edge.
  for (TDB_EDGE* edge : node->fanout_edges())
    if (edge->get_dst_node()->is_register_kind()) return edge;
  return nullptr;
}

bool VESK_TDB_API::get_flop_data_arc_delays(const CDB_ATOM_NODE* atom, std::vector<VESK_EDGE_DELAY>& out) const {
  const TDB_EDGE* arc = get_flop_data_arc(atom);
  // The clock edge is only looked up when a data arc exists; with either missing the result is
  // false and `out` is untouched.
  const TDB_EDGE* clock_edge = arc ? first_clock_edge(*this, atom) : nullptr;
  if (!clock_edge) return false;
  get_corner_edge_delays(arc, out, clock_swaps(clock_edge));
  return true;
}

bool VESK_TDB_API::get_flop_clock_delays(const CDB_ATOM_NODE* atom, std::vector<VESK_EDGE_DELAY>& out) const {
  const CDB_ATOM_OTERM* q = atom->get_output_term_by_type(DB_REG_OUT);
  const TDB_NODE* q_node = q ? m_tdb_netlist->get_tdb_node_from_oterm(q) : nullptr;
  // False for a register with no output pin, no timing node for it, or a node without fanin.
  if (!q_node || q_node->fanin_edges_empty()) return false;
  const TDB_EDGE* clock_edge = first_clock_edge(*this, atom);
  if (!clock_edge) return false;
  // The setting shows on the clock arc into the register's keeper, which the
  // clock-edge writers change too; an output pin apart from its keeper is
  // reached through its one clock-to-output arc.
  const TDB_NODE* keeper = q_node;
  if (!q_node->has_flag(tdb_node_flag::KEEPER_FANIN)) {
    VESK_ASSERT(q_node->fanin_edges_size(m_tdb_netlist, TDB_EDGE_FANIN_TYPE_ALL) == 1);
    keeper = (*q_node->begin_fanin(TDB_EDGE_FANIN_TYPE_ALL))->get_src_node();
    // The single fanin must come from a keeper; a source without the keeper flag ends the lookup
    // with false.
    if (!keeper || !keeper->has_flag(tdb_node_flag::KEEPER_FANIN)) return false;
  }
  VESK_ASSERT(keeper->fanin_edges_size(m_tdb_netlist, TDB_EDGE_FANIN_TYPE_CLOCK) == 1);
  get_corner_edge_delays(*keeper->begin_fanin(TDB_EDGE_FANIN_TYPE_CLOCK), out, clock_swaps(clock_edge));
  return true;
}

TDB_EDGE* VESK_TDB_API::get_iterm_clock_edge(const CDB_ATOM_ITERM* iterm) const {
  const TDB_NODE* node = get_iterm_node(iterm);
  // Only the first clock edge is checked; a deleted one counts as no edge.
  TDB_EDGE* edge = node ? node->begin_clock_edges() : nullptr;
  return edge && !edge->is_deleted() ? edge : nullptr;
}

bool VESK_TDB_API::is_input_in_clock_network(const CDB_ATOM_NODE* atom, int port_type) const {
  const CDB_ATOM_ITERM* iterm = atom->get_input_term_by_type(static_cast<DB_INPUT_PORT_TYPE>(port_type));
  TDB_NODE* node = iterm ? get_iterm_node(iterm) : nullptr;
  return node && sta_is_node_in_clock_network(node);
}

bool VESK_TDB_API::is_clock_network_atom(const CDB_ATOM_NODE* atom) const {
  // A combinational cell counts when any of its inputs lies in the clock network.
  if (atom->is_lcell_comb()) {
    for (const CDB_ATOM_ITERM* iterm : atom->iterms()) {
      TDB_NODE* node = get_iterm_node(iterm);
      if (node && sta_is_node_in_clock_network(node)) return true;
    }
    return false;
  }
  if (!atom->is_ff()) return false;
  // A register's own clock input is not checked; only these four inputs and every output are, and
  // atoms that are neither combinational nor registers are never clock-network atoms.
  for (int port : {DB_DATA_IN, DB_SLOAD, DB_SDATA, DB_SCLR})
    if (is_input_in_clock_network(atom, port)) return true;
  for (const CDB_ATOM_OTERM* oterm : atom->oterms()) {
    TDB_NODE* node = m_tdb_netlist->get_tdb_node_from_oterm(oterm);
    if (node && sta_is_node_in_clock_network(node)) return true;
  }
  return false;
}
