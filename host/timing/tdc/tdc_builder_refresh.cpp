// Bringing existing cells and connections in line with the atom netlist
// while keeping what did not change: an edit re-times its own cone, not the
// cones of every node a rebuild would have made anew.
#include <algorithm>
#include <unordered_set>

#include "cdb/cdb_atom_netlist.h"
#include "pti/pti_clock_delay.h"
#include "tdc/tdc_builder.h"

namespace {

// The flags create_edge gives an edge of this type and sense.
unsigned edge_flags(TDB_EDGE_TYPE type, int sense) {
  return (static_cast<unsigned>(type) << tdb_edge_flag::TYPE_SHIFT) |
         ((static_cast<unsigned>(sense) << tdb_edge_flag::SENSE_SHIFT) & tdb_edge_flag::SENSE_MASK);
}

}  // namespace

bool TDC_BUILDER::match_cell(const TDB_NETLIST_CELL& cell, const CELL_PLAN& plan, std::vector<TDB_NODE*>& nodes,
                             std::vector<TDB_EDGE*>& arcs) const {
  // Buried nodes besides the keepers (a DSP's clock taps).
  std::vector<int> others;
  for (int id : cell.buried_ids())
    if (std::find(cell.keeper_ids().begin(), cell.keeper_ids().end(), id) == cell.keeper_ids().end())
      others.push_back(id);
  size_t taken[4] = {0, 0, 0, 0};  // inputs, outputs, keepers, others
  const std::vector<int>* ids[4] = {&cell.input_ids(), &cell.output_ids(), &cell.keeper_ids(), &others};
  for (const CELL_NODE& want : plan.nodes) {
    const int role = want.role == TDB_CELL_ROLE_INPUT    ? 0
                     : want.role == TDB_CELL_ROLE_OUTPUT ? 1
                     : want.role == TDB_CELL_ROLE_KEEPER ? 2
                                                         : 3;
    if (taken[role] == ids[role]->size()) return false;
    TDB_NODE* node = m_tdb.get_node((*ids[role])[taken[role]++]);
    // A clock's source keeps its mark; every other flag is the plan's.
    if (!node || (node->get_flags() & ~tdb_node_flag::CLOCK_SOURCE) != want.flags || node->get_iterm() != want.iterm ||
        node->get_oterm() != want.oterm || node->deprecated_get_edge_fanin_type() != want.fanin_type)
      return false;
    nodes.push_back(node);
  }
  for (int role = 0; role < 4; ++role)
    if (taken[role] != ids[role]->size()) return false;
  // Every arc of the plan once, and no other arc leaves an input or keeper.
  size_t existing = 0;
  for (const TDB_NODE* node : nodes)
    for (const TDB_EDGE* e : node->fanout_edges()) existing += !e->is_interconnect();
  if (existing != plan.arcs.size()) return false;
  for (const CELL_ARC& want : plan.arcs) {
    TDB_EDGE* found = nullptr;
    for (TDB_EDGE* e : nodes[want.from]->fanout_edges())
      if (e->get_dst_node() == nodes[want.to] && !e->is_interconnect() &&
          e->get_input_port_type() == want.port && (e->get_flags() & ~tdb_edge_flag::SENSE_MASK) == edge_flags(want.type, 0))
        found = e;
    if (!found) return false;
    arcs.push_back(found);
  }
  return true;
}

bool TDC_BUILDER::refresh_cell(CDB_ATOM_NODE* atom) {
  const TDB_NETLIST_CELL* cell = m_tdb.get_cell_from_atom_id(static_cast<int>(atom->get_id()));
  if (cell) {
    const CELL_PLAN plan = plan_cell(atom);
    std::vector<TDB_NODE*> nodes;
    std::vector<TDB_EDGE*> arcs;
    if (match_cell(*cell, plan, nodes, arcs)) {
      for (size_t k = 0; k < arcs.size(); ++k) {
        const CELL_ARC& want = plan.arcs[k];
        if (arcs[k]->get_sense() != want.sense) arcs[k]->set_sense(want.sense);
        write_delays(arcs[k], want.slow_max, want.slow_min);
      }
      return true;
    }
    remove_atom(atom->get_id());
  }
  build_cell(atom);
  return false;
}

bool TDC_BUILDER::refresh_clock_arcs(const CDB_ATOM_NODE* atom) {
  const TDB_NETLIST_CELL* cell = m_tdb.get_cell_from_atom_id(static_cast<int>(atom->get_id()));
  if (!cell) return false;
  // The setting is the only delay of the arc, as plan_cell writes it.
  const int delay = pti_clock_arc_delay(atom);
  bool found = false;
  for (int id : cell->input_ids()) {
    const TDB_NODE* in = m_tdb.get_node(id);
    if (!in || in->deprecated_get_edge_fanin_type() != TDB_EDGE_FANIN_TYPE_CLOCK) continue;
    for (TDB_EDGE* arc : in->fanout_edges())
      if (arc->is_clock_edge()) {
        write_delays(arc, delay, delay);
        found = true;
      }
  }
  return found;
}

void TDC_BUILDER::refresh_connection(const CDB_ATOM_ITERM* iterm) {
  TDB_NODE* dst = tdc_iterm_node(m_tdb, iterm);
  if (!dst) return;
  const CDB_ATOM_OTERM* driver = iterm->get_source(CDB_TRAVERSE::FLATTEN);
  TDB_NODE* src = driver ? m_tdb.get_tdb_node_from_oterm(driver) : nullptr;
  TDB_EDGE* edge = m_tdb.get_ic_edge_to_iterm(iterm);
  if (edge && (edge->get_src_node() != src || edge->get_flags() != edge_flags(TDB_EDGE_TYPE_INTERCONNECT, 0))) {
    m_tdb.delete_edge(edge);
    edge = nullptr;
  }
  if (!src) return;
  if (edge)
    write_ic_delays(edge, driver, iterm);
  else
    create_ic_edge(src, dst, driver, iterm);
}

void TDC_BUILDER::drop_stale_fanout(const CDB_ATOM_OTERM* oterm) {
  const TDB_NODE* src = m_tdb.get_tdb_node_from_oterm(oterm);
  if (!src) return;
  std::vector<TDB_EDGE*> stale;
  for (TDB_EDGE* e : src->fanout_edges()) {
    if (!e->is_interconnect()) continue;
    const CDB_ATOM_ITERM* load = e->get_dst_node()->get_iterm();
    if (!load || !load->get_my_node()->is_alive() || load->get_source(CDB_TRAVERSE::FLATTEN) != oterm)
      stale.push_back(e);
  }
  for (TDB_EDGE* e : stale) m_tdb.delete_edge(e);
}

std::vector<CDB_ATOM_NODE*> TDC_BUILDER::refresh_atoms(const std::vector<CDB_ATOM_NODE*>& atoms,
                                                       const std::vector<CDB_ATOM_ITERM*>& sinks) {
  std::vector<CDB_ATOM_NODE*> kept;
  for (CDB_ATOM_NODE* atom : atoms)
    if (refresh_cell(atom)) kept.push_back(atom);
  // Every cell stands before any connection is made: a driver refreshed
  // after its load still has its node to connect from.
  std::unordered_set<const CDB_ATOM_ITERM*> done;
  auto connect = [&](const CDB_ATOM_ITERM* iterm) {
    if (done.insert(iterm).second) refresh_connection(iterm);
  };
  for (const CDB_ATOM_NODE* atom : atoms) {
    for (const CDB_ATOM_ITERM* iterm : atom->iterms()) connect(iterm);
    for (const CDB_ATOM_OTERM* oterm : atom->oterms()) {
      drop_stale_fanout(oterm);
      for (const CDB_ATOM_ITERM* load : oterm->fanout(CDB_TRAVERSE::FLATTEN)) connect(load);
    }
  }
  for (const CDB_ATOM_ITERM* sink : sinks)
    if (sink->get_my_node() && sink->get_my_node()->is_alive()) connect(sink);
  return kept;
}

void TDC_BUILDER::refresh_cells(const std::vector<CDB_ATOM_NODE*>& atoms, const std::vector<const CDB_ATOM_ITERM*>& sinks) {
  std::vector<CDB_ATOM_NODE*> reshaped;
  for (CDB_ATOM_NODE* atom : atoms)
    if (!refresh_cell(atom)) reshaped.push_back(atom);
  std::unordered_set<const CDB_ATOM_ITERM*> done;
  for (const CDB_ATOM_ITERM* sink : sinks)
    if (sink->get_my_node()->is_alive() && done.insert(sink).second) refresh_connection(sink);
  if (!reshaped.empty()) refresh_atoms(reshaped, {});
}
