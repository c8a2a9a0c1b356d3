/*
 * Mirrors atom-netlist edits into the timing netlist one at a time. Each edit finds the timing
 * nodes of the affected terminals, deletes or creates interconnect edges, and fills their delays
 * from the builder, from a saved copy or from a model edge. note_edited then reports the changed
 * atom to the analyser, and only flip-flop atoms are reported. disconnect keeps the per-corner
 * delays of the edge it deletes in m_saved, keyed by source node id and iterm, so a later
 * connect_to_saved_source can put them back instead of recomputing them. An input with no node yet
 * causes its atom's cell to be rebuilt through input_node_or_rebuild.
 */
#include "tdc/tdc_incr.h"

#include <algorithm>

#include "cdb/cdb_atom_node.h"
#include "msg/msg.h"
#include "sta/sta.h"
#include "zcu/zcu_framework.h"

namespace {
constexpr const char* k_tdc_module = "TDC";

// One entry per corner, indexed by corner number: with 3 corners the result holds corners 0, 1 and
// 2.
std::vector<TDB_4_DELAYS> corner_delays(const TDB_EDGE& e, int corners) {
  std::vector<TDB_4_DELAYS> out;
  for (int c = 0; c < corners; ++c) out.push_back(e.get_4_delays(c));
  return out;
}

// Writes only as many corners as the vector holds; any corner beyond its size keeps its current
// delays on `to`.
void copy_delays(TDB_EDGE* to, const std::vector<TDB_4_DELAYS>& delays) {
  for (int c = 0; c < static_cast<int>(delays.size()); ++c) to->set_4_delays(delays[c], c);
}
}  // namespace

std::unique_ptr<TDC_INCR> TDC_INCR::create_tdc_incr(CDB_ATOM_NETLIST*, TDB_NETLIST* tdb,
                                                    CMP_FACADE* facade) {
  // The timing netlist must exist; the atom netlist is not used, and a missing facade gives family
  // 0.
  MSG_ASSERT(tdb != nullptr, k_tdc_module);
  return std::make_unique<TDC_INCR>(tdb, facade ? facade->get_family() : 0);
}

void TDC_INCR::enable_timing_on_all_corners(TDB_NETLIST* tdb, CMP_FACADE*, bool on, bool) {
  sta_enable_all_corners(tdb, on);
}

TDC_INCR::TDC_INCR(TDB_NETLIST* tdb, int family)
    : m_tdb(tdb), m_builder(*tdb, family) {}

void TDC_INCR::print_fmax_across_loaded_corners(const std::string& title, bool, bool) const {
  sta_print_fmax(m_tdb, title);
}

TDB_NODE* TDC_INCR::input_node(const CDB_ATOM_ITERM* iterm) const { return tdc_iterm_node(*m_tdb, iterm); }

// Only a flip-flop atom is reported; an iterm with no atom, or an edit to any other atom, reports
// nothing.
void TDC_INCR::note_edited(const CDB_ATOM_ITERM* iterm) {
  CDB_ATOM_NODE* atom = iterm ? iterm->get_my_node() : nullptr;
  if (atom && atom->is_ff()) sta_incr_note_edited_atom(static_cast<int>(atom->get_id()), atom);
}

void TDC_INCR::move_load(const CDB_ATOM_OTERM* oterm, const CDB_ATOM_ITERM* iterm) {
  TDB_NODE* src = m_tdb->get_tdb_node_from_oterm(oterm);
  TDB_NODE* dst = input_node(iterm);
  // Nothing happens when either end has no timing node; unlike connect, no rebuild is tried for
  // the load.
  if (!src || !dst) return;
  TDB_EDGE* edge = m_tdb->get_ic_edge_to_iterm(iterm);
  // With no existing edge to reroute, a fresh connection is made instead.
  if (!edge) {
    connect(oterm, iterm);
    return;
  }
  // The edge and its destination stay and only the source changes, so the builder must recompute
  // delays for the new driver.
  m_tdb->swap_src_node(edge, src);
  m_builder.write_ic_delays(edge, oterm, iterm);
  note_edited(iterm);
}

TDB_NODE* TDC_INCR::input_node_or_rebuild(const CDB_ATOM_ITERM* iterm) {
  if (TDB_NODE* node = input_node(iterm)) return node;
  CDB_ATOM_NODE* atom = iterm->get_my_node();
  // A rebuild is tried only when the atom already has a cell; an atom without one yields null and
  // the caller drops the edit.
  if (!atom || !m_tdb->get_cell_from_atom_id(static_cast<int>(atom->get_id()))) return nullptr;
  m_builder.rebuild_atom(atom);
  // Asked again after the rebuild; still null if the rebuilt cell has no node for this input.
  return input_node(iterm);
}

void TDC_INCR::connect_to_saved_source(TDB_NODE* source, const CDB_ATOM_ITERM* iterm) {
  // The destination is looked up, and possibly rebuilt, only for a live source, so a deleted
  // source never triggers a rebuild.
  TDB_NODE* dst = source && !source->is_deleted() ? input_node_or_rebuild(iterm) : nullptr;
  if (!source || source->is_deleted() || !dst) return;
  // Any interconnect already driving the input is removed first so the iterm ends up with a single
  // driver.
  if (TDB_EDGE* old = m_tdb->get_ic_edge_to_iterm(iterm)) m_tdb->delete_edge(old);
  TDB_EDGE* edge = m_tdb->create_edge(source, dst, TDB_EDGE_TYPE_INTERCONNECT, TDB_IC_PORT_TYPE);
  // Saved delays take precedence over computed ones; the entry is not erased, so reconnecting the
  // same pair again reuses it.
  auto saved = m_saved.find({source->get_id(), iterm});
  if (saved != m_saved.end()) copy_delays(edge, saved->second);
  else m_builder.write_ic_delays(edge, source->get_oterm(), iterm);
  note_edited(iterm);
}

void TDC_INCR::connect(const CDB_ATOM_OTERM* oterm, const CDB_ATOM_ITERM* iterm) {
  TDB_NODE* src = m_tdb->get_tdb_node_from_oterm(oterm);
  TDB_NODE* dst = src ? input_node_or_rebuild(iterm) : nullptr;
  if (!src || !dst) return;
  // As in connect_to_saved_source, the old driver's edge goes before the new one is built.
  if (TDB_EDGE* old = m_tdb->get_ic_edge_to_iterm(iterm)) m_tdb->delete_edge(old);
  m_builder.create_ic_edge(src, dst, oterm, iterm);
  note_edited(iterm);
}

void TDC_INCR::disconnect(const CDB_ATOM_ITERM* iterm) {
  TDB_EDGE* edge = m_tdb->get_ic_edge_to_iterm(iterm);
  if (!edge) return;
  // Saved before the edge is deleted; a second disconnect of the same source and iterm overwrites
  // the first saved set.
  m_saved[{edge->get_src_id(), iterm}] = corner_delays(*edge, m_tdb->get_num_corners());
  m_tdb->delete_edge(edge);
  note_edited(iterm);
}

void TDC_INCR::remove_input(TDB_NODE* node, const CDB_ATOM_ITERM* iterm) {
  // A null node is looked up from the iterm; a node that is missing or already deleted is left
  // alone.
  if (!node) node = input_node(iterm);
  if (!node || node->is_deleted()) return;
  // Reported before deletion, while the node's iterm can still be read.
  note_edited(node->get_iterm());
  m_tdb->delete_node(node);
}

void TDC_INCR::delete_atom(const CDB_ATOM_NODE* atom) {
  // Atoms with no cell are ignored; a flip-flop is reported with null in place of the atom before
  // its cell is removed.
  if (!atom || !m_tdb->get_cell_from_atom_id(static_cast<int>(atom->get_id()))) return;
  if (atom->is_ff()) sta_incr_note_edited_atom(static_cast<int>(atom->get_id()), nullptr);
  m_builder.remove_atom(atom->get_id());
}

void TDC_INCR::add_atom(CDB_ATOM_NODE* atom) {
  // The builder builds the atom's cell; a flip-flop is then reported with the atom itself.
  m_builder.rebuild_atom(atom);
  if (atom->is_ff()) sta_incr_note_edited_atom(static_cast<int>(atom->get_id()), atom);
}

void TDC_INCR::add_input_like(const CDB_ATOM_ITERM* templ, const CDB_ATOM_ITERM* added) {
  TDB_NODE* model = input_node(templ);
  CDB_ATOM_NODE* atom = added->get_my_node();
  TDB_NETLIST_CELL* cell = atom ? m_tdb->get_cell_from_atom_id(static_cast<int>(atom->get_id())) : nullptr;
  // Needs the template's node and the new atom's cell, and returns if the added iterm already has
  // a node, so a repeated call adds nothing.
  if (!model || !cell || input_node(added)) return;
  TDB_NODE_SPEC spec;
  spec.flags = model->get_flags();
  spec.atom = atom;
  spec.iterm = const_cast<CDB_ATOM_ITERM*>(added);
  // The node name joins atom and port names with '|': atom "reg7" with port "d" gives "reg7|d".
  spec.name = atom->get_name() + "|" + added->get_wysiwyg_port_name();
  spec.fanin_type = model->deprecated_get_edge_fanin_type();
  TDB_NODE* node = m_tdb->create_node(spec, cell, TDB_CELL_ROLE_INPUT);
  const int corners = m_tdb->get_num_corners();
  // Fanout arcs take the added iterm's port type and fanin arcs keep the template edge's input
  // port type; every copy takes the template's delays at all corners.
  for (const TDB_EDGE* e : model->fanout_edges()) {
    TDB_EDGE* copy = m_tdb->create_edge(node, e->get_dst_node(), e->get_type(), added->get_port_type(), e->get_sense());
    copy_delays(copy, corner_delays(*e, corners));
  }
  for (const TDB_EDGE* e : model->fanin_edges()) {
    TDB_EDGE* copy = m_tdb->create_edge(e->get_src_node(), node, e->get_type(), e->get_input_port_type(), e->get_sense());
    copy_delays(copy, corner_delays(*e, corners));
  }
  note_edited(added);
}

void TDC_INCR::duplicate_oterm(const CDB_ATOM_OTERM* added, const CDB_ATOM_OTERM* old) {
  CDB_ATOM_NODE* atom = added->get_my_node();
  // A copy atom with no cell gets one built and its inputs connected before its fanout is wired.
  if (!m_tdb->get_cell_from_atom_id(static_cast<int>(atom->get_id()))) {
    m_builder.build_cell(atom);
    m_builder.connect_inputs(atom);
  }
  m_builder.connect_fanout(added);
  TDB_NODE* old_node = m_tdb->get_tdb_node_from_oterm(old);
  TDB_NODE* new_node = m_tdb->get_tdb_node_from_oterm(added);
  // Without nodes for both outputs, no duplicate is recorded and no clock delays are copied.
  if (!old_node || !new_node) return;
  m_tdb->mark_node_as_duplicate(old_node, new_node);
  const CDB_ATOM_NODE* old_atom = old->get_my_node();
  // Clock delays are copied only when both the new and the old atom are flip-flops.
  if (!atom->is_ff() || !old_atom->is_ff()) return;
  const TDB_NETLIST_CELL* old_cell = m_tdb->get_cell_from_atom_id(static_cast<int>(old_atom->get_id()));
  const TDB_NETLIST_CELL* new_cell = m_tdb->get_cell_from_atom_id(static_cast<int>(atom->get_id()));
  // Returns the begin_clock_edges result of the first keeper id that resolves to a node; later
  // keepers are not examined.
  auto clock_edge = [&](const TDB_NETLIST_CELL* cell) -> TDB_EDGE* {
    for (int id : cell->keeper_ids())
      if (const TDB_NODE* k = m_tdb->get_node(id)) return k->begin_clock_edges();
    return nullptr;
  };
  TDB_EDGE* old_clock = old_cell ? clock_edge(old_cell) : nullptr;
  TDB_EDGE* new_clock = new_cell ? clock_edge(new_cell) : nullptr;
  if (!old_clock || !new_clock) return;
  // The new register's clock edge takes the old one's delays at every corner before the pair is
  // marked as duplicates.
  copy_delays(new_clock, corner_delays(*old_clock, m_tdb->get_num_corners()));
  m_tdb->mark_edge_as_duplicate(old_clock, new_clock);
  sta_incr_note_edited_atom(static_cast<int>(atom->get_id()), atom);
}

void TDC_INCR::connect_clock_of_copy(const CDB_ATOM_ITERM* old_clock, const CDB_ATOM_ITERM* new_clock) {
  // The original clock input's driving edge is the model; nothing happens if it has none or the
  // copy's clock input has no node.
  TDB_EDGE* model = m_tdb->get_ic_edge_to_iterm(old_clock);
  TDB_NODE* dst = input_node(new_clock);
  if (!model || !dst) return;
  if (TDB_EDGE* old = m_tdb->get_ic_edge_to_iterm(new_clock)) m_tdb->delete_edge(old);
  // The copy is driven from the model edge's own source node, so both clock inputs share one
  // driver.
  TDB_EDGE* edge = m_tdb->create_edge(model->get_src_node(), dst, TDB_EDGE_TYPE_INTERCONNECT, TDB_IC_PORT_TYPE);
  copy_delays(edge, corner_delays(*model, m_tdb->get_num_corners()));
  note_edited(new_clock);
}
