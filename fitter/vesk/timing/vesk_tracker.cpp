// The timing-netlist observer and the changed-register tracking of the
// timing interface.
#include "timing/vesk_tracker.h"

#include <set>

#include "cdb/cdb_atom_node.h"
#include "timing/vesk_tdb_api.h"
#include "timing/vesk_tdb_walks.h"
#include "timing/vesk_tracer.h"
#include "sta/sta.h"
#include "tdb/tdb_netlist.h"

namespace {
// The structural callbacks the tracker attaches to. The swaps are among them:
// a load moved by swapping an edge's source changes timing as much as a new
// edge does.
constexpr int k_tracked_types[] = {TDB_CALLBACK_NODE_DELETE, TDB_CALLBACK_NODE_CREATE,
                                   TDB_CALLBACK_EDGE_DELETE, TDB_CALLBACK_EDGE_CREATE,
                                   TDB_CALLBACK_NODE_WAS_MARKED_AS_DUPLICATE,
                                   TDB_CALLBACK_EDGE_WAS_MARKED_AS_DUPLICATE,
                                   TDB_CALLBACK_EDGE_SWAP_SRC_NODE, TDB_CALLBACK_EDGE_SWAP_DST_NODE};

int live_id(TDB_NETLIST* netlist, int id) {
  // Returns -1 both for -1 and for an id whose node no longer exists.
  return id != -1 && netlist->get_node(id) ? id : -1;
}
}  // namespace

VESK_TRACKER::~VESK_TRACKER() { set_attached(false); }

void VESK_TRACKER::set_attached(bool on) {
  // Does nothing if the state is unchanged. Otherwise it also clears the recorded ids and flags
  // the record as incomplete, because edits made while detached were never seen.
  if (on == m_attached) return;
  for (int type : k_tracked_types) m_netlist->attach_or_detach_observer(this, type, on);
  m_ids.clear();
  m_incomplete = true;
  m_attached = on;
}

void VESK_TRACKER::reset() {
  m_ids.clear();
  // After a reset the record counts as complete again, until the next attach or detach.
  m_incomplete = false;
}

void VESK_TRACKER::tdb_callback_node_create(TDB_NODE* node) { record(node->get_id()); }

// Drops the id of a deleted node, so later traces never start from it.
void VESK_TRACKER::tdb_callback_node_delete(TDB_NODE* node) { m_ids.erase(node->get_id()); }

void VESK_TRACKER::tdb_callback_edge_create(TDB_EDGE* edge, TDB_NETLIST*) {
  record(edge->get_src_id());
  record(edge->get_dst_id());
}

void VESK_TRACKER::tdb_callback_edge_delete(TDB_EDGE* edge, TDB_NETLIST* netlist) {
  // Endpoints that have already been deleted are not recorded.
  for (int id : {edge->get_src_id(), edge->get_dst_id()})
    if (live_id(netlist, id) != -1) record(id);
}

void VESK_TRACKER::record_swap(TDB_EDGE* edge, TDB_NODE* node, TDB_NETLIST* netlist) {
  // The node swapped in or out is recorded as well as the edge's current endpoints.
  if (node) record(node->get_id());
  for (int id : {edge->get_src_id(), edge->get_dst_id()})
    if (live_id(netlist, id) != -1) record(id);
}

void VESK_TRACKER::tdb_callback_edge_swap_src_node(TDB_EDGE* edge, TDB_NODE* node, TDB_NETLIST* netlist) {
  record_swap(edge, node, netlist);
}

void VESK_TRACKER::tdb_callback_edge_swap_dst_node(TDB_EDGE* edge, TDB_NODE* node, TDB_NETLIST* netlist) {
  record_swap(edge, node, netlist);
}

void VESK_TDB_API::track_changed_flops(bool on, bool second) {
  m_track_changed_flops = on;
  // Changes the analyser's tracking and attaches or detaches the observer together, so the two
  // sources stay in step.
  sta_incr_track_changed_flops(on, second);
  m_tracker->set_attached(on);
  m_affected_flops.clear();
}

void VESK_TDB_API::reset_changed_flops() {
  sta_incr_reset_changed_flops();
  m_tracker->reset();
  m_affected_flops.clear();
  m_changed_flops.clear();
  m_tracked_atoms.clear();
}

VESK_FLOP_MAP* VESK_TDB_API::get_changed_flops(bool own) {
  // With own false, the analyser's changed-register map is returned unchanged.
  if (!own) return sta_incr_get_changed_flops();
  m_changed_flops.clear();
  std::set<int> start;
  // Starts from the output nodes of the tracked atoms. The forward trace includes the start
  // registers themselves.
  for (const auto& [atom, one] : m_tracked_atoms) {
    const CDB_ATOM_OTERM* q = atom->get_output_term_by_type(DB_REG_OUT);
    if (const TDB_NODE* node = q ? m_tdb_netlist->get_tdb_node_from_oterm(q) : nullptr)
      start.insert(node->get_id());
  }
  vesk_trace_fanout_flops(m_tdb_netlist, start, m_changed_flops);
  return &m_changed_flops;
}

VESK_FLOP_MAP* VESK_TDB_API::trace_affected_flops(bool from_atoms, bool from_analyser) {
  m_affected_flops.clear();
  std::set<int> start;
  // Start nodes come from one of three places, chosen by the first true flag: tracked atoms, the
  // analyser, or else the observer's record.
  if (from_atoms) {
    for (const auto& [atom, one] : m_tracked_atoms) {
      const TDB_NETLIST_CELL* cell = m_tdb_netlist->get_cell_from_atom_id(atom->get_id());
      if (!cell) continue;
      for (int id : cell->input_ids()) {
        const TDB_NODE* node = m_tdb_netlist->get_node(id);
        // Uses the non-clock input pins of the tracked atoms.
        if (node && node->get_iterm() && !node->get_iterm()->is_used_as(DB_CLOCK)) start.insert(id);
      }
    }
  } else if (from_analyser) {
    if (const VESK_FLOP_MAP* flops = sta_incr_get_changed_flops()) {
      for (const auto& [id, atom] : *flops) {
        const TDB_NETLIST_CELL* cell = atom ? m_tdb_netlist->get_cell_from_atom_id(atom->get_id()) : nullptr;
        if (!cell) continue;
        for (int keeper_id : cell->keeper_ids()) {
          const TDB_NODE* keeper = m_tdb_netlist->get_node(keeper_id);
          if (!keeper) continue;
          // Uses the sources of the data fanin edges into the keepers of each register the
          // analyser reports as changed.
          for (const TDB_EDGE* edge : keeper->fanin_edges(vesk_keeper_fanin_filter(keeper)))
            start.insert(edge->get_src_id());
        }
      }
    }
  } else {
    // An incomplete record returns null instead of tracing from a partial set of changes.
    if (m_tracker->is_incomplete()) return nullptr;
    for (const auto& [id, one] : m_tracker->recorded_ids()) start.insert(id);
  }
  vesk_trace_fanin_flops(m_tdb_netlist, start, m_affected_flops);
  return &m_affected_flops;
}
