// Implement (check, reroute, re-time) and the checkpoints.
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <set>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cga/cga.h"
#include "design/host_design.h"
#include "dev/dev_device.h"
#include "fstep/fstep.h"
#include "host_test/vcm_hooks.h"
#include "lblk/lblk_lab.h"
#include "lchip/lchip_vimo_manager.h"
#include "msg/msg.h"
#include "place/place_db.h"
#include "pti/pti_clock_delay.h"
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

// Minus one means nothing is forced; a value of zero or more, set through the test hook, makes the
// next implement report it without checking, routing or re-timing, and that implement sets it back
// to minus one.
int g_forced_status = -1;

// The output the sink's route leaves from (its net's source entry), or null.
const CDB_ATOM_OTERM* routed_source(const CDB_RE_ROUTING& routing, const CDB_ATOM_ITERM* sink) {
  // A negative index means the sink has no routed record, so it has no route source. Otherwise
  // parents are followed to the record with no parent, the net's source entry, whose output is
  // returned.
  int record = routing.get_sink_index(sink);
  if (record < 0) return nullptr;
  while (routing.get_record(record).parent >= 0) record = routing.get_record(record).parent;
  return routing.get_output_port_oterm(record);
}

}  // namespace

// One-shot: only the next implement sees the status, and it clears it.
void host_test::vcm_force_next_implement_status(int status) { g_forced_status = status; }

// Checks run in a fixed order and the first failure returns its status with one message: an
// unplaced connected atom, then a moved or copied I/O, the clock-delay setting, the timing nodes
// of atoms and then of dirty sinks, LAB legality, and the slot rules last. Only touched atoms and
// dirty sinks are looked at, and dead atoms are skipped.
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
  // A clock-delay setting the device does not have.
  for (CDB_ATOM_NODE* atom : b.touched)
    if (atom->is_alive() && atom->is_ff() && !pti_clock_setting_exists(cga_get_clock_delay_index(atom))) {
      messages.push_back(fmt::format("register '{}' has clock-delay setting 5, which needs a device with four "
                                     "register delay values",
                                     atom->get_name()));
      return VCM_STATUS_LAB_ILLEGAL;
    }
  // The LABs that gained or changed atoms, through the LAB legality rules.
  const DYGR_PLACE_INFO& place = *m_design.device()->get_die_info()->get_place_info();
  // The set checks each LAB once however many of its atoms changed, and in (x, y) order, so the
  // LAB reported is the failing one with the smallest x, then y. Sites with no LAB sub-location
  // add no LAB.
  std::set<std::pair<int, int>> labs;
  for (CDB_ATOM_NODE* atom : b.touched)
    if (atom->is_alive() && place.get_lab_sublocation(atom->get_location_index())) {
      const DYGR_PLACE_BLOCK* block = place.get_place_block(atom->get_location_index());
      labs.emplace(block->get_x(), block->get_y());
    }
  // The analyser's own marks: nodes it cannot update incrementally.
  if (TDB_NETLIST* tdb = tdc_get_accessories()->get_tdb_netlist()) {
    // A null node counts as not frozen, so an atom or connection without a timing node passes.
    auto frozen = [](TDB_NODE* node) { return node && !sta_slack_can_be_updated_incrementally(node); };
    for (CDB_ATOM_NODE* atom : b.touched)
      if (atom->is_alive())
        for (const CDB_ATOM_OTERM* oterm : atom->oterms())
          if (frozen(tdb->get_tdb_node_from_oterm(oterm))) {
            messages.push_back(fmt::format("atom '{}' is not timed incrementally", atom->get_name()));
            return VCM_STATUS_TIMING_NODE;
          }
    // A dirty sink fails on its own node or on its present flattened source's node; a sink on a
    // dead atom is skipped.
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
    LBLK_LAB lab;
    // The ALE status is returned when any ALE of the filled LAB is illegal, the LAB status
    // otherwise.
    if (lab_legal(x, y, lab)) continue;
    const bool ale = std::any_of(lab.begin_ales(), lab.end_ales(), [](const LBLK_ALE& a) { return !a.is_legal(); });
    messages.push_back(fmt::format("the LAB at ({}, {}) is not legal", x, y));
    return ale ? VCM_STATUS_ALE_ILLEGAL : VCM_STATUS_LAB_ILLEGAL;
  }
  return check_slots(messages);
}

namespace {

// Any reason not named here maps to VCM_STATUS_VIMO_UNREACHABLE.
int status_of(LCHIP_VIMO_REASON reason) {
  switch (reason) {
    case LCHIP_VIMO_LEGAL: return VCM_STATUS_SUCCESS;
    case LCHIP_VIMO_NON_GLOBAL_CLOCK: return VCM_STATUS_NON_GLOBAL_VIMO_CLOCK;
    case LCHIP_VIMO_UNROUTED_CLOCK: return VCM_STATUS_UNROUTED_CLOCK;
    case LCHIP_VIMO_CLOCK_OVERUSE: return VCM_STATUS_CLOCK_OVERUSE;
    default: return VCM_STATUS_VIMO_UNREACHABLE;
  }
}

}  // namespace

// The register is taken off and put back on the same gid with its present clock source (null
// without a clock input) and inversion, so clock edits of the batch reach the slot manager.
// implement calls this before check, so check_register sees the clock as it now is.
void VCM::refresh_slots() {
  for (CDB_ATOM_NODE* atom : m_pending.touched) {
    if (!atom->is_alive() || !on_slot(atom)) continue;
    const CDB_ATOM_ITERM* clock = atom->get_input_term_by_type(DB_CLOCK);
    m_vimo->unplace(atom->get_location_index());
    m_vimo->place(atom->get_location_index(), clock ? clock->get_source(CDB_TRAVERSE::FLATTEN) : nullptr,
                  clock && clock->is_inverted(), false);
  }
}

// Registers on slots: the slot rules, then every load the batch gave them
// or they took along must be reachable from the slot.
int VCM::check_slots(std::vector<std::string>& messages) const {
  // Records the message for the reason and returns its status, so each failure below ends the
  // check.
  auto fail = [&](const CDB_ATOM_NODE* reg, LCHIP_VIMO_REASON reason) {
    messages.push_back(fmt::format("register '{}' on an in-routing slot: {}", reg->get_name(),
                                   lchip_vimo_reason_text(reason)));
    return status_of(reason);
  };
  for (CDB_ATOM_NODE* atom : m_pending.touched) {
    if (!atom->is_alive() || !on_slot(atom)) continue;
    // A reason that converts to true is a failure; the register's own slot rules come before its
    // loads.
    if (const LCHIP_VIMO_REASON reason = m_vimo->check_register(atom)) return fail(atom, reason);
    // Every present load is checked, including ones the batch did not touch.
    for (const CDB_ATOM_OTERM* oterm : atom->oterms())
      for (const CDB_ATOM_ITERM* load : oterm->fanout(CDB_TRAVERSE::FLATTEN))
        if (const LCHIP_VIMO_REASON reason = m_vimo->check_load(atom, load)) return fail(atom, reason);
  }
  // Covers a load the batch attached to a slot register that the batch did not touch, which the
  // loop above never reaches.
  for (const CDB_ATOM_ITERM* sink : m_pending.dirty) {
    const CDB_ATOM_OTERM* source = sink->get_my_node()->is_alive() ? sink->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
    if (source && on_slot(source->get_my_node()))
      if (const LCHIP_VIMO_REASON reason = m_vimo->check_load(source->get_my_node(), sink))
        return fail(source->get_my_node(), reason);
  }
  return VCM_STATUS_SUCCESS;
}

// For each live touched register with a routed output entry, the wanted alias is its data input's
// sink index when on a slot, none otherwise. Each change is journaled in reverse. Example: a
// register moves onto a slot; its entry 17 had no alias and its data leaf is 42, so 17 gets alias
// 42 and the undo clears it. Leaving the slot, old is 42 and leaf is minus one, so the alias is
// cleared and the undo sets 42 back.
void VCM::update_slot_aliases(const BATCH& batch, ORVIK::JOURNAL& journal) {
  CDB_RE_ROUTING& routing = *m_design.routing();
  for (CDB_ATOM_NODE* atom : batch.touched) {
    if (!atom->is_alive() || !atom->is_ff()) continue;
    const CDB_ATOM_OTERM* out = atom->get_single_oterm();
    const int entry = out ? routing.get_source_index(out) : -1;
    if (entry < 0) continue;
    const CDB_ATOM_ITERM* d = on_slot(atom) ? atom->get_input_term_by_type(DB_DATA_IN) : nullptr;
    const int leaf = d ? routing.get_sink_index(d) : -1;
    // With no alias, old is minus one, which equals the leaf of a register off a slot, so nothing
    // is written.
    const int old = routing.is_alias(entry) ? routing.resolve_alias(entry) : -1;
    if (old == leaf) continue;
    if (leaf >= 0)
      routing.set_alias(entry, leaf);
    else
      routing.clear_alias(entry);
    journal.push_back([&routing, entry, old] {
      if (old >= 0)
        routing.set_alias(entry, old);
      else
        routing.clear_alias(entry);
    });
  }
}

// Decides which dirty sinks keep their routes, unroutes the others, hands whole nets to their new
// drivers, then routes what is left. The first failure returns its status with a message, leaving
// implement to replay the journal.
int VCM::route(BATCH& batch, VCM_IMPLEMENT_ARGS* args, VCM_RESULT& result, ORVIK::JOURNAL& journal) {
  const CDB_RE_ROUTING& routing = *m_design.routing();
  // The clock of a register on a slot goes through the slot manager.
  auto slot_clock = [&](const CDB_ATOM_ITERM* sink) {
    return sink->get_port_type() == DB_CLOCK && sink->get_my_node()->is_alive() && on_slot(sink->get_my_node());
  };
  std::vector<CDB_ATOM_ITERM*> sinks(batch.dirty.begin(), batch.dirty.end());
  // Sorting by route_sink_less makes the routing order independent of pointer order in the set.
  std::sort(sinks.begin(), sinks.end(), route_sink_less);
  batch.rerouted.clear();
  std::set<const CDB_ATOM_ITERM*> handed;
  // Fills `handed` with the loads of handovers that move as a whole.
  const auto handovers = whole_handovers(batch, handed);
  // A sink with its routed source back, neither end moved, keeps its route;
  // a load of a net handed over waits for its new driver to join the net.
  std::vector<CDB_ATOM_ITERM*> todo;
  for (CDB_ATOM_ITERM* sink : sinks) {
    const CDB_ATOM_OTERM* source = sink->get_my_node()->is_alive() ? sink->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
    // Kept: the present source is the one the route leaves from, the sink is not forced, and
    // neither end moved.
    const bool kept = source && routed_source(routing, sink) == source && !batch.forced.count(sink) &&
                      !batch.moved.count(sink->get_my_node()) && !batch.moved.count(source->get_my_node());
    if (kept) continue;
    // A handed load is counted as rerouted for re-timing but is not unrouted here; hand_over below
    // moves its route.
    if (handed.count(sink)) {
      batch.rerouted.push_back(sink);
      continue;
    }
    if (slot_clock(sink))
      m_vimo->unroute_clock(sink);
    else
      m_router->unroute(sink);
    batch.rerouted.push_back(sink);
    // A sink without a source (or on a dead atom) stays unrouted and is not routed again.
    if (source) todo.push_back(sink);
  }
  // The aliases are set before any routing, so routes out of a slot register start from its data
  // leaf as it now stands.
  update_slot_aliases(batch, journal);
  for (const auto& [old_source, new_source] : handovers) {
    std::vector<const CDB_ATOM_ITERM*> joined, left;
    // hand_over splits the old net's loads into those joined below the new driver's route and
    // those left to route afresh.
    m_router->hand_over(old_source, new_source, joined, left);
    for (const CDB_ATOM_ITERM* sink : left) todo.push_back(const_cast<CDB_ATOM_ITERM*>(sink));
    // A joined load outside its budget is routed afresh within it.
    for (const CDB_ATOM_ITERM* load : joined) {
      CDB_ATOM_ITERM* sink = const_cast<CDB_ATOM_ITERM*>(load);
      std::vector<ORVIK::DELAY_BUDGET> position_budget;
      // `budget` may point into `position_budget`, so that vector must live as long as the pointer
      // is used.
      const std::vector<ORVIK::DELAY_BUDGET>* budget = args ? budget_of(sink, args->budgets, position_budget) : nullptr;
      const ORVIK::DELAY_BUDGET achieved = m_router->path_delays(new_source, m_router->path_of(sink), sink);
      // A null or empty budget is no bound; only back(), the entry for the segment into the sink
      // itself, is compared.
      if (budget && !budget->empty() && !ORVIK::within(achieved, budget->back())) {
        m_router->unroute(sink);
        todo.push_back(sink);
        continue;
      }
      result.router->connections.push_back({sink, budget ? *budget : std::vector<ORVIK::DELAY_BUDGET>{}, achieved});
    }
  }
  // Data inputs of slot registers first, upstream first: the routes out of
  // a slot start where the route into it ends.
  auto order = [&](const CDB_ATOM_ITERM* sink) {
    const bool slot_data = sink->get_port_type() == DB_DATA_IN && on_slot(sink->get_my_node());
    return slot_data ? slot_position(sink->get_my_node()) : SIZE_MAX;
  };
  std::stable_sort(todo.begin(), todo.end(), [&](auto* a, auto* b) { return order(a) < order(b); });
  for (CDB_ATOM_ITERM* sink : todo) {
    // A slot clock is routed by the slot manager; a failure ends routing, and the caller undoes
    // what was already routed.
    if (slot_clock(sink)) {
      std::string why;
      if (m_vimo->route_clock(sink, why)) continue;
      result.messages.push_back(why);
      return VCM_STATUS_NO_ROUTE;
    }
    // A forced reroute of a sink on a dedicated path is refused rather than routed.
    if (batch.forced.count(sink) && sink->uses_dedicated_path()) {
      result.messages.push_back(fmt::format("{}: a dedicated connection is not rerouted", sink->get_my_node()->get_name()));
      return VCM_STATUS_UNSUPPORTED_ROUTE;
    }
    std::vector<ORVIK::DELAY_BUDGET> position_budget;
    const std::vector<ORVIK::DELAY_BUDGET>* budget = args ? budget_of(sink, args->budgets, position_budget) : nullptr;
    std::string why;
    ORVIK::DELAY_BUDGET achieved;
    const ORVIK::IR_STATUS status = m_router->route(sink, budget, why, achieved);
    if (status != ORVIK::IR_STATUS::ROUTED) {
      result.messages.push_back(why);
      // Any status other than ROUTED and NO_ROUTE is reported as an unsupported route.
      return status == ORVIK::IR_STATUS::NO_ROUTE ? VCM_STATUS_NO_ROUTE : VCM_STATUS_UNSUPPORTED_ROUTE;
    }
    result.router->connections.push_back({sink, budget ? *budget : std::vector<ORVIK::DELAY_BUDGET>{}, achieved});
  }
  // Run again because a data input unrouted at the first call has a sink index only once it is
  // routed.
  update_slot_aliases(batch, journal);
  return VCM_STATUS_SUCCESS;
}

// A handover counts as whole only when every routed load of the old net qualifies; the handovers
// of `loads` already claimed by an earlier handover in the same batch are refused.
std::vector<std::pair<const CDB_ATOM_OTERM*, const CDB_ATOM_OTERM*>> VCM::whole_handovers(
    const BATCH& batch, std::set<const CDB_ATOM_ITERM*>& loads) const {
  std::vector<std::pair<const CDB_ATOM_OTERM*, const CDB_ATOM_OTERM*>> whole;
  for (const auto& [old_source, new_source] : batch.handovers) {
    const CDB_ATOM_NODE* driver = new_source->get_my_node();
    // A dead or unplaced new driver is skipped; the old net's loads then take the ordinary path in
    // route.
    if (!driver->is_alive() || driver->get_location_index() == DEV_ILLEGAL_GLOBAL_ID) continue;
    const std::vector<const CDB_ATOM_ITERM*> routed = m_router->routed_loads(old_source);
    // An old net with no routed loads is not whole.
    const bool all = !routed.empty() && std::all_of(routed.begin(), routed.end(), [&](const CDB_ATOM_ITERM* sink) {
      CDB_ATOM_ITERM* load = const_cast<CDB_ATOM_ITERM*>(sink);
      // Each routed load must be alive, dirty, unforced, unmoved, not a global sink, not claimed
      // yet, and now driven by the new source.
      return sink && sink->get_my_node()->is_alive() && batch.dirty.count(load) && !batch.forced.count(load) &&
             !batch.moved.count(sink->get_my_node()) && !route_is_global_sink(sink) && !loads.count(sink) &&
             sink->get_source(CDB_TRAVERSE::FLATTEN) == new_source;
    });
    if (!all) continue;
    loads.insert(routed.begin(), routed.end());
    whole.emplace_back(old_source, new_source);
  }
  return whole;
}

// Counts slot registers up the data chain. For A to B to C, all on slots, with A fed from off a
// slot, C gives 2 and A gives 0. In a ring of A and B, starting at A, B counts once and reaching A
// again ends the walk with 1.
size_t VCM::slot_position(const CDB_ATOM_NODE* reg) const {
  auto data_source = [](const CDB_ATOM_NODE* atom) -> const CDB_ATOM_OTERM* {
    const CDB_ATOM_ITERM* d = atom->get_input_term_by_type(DB_DATA_IN);
    return d ? d->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
  };
  size_t position = 0;
  std::set<const CDB_ATOM_NODE*> seen{reg};  // a ring of slot registers ends the walk
  for (const CDB_ATOM_OTERM* up = data_source(reg);
       up && on_slot(up->get_my_node()) && seen.insert(up->get_my_node()).second; up = data_source(up->get_my_node()))
    ++position;
  return position;
}

// Looks up the sink's own entry first. For a slot register's data input with no entry, it searches
// outward through the slot registers fed by that data for a final sink whose list is long enough,
// and returns that sink's entry at the register's position.
const std::vector<ORVIK::DELAY_BUDGET>* VCM::budget_of(const CDB_ATOM_ITERM* sink, const VCM_BUDGET_TABLE& table,
                                                       std::vector<ORVIK::DELAY_BUDGET>& position_budget) const {
  auto it = table.find(const_cast<CDB_ATOM_ITERM*>(sink));
  if (it != table.end()) return &it->second;
  const CDB_ATOM_NODE* reg = sink->get_my_node();
  if (sink->get_port_type() != DB_DATA_IN || !on_slot(reg)) return nullptr;
  // The data input of a register on a slot: its segment's position on the
  // chains through it is the number of slot registers before it.
  const size_t position = slot_position(reg);
  // The first final sink behind it (through further slot registers) with a
  // budget at that position.
  std::vector<const CDB_ATOM_NODE*> regs{reg};
  // Indexed, because push_back may reallocate `regs` while the loop walks it.
  for (size_t k = 0; k < regs.size(); ++k)
    for (const CDB_ATOM_OTERM* oterm : regs[k]->oterms())
      for (CDB_ATOM_ITERM* load : oterm->fanout(CDB_TRAVERSE::FLATTEN)) {
        if (load->get_port_type() == DB_DATA_IN && on_slot(load->get_my_node())) {
          // Each slot register joins the walk once, so a ring of them ends the search.
          if (std::find(regs.begin(), regs.end(), load->get_my_node()) == regs.end()) regs.push_back(load->get_my_node());
          continue;
        }
        auto entry = table.find(load);
        // The list must have more entries than the position. Example: at position 1, a final sink
        // with {s0, s1, s2} yields s1 alone.
        if (entry == table.end() || entry->second.size() <= position) continue;
        // Copied into the caller's vector so the returned pointer stays valid after the table
        // lookup.
        position_budget = {entry->second[position]};
        return &position_budget;
      }
  return nullptr;
}

void VCM::retime(const BATCH& batch, ORVIK::JOURNAL& journal) {
  TDB_NETLIST* tdb = tdc_get_accessories()->get_tdb_netlist();
  if (!tdb) return;
  // An undo mark is opened only when the analysis is on this netlist. It holds the timing of the
  // checkpoint this batch started from: the number of checkpoints before the batch is pushed.
  if (sta_get_current_netlist() == tdb) {
    sta_open_undo_mark();
    m_timing_mark = m_checkpoints.size();
  }
  TDB_RE_HOP_MANAGER& hops = tdb->get_re_hop_manager();
  const int count = hops.get_num_hops();
  // The undo cuts the hops back to today's count, dropping those this re-time adds.
  journal.push_back([&hops, count] { hops.truncate(count); });
  // A source's root hop carries what leaving its site costs and is shared by
  // its sinks: a moved source rewrites it, so its delays are journaled.
  std::set<int> roots;
  // Each shared root hop is saved once per corner, however many rerouted sinks use it.
  for (CDB_ATOM_ITERM* sink : batch.rerouted) {
    const CDB_ATOM_OTERM* source = sink->get_my_node()->is_alive() ? sink->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
    const int root = source ? hops.get_re_hop_for_oterm(source) : TDB_RE_HOP_MANAGER::INVALID_ID;
    if (root == TDB_RE_HOP_MANAGER::INVALID_ID || !roots.insert(root).second) continue;
    for (const auto& [model, corner] : tdb->get_corner_manager().models_and_corners()) {
      TDB_RE_HOP_DELAYS& delays = tdb->get_re_hop_delays(corner);
      // The delays are captured now, before re-timing can rewrite them.
      journal.push_back([&delays, root, kept = delays.get_re_hop(root)] { delays.set_re_hop(root, kept); });
    }
  }
  for (CDB_ATOM_ITERM* sink : batch.rerouted) {
    const int old = hops.get_re_hop_for_iterm(sink);
    // The undo restores the sink's old hop only when it had one.
    journal.push_back([&hops, sink, old] {
      if (old != TDB_RE_HOP_MANAGER::INVALID_ID) hops.set_re_hop_for_iterm(sink, old);
    });
    hops.erase_re_hop_for_iterm(sink);
    const CDB_ATOM_OTERM* source = sink->get_my_node()->is_alive() ? sink->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
    // Timing is installed only for a sink that has a source and is now routed.
    if (source && m_design.routing()->get_sink_index(sink) >= 0)
      route_install_sink_timing(*tdb, *m_design.device(), source, m_router->path_of(sink), sink);
  }
  // Deleted atoms are moved back in the LAB manager too, but are passed to the timing refresh as
  // removed.
  std::set<CDB_ATOM_NODE*> atoms = batch.touched;
  atoms.insert(batch.deleted.begin(), batch.deleted.end());
  follow_lab_manager(atoms);
  refresh_timing(batch.touched, batch.deleted, batch.rerouted);
}

void VCM::follow_lab_manager(const std::set<CDB_ATOM_NODE*>& atoms) {
  fstep_follow_gids(m_design, std::vector<CDB_ATOM_NODE*>(atoms.begin(), atoms.end()));
}

void VCM::refresh_timing(const std::set<CDB_ATOM_NODE*>& atoms, const std::set<CDB_ATOM_NODE*>& removed,
                         const std::vector<CDB_ATOM_ITERM*>& rerouted, bool to_mark) {
  TDB_NETLIST* tdb = tdc_get_accessories()->get_tdb_netlist();
  if (!tdb) return;
  TDC_BUILDER builder(*tdb, m_design.device()->get_family());
  // Dead atoms in `atoms` are removed as well. The live ones are sorted by id so that the refresh
  // order does not depend on pointer order.
  for (CDB_ATOM_NODE* atom : removed) builder.remove_atom(atom->get_id());
  std::vector<CDB_ATOM_NODE*> alive;
  for (CDB_ATOM_NODE* atom : atoms) {
    if (atom->is_alive())
      alive.push_back(atom);
    else
      builder.remove_atom(atom->get_id());
  }
  std::sort(alive.begin(), alive.end(), [](auto* a, auto* b) { return a->get_id() < b->get_id(); });
  // A register the batch touched counts as changed, as a rebuilt one does.
  for (CDB_ATOM_NODE* atom : builder.refresh_atoms(alive, rerouted)) {
    const TDB_NETLIST_CELL* cell = tdb->get_cell_from_atom_id(static_cast<int>(atom->get_id()));
    // Only registers whose cell has keeper ids are noted as edited.
    if (atom->is_ff() && !cell->keeper_ids().empty()) sta_incr_note_edited_atom(static_cast<int>(atom->get_id()), atom);
  }
  // The timing update runs only while the analysis is on this netlist.
  if (sta_get_current_netlist() != tdb) return;
  if (to_mark)
    sta_update_timing_to_mark();
  else
    sta_increm_update_timing();
}

// The mark is forgotten here, but the analysis's mark is closed only when it is on this netlist.
void VCM::close_timing_mark() {
  m_timing_mark.reset();
  TDB_NETLIST* tdb = tdc_get_accessories()->get_tdb_netlist();
  if (tdb && sta_get_current_netlist() == tdb) sta_close_undo_mark();
}

// Places copies, syncs slots, checks, then routes into a local journal. On success it re-times and
// the batch becomes the next checkpoint; on failure routing is rolled back and the edits stay
// pending.
VCM_RESULT VCM::implement(VCM_IMPLEMENT_ARGS* args) {
  VCM_RESULT result;
  result.router = std::make_unique<ORVIK::IR_RESULT>();
  if (g_forced_status >= 0) {
    result.status = static_cast<uint8_t>(g_forced_status);
    g_forced_status = -1;
    log(fmt::format("implement {} (forced)", int(result.status)));
    return result;
  }
  // Copies are placed first so that check and routing see their sites; refresh_slots runs even
  // when placing failed.
  result.status = static_cast<uint8_t>(place_in_routing_copies(result.messages));
  refresh_slots();
  if (result.status == VCM_STATUS_SUCCESS) result.status = static_cast<uint8_t>(check(result.messages));
  if (result.status == VCM_STATUS_SUCCESS) {
    ORVIK::JOURNAL journal;
    // Both managers journal into the local journal, so a failed route can be replayed backwards.
    // Afterwards the slot manager journals into the pending batch again, for later edits.
    m_router->set_journal(&journal);
    m_vimo->set_journal(&journal);
    result.status = static_cast<uint8_t>(route(m_pending, args, result, journal));
    m_router->set_journal(nullptr);
    m_vimo->set_journal(&m_pending.undo);
    if (result.status != VCM_STATUS_SUCCESS) {
      // Nothing of routing or timing changes; the edits stay pending.
      for (auto it = journal.rbegin(); it != journal.rend(); ++it) (*it)();
      result.router->connections.clear();
    } else {
      // The re-time steps go to the same journal, then the whole journal is appended after the
      // edit steps, so an undo unwinds timing and routing before the edits.
      retime(m_pending, journal);
      for (auto& step : journal) m_pending.undo.push_back(std::move(step));
      for (CDB_ATOM_NODE* atom : m_pending.deleted) result.deleted_atoms.push_back(atom->get_id());
      // A copy created and deleted within the batch is not reported.
      for (CDB_ATOM_NODE* atom : m_pending.created)
        if (atom->is_alive()) result.created_atoms.push_back(atom->get_id());
      result.rerouted = m_pending.rerouted;
      // The checkpoint id grows by one, from 0 to 1 on the first success.
      m_checkpoints.push_back(std::move(m_pending));
      m_pending = BATCH{};
    }
  }
  log(fmt::format("implement {}", int(result.status)));
  return result;
}

void VCM::undo_batch(BATCH& batch, VCM_RESTORE_RESULT* result, bool to_mark) {
  // With no journal set, undo steps that go through the slot manager record nothing new.
  m_vimo->set_journal(nullptr);
  for (auto it = batch.undo.rbegin(); it != batch.undo.rend(); ++it) (*it)();
  m_vimo->set_journal(&m_pending.undo);
  if (result) {
    for (CDB_ATOM_NODE* atom : batch.deleted) result->revived_atoms.push_back(atom->get_id());
    for (CDB_ATOM_NODE* atom : batch.created) result->removed_atoms.push_back(atom->get_id());
  }
  std::set<CDB_ATOM_NODE*> atoms = batch.touched;
  atoms.insert(batch.deleted.begin(), batch.deleted.end());
  follow_lab_manager(atoms);
  // Deleted atoms that came back are refreshed, and created ones now dead are dropped through the
  // liveness test inside refresh_timing.
  refresh_timing(atoms, {}, batch.rerouted, to_mark);
  batch = BATCH{};
}

VCM_RESTORE_RESULT VCM::restore_checkpoint(uint64_t id) {
  VCM_RESTORE_RESULT result;
  log(fmt::format("restore_checkpoint {}", id));
  // An id never handed out is the caller's error: nothing may change, least
  // of all the pending edits, which the caller believes gone.
  MSG_ASSERT(id <= m_checkpoints.size(), "VCM");
  // The mark can be used only when it holds the timing of the checkpoint being restored.
  const bool marked = m_timing_mark == id;
  // Any other mark is closed, as the restore does not end on its state.
  if (!marked) close_timing_mark();
  m_timing_mark.reset();
  // Only the last undo's update goes back to the mark.
  undo_batch(m_pending, &result, marked && m_checkpoints.size() == id);
  while (m_checkpoints.size() > id) {
    undo_batch(m_checkpoints.back(), &result, marked && m_checkpoints.size() == id + 1);
    m_checkpoints.pop_back();
  }
  return result;
}

// The checkpoints are dropped without undoing them; the pending edits stay. The mark is closed
// because ids start again from 0.
void VCM::clear_checkpoint_data() {
  log("clear_checkpoint_data");
  m_checkpoints.clear();
  close_timing_mark();
}
