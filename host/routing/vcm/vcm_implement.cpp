// Implement (check, reroute, re-time) and the checkpoints.
#include <fmt/format.h>

#include <algorithm>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "design/host_design.h"
#include "dev/dev_device.h"
#include "host_test/vcm_hooks.h"
#include "lblk/lblk_lab.h"
#include "place/place_db.h"
#include "redb/cdb_re_routing.h"
#include "route/route_install.h"
#include "route/route_netlist.h"
#include "route/route_place.h"
#include "sta/sta.h"
#include "tdb/tdb_netlist.h"
#include "tdc/tdc_accessories.h"
#include "tdc/tdc_builder.h"
#include "vcm/vcm.h"

namespace {

int g_forced_status = -1;

// The output the sink's route leaves from (its net's source entry), or null.
const CDB_ATOM_OTERM* routed_source(const CDB_RE_ROUTING& routing, const CDB_ATOM_ITERM* sink) {
  int record = routing.get_sink_index(sink);
  if (record < 0) return nullptr;
  while (routing.get_record(record).parent >= 0) record = routing.get_record(record).parent;
  return routing.get_output_port_oterm(record);
}

}  // namespace

void host_test::vcm_force_next_implement_status(int status) { g_forced_status = status; }

int VCM::check(std::vector<std::string>& messages) const {
  const BATCH& b = m_pending;
  for (CDB_ATOM_NODE* atom : b.touched)
    if (atom->is_alive() && atom->get_location_index() == DEV_ILLEGAL_GLOBAL_ID && route_has_connections(atom)) {
      messages.push_back(fmt::format("atom '{}' is not placed", atom->get_name()));
      return VCM_STATUS_UNPLACED;
    }
  for (CDB_ATOM_NODE* atom : b.touched)
    if (atom->is_alive() && atom->is_io_pad() && (b.moved.count(atom) || b.created.count(atom))) {
      messages.push_back(fmt::format("I/O atom '{}' was moved or copied", atom->get_name()));
      return VCM_STATUS_PERIPHERY;
    }
  // The LABs that gained or changed atoms, through the LAB legality rules.
  const DYGR_PLACE_INFO& place = *m_design.device()->get_die_info()->get_place_info();
  PLACE_DB* db = PLACE_DB::get();
  std::set<std::pair<int, int>> labs;
  for (CDB_ATOM_NODE* atom : b.touched)
    if (atom->is_alive() && place.get_lab_sublocation(atom->get_location_index())) {
      const DYGR_PLACE_BLOCK* block = place.get_place_block(atom->get_location_index());
      labs.emplace(block->get_x(), block->get_y());
    }
  // The analyser's own marks: nodes it cannot update incrementally.
  if (TDB_NETLIST* tdb = tdc_get_accessories()->get_tdb_netlist()) {
    auto frozen = [](TDB_NODE* node) { return node && !sta_slack_can_be_updated_incrementally(node); };
    for (CDB_ATOM_NODE* atom : b.touched)
      if (atom->is_alive())
        for (const CDB_ATOM_OTERM* oterm : atom->oterms())
          if (frozen(tdb->get_tdb_node_from_oterm(oterm))) {
            messages.push_back(fmt::format("atom '{}' is not timed incrementally", atom->get_name()));
            return VCM_STATUS_TIMING_NODE;
          }
    for (CDB_ATOM_ITERM* sink : b.dirty)
      if (sink->get_my_node()->is_alive() &&
          (frozen(tdb->get_tdb_node_from_iterm(sink)) ||
           (sink->get_source(CDB_TRAVERSE::FLATTEN) &&
            frozen(tdb->get_tdb_node_from_oterm(sink->get_source(CDB_TRAVERSE::FLATTEN)))))) {
        messages.push_back(fmt::format("the connection into atom '{}' is not timed incrementally",
                                       sink->get_my_node()->get_name()));
        return VCM_STATUS_TIMING_ROUTING;
      }
  }
  for (const auto& [x, y] : labs) {
    LBLK_TX_ON_ATOMS tx;
    for (int slot = 0; slot < DYGR_SLOTS_PER_LAB; ++slot)
      if (CDB_ATOM_NODE* atom = db ? db->get_atom(place.get_lab_slot_gid(x, y, slot)) : nullptr)
        if (atom->is_alive()) tx.add_atom(atom, slot);
    LBLK_LAB lab;
    if (lab.apply(tx, LBLK_OPTS{})) continue;
    const bool ale = std::any_of(lab.begin_ales(), lab.end_ales(), [](const LBLK_ALE& a) { return !a.is_legal(); });
    messages.push_back(fmt::format("the LAB at ({}, {}) is not legal", x, y));
    return ale ? VCM_STATUS_ALE_ILLEGAL : VCM_STATUS_LAB_ILLEGAL;
  }
  return VCM_STATUS_SUCCESS;
}

int VCM::route(BATCH& batch, VCM_IMPLEMENT_ARGS* args, VCM_RESULT& result) {
  const CDB_RE_ROUTING& routing = *m_design.routing();
  std::vector<CDB_ATOM_ITERM*> sinks(batch.dirty.begin(), batch.dirty.end());
  std::sort(sinks.begin(), sinks.end(), route_sink_less);
  batch.rerouted.clear();
  // A sink with its routed source back, neither end moved, keeps its route.
  std::vector<CDB_ATOM_ITERM*> todo;
  for (CDB_ATOM_ITERM* sink : sinks) {
    const CDB_ATOM_OTERM* source = sink->get_my_node()->is_alive() ? sink->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
    const bool kept = source && routed_source(routing, sink) == source && !batch.forced.count(sink) &&
                      !batch.moved.count(sink->get_my_node()) && !batch.moved.count(source->get_my_node());
    if (kept) continue;
    m_router->unroute(sink);
    batch.rerouted.push_back(sink);
    if (source) todo.push_back(sink);
  }
  for (CDB_ATOM_ITERM* sink : todo) {
    if (batch.forced.count(sink) && sink->uses_dedicated_path()) {
      result.messages.push_back(fmt::format("{}: a dedicated connection is not rerouted", sink->get_my_node()->get_name()));
      return VCM_STATUS_UNSUPPORTED_ROUTE;
    }
    const std::vector<ORVIK::DELAY_BUDGET>* budget = nullptr;
    if (args) {
      auto it = args->budgets.find(sink);
      if (it != args->budgets.end()) budget = &it->second;
    }
    std::string why;
    ORVIK::DELAY_BUDGET achieved;
    const ORVIK::IR_STATUS status = m_router->route(sink, budget, why, achieved);
    if (status != ORVIK::IR_STATUS::ROUTED) {
      result.messages.push_back(why);
      return status == ORVIK::IR_STATUS::NO_ROUTE ? VCM_STATUS_NO_ROUTE : VCM_STATUS_UNSUPPORTED_ROUTE;
    }
    result.router->connections.push_back({sink, budget ? *budget : std::vector<ORVIK::DELAY_BUDGET>{}, achieved});
  }
  return VCM_STATUS_SUCCESS;
}

void VCM::retime(const BATCH& batch, ORVIK::JOURNAL& journal) {
  TDB_NETLIST* tdb = tdc_get_accessories()->get_tdb_netlist();
  if (!tdb) return;
  TDB_RE_HOP_MANAGER& hops = tdb->get_re_hop_manager();
  const int count = hops.get_num_hops();
  journal.push_back([&hops, count] { hops.truncate(count); });
  for (CDB_ATOM_ITERM* sink : batch.rerouted) {
    const int old = hops.get_re_hop_for_iterm(sink);
    journal.push_back([&hops, sink, old] {
      if (old != TDB_RE_HOP_MANAGER::INVALID_ID) hops.set_re_hop_for_iterm(sink, old);
    });
    hops.erase_re_hop_for_iterm(sink);
    const CDB_ATOM_OTERM* source = sink->get_my_node()->is_alive() ? sink->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
    if (source && m_design.routing()->get_sink_index(sink) >= 0)
      route_install_sink_timing(*tdb, *m_design.device(), source, m_router->path_of(sink), sink);
  }
  rebuild_timing(batch.touched, batch.deleted, batch.rerouted);
}

void VCM::rebuild_timing(const std::set<CDB_ATOM_NODE*>& atoms, const std::set<CDB_ATOM_NODE*>& removed,
                         const std::vector<CDB_ATOM_ITERM*>& rerouted) {
  TDB_NETLIST* tdb = tdc_get_accessories()->get_tdb_netlist();
  if (!tdb) return;
  TDC_BUILDER builder(*tdb, m_design.device()->get_family());
  for (CDB_ATOM_NODE* atom : removed) builder.remove_atom(atom->get_id());
  std::vector<CDB_ATOM_NODE*> alive;
  for (CDB_ATOM_NODE* atom : atoms) {
    if (atom->is_alive())
      alive.push_back(atom);
    else
      builder.remove_atom(atom->get_id());
  }
  std::sort(alive.begin(), alive.end(), [](auto* a, auto* b) { return a->get_id() < b->get_id(); });
  for (CDB_ATOM_NODE* atom : alive) builder.rebuild_atom(atom);
  // Rebuilt edges take the routed delays of their hop chains.
  auto write = [&](const CDB_ATOM_ITERM* iterm) {
    if (TDB_EDGE* edge = tdb->get_ic_edge_to_iterm(iterm))
      builder.write_ic_delays(edge, iterm->get_source(CDB_TRAVERSE::FLATTEN), iterm);
  };
  for (const CDB_ATOM_ITERM* sink : rerouted)
    if (sink->get_my_node() && sink->get_my_node()->is_alive()) write(sink);
  for (CDB_ATOM_NODE* atom : alive) {
    for (const CDB_ATOM_ITERM* iterm : atom->iterms()) write(iterm);
    for (const CDB_ATOM_OTERM* oterm : atom->oterms())
      for (const CDB_ATOM_ITERM* load : oterm->fanout(CDB_TRAVERSE::FLATTEN)) write(load);
  }
  if (sta_get_current_netlist() == tdb) sta_increm_update_timing();
}

VCM_RESULT VCM::implement(VCM_IMPLEMENT_ARGS* args) {
  VCM_RESULT result;
  result.router = std::make_unique<ORVIK::IR_RESULT>();
  if (g_forced_status >= 0) {
    result.status = static_cast<uint8_t>(g_forced_status);
    g_forced_status = -1;
    log(fmt::format("implement {} (forced)", int(result.status)));
    return result;
  }
  result.status = static_cast<uint8_t>(check(result.messages));
  if (result.status == VCM_STATUS_SUCCESS) {
    ORVIK::JOURNAL journal;
    m_router->set_journal(&journal);
    result.status = static_cast<uint8_t>(route(m_pending, args, result));
    m_router->set_journal(nullptr);
    if (result.status != VCM_STATUS_SUCCESS) {
      // Nothing of routing or timing changes; the edits stay pending.
      for (auto it = journal.rbegin(); it != journal.rend(); ++it) (*it)();
      result.router->connections.clear();
    } else {
      retime(m_pending, journal);
      for (auto& step : journal) m_pending.undo.push_back(std::move(step));
      for (CDB_ATOM_NODE* atom : m_pending.deleted) result.deleted_atoms.push_back(atom->get_id());
      for (CDB_ATOM_NODE* atom : m_pending.created)
        if (atom->is_alive()) result.created_atoms.push_back(atom->get_id());
      result.rerouted = m_pending.rerouted;
      m_checkpoints.push_back(std::move(m_pending));
      m_pending = BATCH{};
    }
  }
  log(fmt::format("implement {}", int(result.status)));
  return result;
}

void VCM::undo_batch(BATCH& batch, VCM_RESTORE_RESULT* result) {
  for (auto it = batch.undo.rbegin(); it != batch.undo.rend(); ++it) (*it)();
  if (result) {
    for (CDB_ATOM_NODE* atom : batch.deleted) result->revived_atoms.push_back(atom->get_id());
    for (CDB_ATOM_NODE* atom : batch.created) result->removed_atoms.push_back(atom->get_id());
  }
  std::set<CDB_ATOM_NODE*> atoms = batch.touched;
  atoms.insert(batch.deleted.begin(), batch.deleted.end());
  rebuild_timing(atoms, {}, batch.rerouted);
  batch = BATCH{};
}

VCM_RESTORE_RESULT VCM::restore_checkpoint(uint64_t id) {
  VCM_RESTORE_RESULT result;
  log(fmt::format("restore_checkpoint {}", id));
  if (id > m_checkpoints.size()) return result;
  undo_batch(m_pending, &result);
  while (m_checkpoints.size() > id) {
    undo_batch(m_checkpoints.back(), &result);
    m_checkpoints.pop_back();
  }
  return result;
}

void VCM::clear_checkpoint_data() {
  log("clear_checkpoint_data");
  m_checkpoints.clear();
}
