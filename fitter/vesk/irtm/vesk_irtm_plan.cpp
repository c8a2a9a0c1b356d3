// The plan builder of the in-routing retimer: one move record per tried
// object, the rules by which registers at the ends of a move are absorbed
// into it, the pin reroute, and the batch of a blocking neighbour.
#include <algorithm>
#include <boost/range/size.hpp>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "dev/dygr_lab_layout.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "irtm/vesk_irtm_engine.h"
#include "irtm/vesk_irtm_log.h"
#include "irtm/vesk_irtm_plan.h"
#include "irtm/vesk_irtm_repairs.h"
#include "irtm/vesk_irtm_util.h"
#include "place/place_db.h"
#include "timing/vesk_tdb_api.h"
#include "zsym/zsym.h"

namespace {

// Wraps a possibly null input term in a logical port. A null term gives the default port, so a
// failure record can always be given a port.
CDB_ATOM_LOGICAL_PORT port_of(const CDB_ATOM_ITERM* iterm) {
  return iterm ? CDB_ATOM_LOGICAL_PORT(iterm) : CDB_ATOM_LOGICAL_PORT();
}

// The atom behind the first connected input of `atom` that is not its carry-in.
CDB_ATOM_NODE* first_input_driver(const CDB_ATOM_NODE* atom) {
  // Inputs are checked in their stored order and the first one with a driver wins. The carry-in is
  // skipped, so the result is the driver of a data or control input rather than the previous adder
  // cell. The result is null when no other input is connected.
  for (const CDB_ATOM_ITERM* iterm : atom->iterms())
    if (const CDB_ATOM_OTERM* source = iterm->get_source(); source && iterm->get_port_type() != DB_CARRY_IN)
      return source->get_my_node();
  return nullptr;
}

// The atom of the first load of the output of `type`, when it has loads.
CDB_ATOM_NODE* first_load(const CDB_ATOM_NODE* atom, int type) {
  // Only the first load is taken. A missing output, or one with no fanout, gives null.
  const CDB_ATOM_OTERM* out = atom->get_output_term_by_type(type);
  return out && out->has_fanout() ? out->get_first_fanout()->get_my_node() : nullptr;
}

}  // namespace

// Builds the chain in two passes. The first walks up through carry-in sources and pushes each
// upstream adder to the front; the second appends `lut` and walks down through carry-out loads.
// Going up, each link must be a carry-out with exactly one local fanout into an adder LUT. Going
// down, more than one local fanout, or a load that is not an adder carry-in, fails. On false the
// list may hold a partial chain. Example: with A->B->C and `lut` B, the list goes [A], then [A,B],
// then [A,B,C].
bool vesk_irtm_collect_carry_chain(CDB_ATOM_NODE* lut, std::list<CDB_ATOM_NODE*>& chain) {
  chain.clear();
  const IRTM_UTIL* u = util();
  if (!u->is_adder_lut(lut)) return false;
  for (CDB_ATOM_NODE* cell = lut;;) {
    const CDB_ATOM_ITERM* carry_in = cell->get_input_term_by_type(DB_CARRY_IN);
    const CDB_ATOM_OTERM* source = carry_in ? carry_in->get_source() : nullptr;
    if (!source) break;
    CDB_ATOM_NODE* up = source->get_my_node();
    if (source->get_number_of_local_fanouts() != 1 || !u->is_adder_lut(up) || source->get_port_type() != DB_CARRY_OUT)
      return false;
    chain.push_front(up);
    cell = up;
  }
  chain.push_back(lut);
  for (CDB_ATOM_NODE* cell = lut;;) {
    const CDB_ATOM_OTERM* carry_out = cell->get_output_term_by_type(DB_CARRY_OUT);
    if (!carry_out || !carry_out->has_fanout()) break;
    if (carry_out->get_number_of_local_fanouts() > 1) return false;
    const CDB_ATOM_ITERM* next = carry_out->get_first_fanout();
    if (next->get_port_type() != DB_CARRY_IN || !u->is_adder_lut(next->get_my_node())) return false;
    cell = next->get_my_node();
    chain.push_back(cell);
  }
  return true;
}

// A linear search keeps entries in order of first appearance.
void irtm_add_location(std::vector<unsigned>& list, unsigned gid) {
  if (std::find(list.begin(), list.end(), gid) == list.end()) list.push_back(gid);
}

CDB_ATOM_NODE* IRTM_ENGINE::atom_at(unsigned gid) { return PLACE_DB::get()->get_atom(gid); }

// Gives null for a null term or for a term with no source under `traversal`.
CDB_ATOM_NODE* IRTM_ENGINE::driver_atom(const CDB_ATOM_ITERM* iterm, int traversal) {
  const CDB_ATOM_OTERM* source = iterm ? iterm->get_source(traversal) : nullptr;
  return source ? source->get_my_node() : nullptr;
}

// Every call pushes a new move record holding the current change checkpoint, and the record stays
// on the stack whether or not planning succeeds. No timing changes may be pending at that point. A
// pin only plans a wire-LUT insertion or a reroute, chosen by its requested kind; any other kind
// fails without setting the record's kind. A register that cannot be retimed gets every kind
// marked tried, so no move kind is tried for it again.
bool IRTM_ENGINE::build_move(IRTM_OBJ* obj) {
  VESK_ASSERT(!m_tdb_api->has_vcm_pending_changes());
  m_move_stack.emplace_back(m_amu->get_vcm_checkpoint());
  IRTM_MOVE& plan = top();
  clear_re_tree();
  if (obj->m_type == IRTM_OBJ::PIN) {
    IRTM_PIN* pin = static_cast<IRTM_PIN*>(obj);
    if (pin->m_port.is_null() || pin->m_port.get_port().get_namespace() != ZSYM::INPUT_PORT_NAMESPACE)
      MSG_INTERNAL_ERROR::report("m_type == FF", "VESK", __FILE__, __LINE__);
    if (pin->m_kind == IRTM_WIRELUT) {
      plan.m_kind = IRTM_WIRELUT;
      return insert_pin_lut(pin, plan, false);
    }
    if (pin->m_kind != IRTM_REROUTE) return false;
    plan.m_kind = IRTM_REROUTE;
    return plan_pin_reroute(pin, plan);
  }
  IRTM_FF* ff = static_cast<IRTM_FF*>(obj);
  if (!util()->is_retimable_ff(ff->get_atom(), true)) {
    ff->m_tried_mask = IRTM_ALL_KINDS_MASK;
    return false;
  }
  // A hold repair uses its requested direction directly and skips the opposite-move check in
  // plan_direction. Otherwise the worse side picks the direction, and equal sides (0) give no
  // move.
  if (ff->is_hold_repair()) {
    if (ff->m_kind != IRTM_FORWARD && ff->m_kind != IRTM_BACKWARD) VESK_ASSERT(0);
    const bool ok = ff->m_kind == IRTM_BACKWARD ? plan_backward(ff, plan) : plan_forward(ff, plan);
    plan.m_kind = ff->m_kind;
    return ok;
  }
  const int side = ff->worse_side();
  return side != 0 && plan_direction(ff, side);
}

// The record's kind is set only after the planner runs. The opposite-move rejections return before
// that point, so they leave the kind unset.
bool IRTM_ENGINE::plan_direction(IRTM_FF* ff, int kind) {
  IRTM_MOVE& plan = top();
  if (kind != IRTM_FORWARD && kind != IRTM_BACKWARD) VESK_ASSERT(0);
  // A register is never moved straight back the way it came.
  if (kind == IRTM_BACKWARD && ff->m_last_move_kind == IRTM_FORWARD) {
    const CDB_ATOM_ITERM* data = ff->get_data_iterm(false);
    plan.fail(IRTM_OPPOSITE_MOVE, port_of(data));
    return false;
  }
  if (kind == IRTM_FORWARD && ff->m_last_move_kind == IRTM_BACKWARD) {
    const CDB_ATOM_OTERM* q = ff->get_atom()->get_output_term_by_type(DB_REG_OUT);
    plan.fail(IRTM_OPPOSITE_MOVE, q && q->has_fanout() ? CDB_ATOM_LOGICAL_PORT(q) : CDB_ATOM_LOGICAL_PORT());
    return false;
  }
  const bool ok = kind == IRTM_BACKWARD ? plan_backward(ff, plan) : plan_forward(ff, plan);
  plan.m_kind = kind;
  return ok;
}

// The WNS map is fetched once, and the budget callback captures a copy of it, so every budget
// query uses the same snapshot. If budgets for the pin's input cannot be computed, nothing is
// changed. Otherwise the pin is recorded as changed and its routing is redone.
bool IRTM_ENGINE::plan_pin_reroute(IRTM_PIN* pin, IRTM_MOVE& plan) {
  VESK_WNS_MAP map;
  m_tdb_api->get_wns_map(map);
  VESK_TDB_API* api = m_tdb_api;
  auto budget = [api, map](CDB_ATOM_ITERM* iterm, ORVIK::DELAY_BUDGET& b) {
    return irtm_hold_delay_budget(api, map, iterm, b);
  };
  CDB_ATOM_ITERM* iterm = VESK_DESIGN::Get()->get_iterm_of_logical_port(pin->m_port);
  if (!iterm) return false;
  if (!m_tdb_api->compute_delay_budgets(iterm, 10, m_domain.m_implement_args.budgets, budget, true)) return false;
  plan.m_changed_pins.push_back(pin->m_port);
  m_amu->reroute_iterm(iterm, 0, nullptr);
  return true;
}

// A load is accepted only when it is a register's data input, counting an unconnected data input.
// The moving register itself passes and nothing is recorded for it. Any other register must be
// compatible (LAB controls may differ, none may be bypassed), must have no LAB controls when
// `no_lab_controls` is set, and must be retimable. Its location is then added once to the bypassed
// list. Each failure records its reason with the load's port.
bool IRTM_ENGINE::absorb_sink_ff(IRTM_FF* ff, CDB_ATOM_ITERM* sink, IRTM_MOVE& plan, bool no_lab_controls) {
  IRTM_FF* ff2 = get_or_create_ff(sink->get_my_node());
  if (!ff2 || sink != ff2->get_data_iterm(true)) {
    plan.fail(IRTM_NO_REGISTER, port_of(sink));
    return false;
  }
  if (ff2 == ff) return true;
  if (!ff->is_compatible(ff2, false, true)) {
    plan.fail(IRTM_INCOMPATIBLE_REGISTER, port_of(sink));
    return false;
  }
  if (no_lab_controls && ff2->has_lab_controls()) {
    plan.fail(IRTM_SECSIG_UNSUPPORTED, port_of(sink));
    return false;
  }
  if (!util()->is_retimable_ff(ff2->get_atom(), true)) {
    plan.fail(IRTM_DONT_TOUCH, port_of(sink));
    return false;
  }
  irtm_add_location(plan.m_bypassed_ffs, ff2->get_atom()->get_location_index());
  return true;
}

// all_of stops at the first load that fails, so only that load's reason is recorded. Locations
// added for earlier loads stay in the bypassed list.
bool IRTM_ENGINE::absorb_fanout(IRTM_FF* ff, CDB_ATOM_OTERM* oterm, IRTM_MOVE& plan, bool no_lab_controls) {
  std::vector<CDB_ATOM_ITERM*> loads;
  for (CDB_ATOM_ITERM* load : oterm->fanout()) loads.push_back(load);
  return std::all_of(loads.begin(), loads.end(),
                     [&](CDB_ATOM_ITERM* load) { return absorb_sink_ff(ff, load, plan, no_lab_controls); });
}

// Leaves already flagged as feeding a retiming register are skipped. Every other leaf must be
// absorbable, with LAB controls not allowed. Every collected leaf is expected to have an entry in
// m_iterm_map.
bool IRTM_ENGINE::absorb_subtree(IRTM_FF* ff, RE_NON_TERMINAL* node, IRTM_MOVE& plan) {
  VESK_ASSERT(node->is_slot() || node->is_src());
  std::vector<CDB_ATOM_ITERM*> sinks;
  vesk_irtm_collect_leaves(node, sinks);
  for (CDB_ATOM_ITERM* sink : sinks) {
    RE_NODE* leaf = m_iterm_map.find(sink)->second;
    if (leaf->cast_to_leaf()->feeds_retiming_ff()) continue;
    if (!absorb_sink_ff(ff, sink, plan, true)) return false;
  }
  return true;
}

// `marked` receives only the leaves this call newly flagged; a leaf that was already flagged is
// not added again. The result is false when the term has no leaf.
bool IRTM_ENGINE::mark_leaf(CDB_ATOM_ITERM* iterm, std::vector<RE_LEAF*>& marked) {
  auto it = m_iterm_map.find(iterm);
  if (it == m_iterm_map.end()) return false;
  RE_LEAF* leaf = it->second->cast_to_leaf();
  if (!leaf->feeds_retiming_ff()) {
    leaf->set_feeds_retiming_ff();
    marked.push_back(leaf);
  }
  return true;
}

// Checks the clear input, then the enable input, skipping any that is unconnected. It fails at the
// first connected one without a leaf, and marks made before that stay in place.
bool IRTM_ENGINE::mark_lab_control_leaves(IRTM_FF* ff, std::vector<RE_LEAF*>& marked) {
  for (const int type : {DB_SCLR, DB_ENA})
    if (CDB_ATOM_ITERM* iterm = ff->get_atom()->get_input_term_by_type(type);
        iterm && iterm->is_connected(false) && !mark_leaf(iterm, marked))
      return false;
  return true;
}

// Finds the register's LAB sublocation from its z coordinate and takes the FF sublocations sharing
// the same index and half, which are asserted to be two. The first site not holding this register
// decides the result: that site's register object, or null if the site is empty.
IRTM_FF* IRTM_ENGINE::get_alm_partner(IRTM_FF* ff) {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  const CDB_ATOM_NODE* atom = ff->get_atom();
  const VESK_LOCATION loc = vesk_gid_to_location(*design->m_place_info, design->m_route_info, atom->get_location_index());
  LAB::LAB_SUBLOCATION_INFO ff_subloc{};
  if (!m_amu->find_lab_sublocation(loc.z, ff_subloc)) VESK_ASSERT(0);
  VESK_ASSERT(ff_subloc.type == DYGR_LAB_SLOT_FF);
  const VESK_AMU::SUBLOCATION_RANGE range = m_amu->lab_z_range(ff_subloc.index, ff_subloc.half, DYGR_LAB_SLOT_FF);
  VESK_ASSERT(boost::size(range) == 2);
  for (const LAB::LAB_SUBLOCATION_INFO& sub : range) {
    CDB_ATOM_NODE* other = atom_at(m_amu->sublocation_gid(loc.x, loc.y, sub));
    if (other == atom) continue;
    return other ? get_or_create_ff(other) : nullptr;
  }
  return nullptr;
}

// Adds at most one object per call. This happens only when the top move has a kind, the domain is
// critical, the batch is below its maximum size, and the object at `index` is a register. After a
// no-slot failure, the atom at the failing port is batched: the load's atom for a forward move, or
// the driver's atom for a backward one. After a missing-register failure, an atom further along is
// looked for.
bool IRTM_ENGINE::extend_batch(int index, std::vector<IRTM_OBJ*>& batch) {
  if (rtm_stack_empty() || top().m_kind == IRTM_NONE || !m_domain.m_critical ||
      static_cast<int>(batch.size()) >= m_domain.m_max_batch_size || batch[size_t(index)]->m_type != IRTM_OBJ::FF)
    return false;
  const IRTM_MOVE& plan = top();
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  const IRTM_UTIL* u = util();
  if (plan.m_fail_reason == IRTM_NO_SLOT) {
    if (plan.m_kind == IRTM_FORWARD)
      if (const CDB_ATOM_ITERM* iterm = design->get_iterm_of_logical_port(plan.m_fail_port))
        return add_to_batch(iterm->get_my_node(), batch);
    if (plan.m_kind == IRTM_BACKWARD)
      if (const CDB_ATOM_OTERM* oterm = design->get_oterm_of_logical_port(plan.m_fail_port))
        return add_to_batch(oterm->get_my_node(), batch);
    return false;
  }
  if (plan.m_fail_reason != IRTM_NO_REGISTER) return false;
  const CDB_ATOM_ITERM* iterm = design->get_iterm_of_logical_port(plan.m_fail_port);
  if (!iterm) return false;
  CDB_ATOM_NODE* next = nullptr;
  // Forward: when the load's local driver is a plain or adder LUT, the driver of that LUT's first
  // non-carry input is tried. Backward: a LUT sink leads to the first load of its comb or sum
  // output, and a retimable register sink is taken itself.
  if (plan.m_kind == IRTM_FORWARD) {
    // A register behind the logic that blocks the move goes first.
    CDB_ATOM_NODE* driver = driver_atom(iterm, CDB_TRAVERSE::LOCAL);
    if (driver && (u->is_plain_lut(driver) || u->is_adder_lut(driver))) next = first_input_driver(driver);
  } else if (plan.m_kind == IRTM_BACKWARD) {
    CDB_ATOM_NODE* sink = iterm->get_my_node();
    if (u->is_plain_lut(sink))
      next = first_load(sink, DB_COMB_OUT);
    else if (u->is_adder_lut(sink))
      next = first_load(sink, DB_SUM_OUT);
    else if (u->is_retimable_ff(sink, true))
      next = sink;
  }
  return next && add_to_batch(next, batch);
}

// The atom is queued with its worse side as its kind. A kind already tried is refused. The
// scheduled bit records the kind, and kind 0 sets no bit. Clearing the repair flag makes
// build_move plan it by its worse side rather than as a hold repair.
bool IRTM_ENGINE::add_to_batch(CDB_ATOM_NODE* atom, std::vector<IRTM_OBJ*>& batch) {
  IRTM_FF* ff = get_or_create_ff(atom);
  if (!ff || ff->is_bypassed()) return false;
  const int kind = ff->worse_side();
  if (ff->was_tried(kind)) return false;
  ff->m_kind = kind;
  ff->m_repair = false;
  if (kind != IRTM_NONE) ff->m_scheduled_mask |= 1 << kind;
  batch.push_back(ff);
  irtm_print("    Batched moves, queue_size = %zu", batch.size());
  return true;
}
