/*
 * Keeps timing-netlist interconnect edges in step with atom edits and moves.
 * rebuild_netlist_for_atoms rebuilds or removes cells, reconnects fanout, then annotates iterms
 * through annotate_iterm. pti_reestimate_atom_connections rewrites the edges around one moved
 * atom, and pti_reestimate_unplaced_connections sweeps every edge after a stage. A counter held by
 * PTI_HOST_ESTIMATES_SCOPE decides whether an unplaced edge keeps the module's current-corner
 * delay.
 */
#include "pti/pti_delay_annotator.h"

#include "cdb/cdb_atom_netlist.h"
#include "msg/msg.h"
#include "pti/pti_connection.h"
#include "sta/sta.h"
#include "tdc/tdc_accessories.h"

namespace {
TDC_ACCESSORIES& accessories() {
  TDC_ACCESSORIES* acc = tdc_get_accessories();
  // This asserts instead of returning null, so the annotator's members need accessories present;
  // the free functions check for null themselves.
  MSG_ASSERT(acc != nullptr, "PTI");
  return *acc;
}

void note_register(CDB_ATOM_NODE* atom) {
  if (atom && atom->is_ff()) sta_incr_note_edited_atom(static_cast<int>(atom->get_id()), atom);
}
}  // namespace

PTI_DELAY_ANNOTATOR::PTI_DELAY_ANNOTATOR(CMP_FACADE*, bool) {}

void PTI_DELAY_ANNOTATOR::annotate_iterm(const CDB_ATOM_ITERM* iterm) {
  TDC_ACCESSORIES& acc = accessories();
  TDB_NETLIST& tdb = *acc.get_tdb_netlist();
  const CDB_ATOM_OTERM* driver = iterm->get_source(CDB_TRAVERSE::FLATTEN);
  TDB_EDGE* edge = tdb.get_ic_edge_to_iterm(iterm);
  // Edges flagged DO_NOT_ANNOTATE are left untouched even when their driver has changed.
  if (edge && (edge->get_flags() & tdb_edge_flag::DO_NOT_ANNOTATE)) return;
  // The edge is reused only while it still starts at the driver's node. Otherwise it is deleted
  // and a new one is created, or none when either end lacks a node.
  if (edge && driver && edge->get_src_node() == tdb.get_tdb_node_from_oterm(driver)) {
    acc.builder().write_ic_delays(edge, driver, iterm);
    return;
  }
  if (edge) tdb.delete_edge(edge);
  TDB_NODE* src = tdb.get_tdb_node_from_oterm(driver);
  TDB_NODE* dst = tdb.get_tdb_node_from_iterm(iterm);
  if (src && dst) acc.builder().create_ic_edge(src, dst, driver, iterm);
}

void PTI_DELAY_ANNOTATOR::rebuild_netlist_for_atoms(const std::vector<CDB_ATOM_NODE*>& new_atoms,
                                                    const std::vector<CDB_ATOM_NODE*>& param_atoms,
                                                    const std::vector<unsigned>& ids,
                                                    const std::vector<CDB_ATOM_OTERM*>& oterms,
                                                    const std::vector<CDB_ATOM_ITERM*>& iterms) {
  TDC_ACCESSORIES& acc = accessories();
  TDC_BUILDER& builder = acc.builder();
  for (unsigned id : ids) {
    CDB_ATOM_NODE* atom = acc.get_atom_netlist()->get_atom_by_id(id);
    if (atom && atom->is_alive()) {
      builder.rebuild_atom(atom);
      note_register(atom);
    } else if (TDB_NETLIST_CELL* cell = acc.get_tdb_netlist()->get_cell_from_atom_id(static_cast<int>(id))) {
      // A dead atom is reported as edited, with a null atom, only when its cell has a clocked
      // buried node; the report comes before the cell is removed.
      if (cell->first_clocked_buried_id(*acc.get_tdb_netlist()) >= 0) sta_incr_note_edited_atom(static_cast<int>(id), nullptr);
      builder.remove_atom(id);
    }
  }
  for (const auto* atoms : {&new_atoms, &param_atoms})
    for (CDB_ATOM_NODE* atom : *atoms) {
      builder.rebuild_atom(atom);
      note_register(atom);
    }
  for (const CDB_ATOM_OTERM* oterm : oterms) builder.connect_fanout(oterm);
  for (const CDB_ATOM_ITERM* iterm : iterms) {
    // With reestimation off, an iterm that already has an edge keeps its delays; iterms without an
    // edge still go through annotate_iterm.
    if (!m_reestimate_connections && acc.get_tdb_netlist()->get_ic_edge_to_iterm(iterm)) continue;
    annotate_iterm(iterm);
  }
}

namespace {
bool placed(const CDB_ATOM_NODE* atom) { return atom->get_location_index() != CDB_ATOM_NO_LOCATION; }

int g_host_estimates = 0;  // live PTI_HOST_ESTIMATES_SCOPEs

// An edge the module annotates: one of its ends has no location yet.
bool module_estimated(const CDB_ATOM_OTERM* driver, const CDB_ATOM_ITERM* sink) {
  return !placed(driver->get_my_node()) || !placed(sink->get_my_node());
}
}  // namespace

PTI_HOST_ESTIMATES_SCOPE::PTI_HOST_ESTIMATES_SCOPE() { ++g_host_estimates; }

PTI_HOST_ESTIMATES_SCOPE::~PTI_HOST_ESTIMATES_SCOPE() { --g_host_estimates; }

int pti_reestimate_unplaced_connections() {
  TDC_ACCESSORIES* acc = tdc_get_accessories();
  if (!acc || !acc->get_tdb_netlist()) return 0;
  TDB_NETLIST& tdb = *acc->get_tdb_netlist();
  int changed = 0;
  for (int id = 0; id < tdb.get_edge_count(); ++id) {
    TDB_EDGE* edge = tdb.get_edge(id);
    if (!edge || !edge->is_interconnect() || (edge->get_flags() & tdb_edge_flag::DO_NOT_ANNOTATE)) continue;
    const CDB_ATOM_OTERM* driver = edge->get_src_node()->get_oterm();
    const CDB_ATOM_ITERM* sink = edge->get_dst_node()->get_iterm();
    if (!driver || !sink || !module_estimated(driver, sink)) continue;
    // An end the host cannot place yet (no LAB slot, no coordinates) keeps
    // the module's estimate until the clustering places it.
    int x = 0, y = 0;
    // Both lookups write into the same scratch x and y, since only whether each end has a position
    // matters here.
    if (!pti_atom_position(driver->get_my_node(), x, y) || !pti_atom_position(sink->get_my_node(), x, y)) continue;
    const TDB_4_DELAYS before = edge->get_4_delays();
    acc->builder().write_ic_delays(edge, driver, sink);
    const TDB_4_DELAYS after = edge->get_4_delays();
    // An edge counts as changed only when one of its four delays differs, and only changed edges
    // invalidate their sink node.
    if (before.max_rise == after.max_rise && before.min_rise == after.min_rise && before.max_fall == after.max_fall &&
        before.min_fall == after.min_fall)
      continue;
    ++changed;
    sta_invalidate_node(edge->get_dst_node());
  }
  return changed;
}

void pti_reestimate_atom_connections(const CDB_ATOM_NODE* atom) {
  TDC_ACCESSORIES* acc = tdc_get_accessories();
  // The atom must be alive, and its id's cell must still hold this atom rather than another one.
  if (!acc || !atom->is_alive()) return;
  TDB_NETLIST& tdb = *acc->get_tdb_netlist();
  const TDB_NETLIST_CELL* cell = tdb.get_cell_from_atom_id(static_cast<int>(atom->get_id()));
  if (!cell || cell->get_atom() != atom) return;
  const auto rewrite = [&](TDB_EDGE* edge, const CDB_ATOM_OTERM* driver, const CDB_ATOM_ITERM* sink) {
    if (!edge || !driver || !sink || (edge->get_flags() & tdb_edge_flag::DO_NOT_ANNOTATE)) return;
    // The current corner of an edge with an unplaced end carries the
    // module's estimate, which the module writes again where it moves atoms;
    // the other corners follow the position here. An edge annotated with one
    // value (as the physical-synthesis annotator writes) keeps that form, so
    // that moving an atom and moving it back gives the delays it had.
    const bool module_owned = !g_host_estimates && module_estimated(driver, sink);
    const int current = tdb.get_current_corner();
    const TDB_4_DELAYS kept = edge->get_4_delays(current);
    const bool one_value =
        kept.max_rise == kept.min_rise && kept.max_rise == kept.max_fall && kept.max_rise == kept.min_fall;
    acc->builder().write_ic_delays(edge, driver, sink);
    if (module_owned) {
      edge->set_4_delays(kept, current);
    } else if (one_value) {
      // The single-value form is kept by writing the connection's max delay into all four
      // current-corner slots.
      const int max = pti_connection_max_delay(acc->builder().family(), pti_describe_connection(driver, sink));
      edge->set_4_delays(TDB_4_DELAYS{max, max, max, max}, current);
    }
    // The sink node is invalidated whether or not the delays changed.
    sta_invalidate_node(edge->get_dst_node());
  };
  for (const CDB_ATOM_ITERM* iterm : atom->iterms())
    rewrite(tdb.get_ic_edge_to_iterm(iterm), iterm->get_source(CDB_TRAVERSE::FLATTEN), iterm);
  // Fanout edges come from each oterm's timing node; oterms without a node and non-interconnect
  // edges are skipped.
  for (const CDB_ATOM_OTERM* oterm : atom->oterms()) {
    const TDB_NODE* src = tdb.get_tdb_node_from_oterm(oterm);
    if (!src) continue;
    for (TDB_EDGE* edge : src->fanout_edges())
      if (edge->is_interconnect()) rewrite(edge, oterm, edge->get_dst_node()->get_iterm());
  }
}
