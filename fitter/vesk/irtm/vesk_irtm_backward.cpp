// Backward moves: a register leaves the end of a net and the net's other end
// takes the cycle: a slot above the data input, the inputs of the LUT or
// carry chain that drives it, or a bypassed register driving it. Sinks that
// would see one register too many are absorbed, registers behind a crossed
// LUT move along, and registers sharing the LAB-wide controls follow or
// block. Every sink that needs a new register is marked; then one slot is
// chosen per group of marked sinks.
#include <boost/range/size.hpp>
#include <list>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cut/cut_atom_util.h"
#include "dev/dygr_lab_layout.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "irtm/vesk_irtm_engine.h"
#include "irtm/vesk_irtm_init_state.h"
#include "irtm/vesk_irtm_log.h"
#include "irtm/vesk_irtm_plan.h"
#include "irtm/vesk_irtm_util.h"
#include "util/vesk_message.h"

namespace {
// The control input types that build_lab_control_group adds to the net trees and checks for the
// same driver on every register of a group.
constexpr int LAB_CONTROLS[] = {DB_SCLR, DB_ENA};

// Null both for a missing input and for one that is present but unconnected, so callers skip
// unused controls with one test.
CDB_ATOM_ITERM* connected_input(const CDB_ATOM_NODE* atom, int type) {
  CDB_ATOM_ITERM* iterm = atom->get_input_term_by_type(type);
  return iterm && iterm->is_connected(false) ? iterm : nullptr;
}
}  // namespace

// Refuses a register whose Q has no fanout, or that has no data input, no connected clock or is
// already bypassed. Then it picks a plan by what holds the data input's leaf: a slot, or a source
// node driven by a plain LUT, an adder LUT or a register. It then places the new registers, checks
// don't-touch LABs and the initial state, and creates the atoms. Any false leaves the move
// unplanned.
bool IRTM_ENGINE::plan_backward(IRTM_FF* ff, IRTM_MOVE& plan) {
  CDB_ATOM_NODE* atom = ff->get_atom();
  const CDB_ATOM_OTERM* q = atom->get_output_term_by_type(DB_REG_OUT);
  CDB_ATOM_ITERM* data = ff->get_data_iterm(false);
  if (!q || !q->has_fanout() || !data || !connected_input(atom, DB_CLOCK) || ff->is_bypassed()) return false;
  plan.clear();
  clear_re_tree();
  plan.m_kind = IRTM_BACKWARD;
  std::vector<RE_LEAF*> marked;
  const RE_LEAF* leaf = get_leaf(data);
  if (!leaf) {
    irtm_print("    Failed: the data input %s has no routed sink", IRTM_UTIL::iterm_text(data, true).c_str());
    return false;
  }
  RE_NON_TERMINAL* parent = leaf->get_parent();
  const IRTM_UTIL* u = util();
  bool planned = false;
  if (parent->is_slot()) {
    planned = plan_backward_into_slot(ff, plan, marked);
  } else if (parent->is_src()) {
    CDB_ATOM_OTERM* driver = parent->get_oterm();
    CDB_ATOM_NODE* source = driver->get_my_node();
    if (u->is_plain_lut(source)) {
      planned = plan_backward_plain_lut(ff, plan, marked);
    } else if (u->is_adder_lut(source)) {
      planned = plan_backward_adder_chain(ff, plan, marked);
    } else if (source->is_ff()) {
      // A bypassed register driving it takes its place.
      IRTM_FF* ff2 = get_or_create_ff(source);
      // ff is bypassed and the bypassed driver is enabled, so the cycle passes from ff to the
      // driver with no new slot. Before that, the driver's other fanout is absorbed.
      if (ff2 && ff2->is_bypassed() && ff->is_compatible(ff2, false, false) && absorb_fanout(ff, driver, plan, true)) {
        irtm_add_location(plan.m_bypassed_ffs, atom->get_location_index());
        irtm_add_location(plan.m_enabled_ffs, source->get_location_index());
        planned = true;
      } else {
        // A driving register that is not bypassed, or that cannot take ff's place, falls to the
        // feedback case.
        planned = plan_backward_qfbk(ff, plan, marked);
      }
    }
  } else {
    // A data leaf's parent is only ever a slot or a source node.
    VESK_ASSERT(0);
  }
  // Placement runs first because it adds the chosen slots and enabled registers to the plan, and
  // the don't-touch and initial-state checks then see them.
  if (!planned || !place_backward_regs(ff, marked, plan) || move_touches_dont_touch_lab(plan) ||
      !m_initial_state->preserve_initial_state(plan, true))
    return false;
  // Crossed LUTs are recorded as hints only for a plan that passed every check.
  m_hints.record_luts_crossed(plan.m_luts, false);
  return create_vimo_atoms(ff, plan);
}

// The register moves into the slot above its data input. Other sinks under that slot would now see
// the register too. Non-LUT sinks are passed over here. At most one distinct plain LUT among them
// is allowed, and it is retimed backward as well. A LUT with several inputs under the slot counts
// once.
bool IRTM_ENGINE::plan_backward_into_slot(IRTM_FF* ff, IRTM_MOVE& plan, std::vector<RE_LEAF*>& marked) {
  CDB_ATOM_ITERM* data = ff->get_data_iterm(false);
  const RE_NON_TERMINAL* slot = m_iterm_map.find(data)->second->get_parent();
  mark_leaf(data, marked);
  std::vector<CDB_ATOM_ITERM*> sinks;
  vesk_irtm_collect_leaves(slot, sinks);
  CDB_ATOM_NODE* lut = nullptr;
  for (const CDB_ATOM_ITERM* sink : sinks) {
    CDB_ATOM_NODE* atom = sink->get_my_node();
    if (sink == data || !util()->is_plain_lut(atom)) continue;
    if (lut && lut != atom) return false;
    lut = atom;
  }
  if (lut) {
    plan.m_luts.push_back(lut);
    if (!retime_lut_backward(ff, lut, plan, marked)) return false;
  }
  // The register's LAB-control group may follow into slots only when no LUT was crossed.
  if (!plan_lab_control_group(ff, lut == nullptr, plan, marked)) return false;
  irtm_add_location(plan.m_bypassed_ffs, ff->get_atom()->get_location_index());
  return true;
}

// The register crosses the LUT that drives it. The LUT's other output sinks are absorbed. Then
// each driven LUT input gets its net tree built and its leaf marked, so every input of the LUT
// receives a new register.
bool IRTM_ENGINE::plan_backward_plain_lut(IRTM_FF* ff, IRTM_MOVE& plan, std::vector<RE_LEAF*>& marked) {
  CDB_ATOM_ITERM* data = ff->get_data_iterm(false);
  RE_NON_TERMINAL* src = m_iterm_map.find(data)->second->get_parent();
  CDB_ATOM_NODE* lut = src->get_oterm()->get_my_node();
  plan.m_luts.push_back(lut);
  // Sinks of the LUT's output besides ff would see one register too many once its inputs are
  // registered. absorb_subtree handles them or refuses.
  if (!absorb_subtree(ff, src, plan)) return false;
  std::vector<CDB_ATOM_ITERM*> inputs;
  for (CDB_ATOM_ITERM* iterm : lut->iterms()) {
    CDB_ATOM_OTERM* driver = iterm->get_source();
    if (!driver) continue;
    build_net_tree(driver);
    mark_leaf(iterm, marked);
    inputs.push_back(iterm);
  }
  // A second LUT on the nets of those inputs would see them one cycle late.
  CDB_ATOM_NODE* second = nullptr;
  for (CDB_ATOM_ITERM* input : inputs) {
    const RE_NON_TERMINAL* parent = m_iterm_map.find(input)->second->get_parent();
    VESK_ASSERT(parent->is_slot() || parent->is_src());
    std::vector<CDB_ATOM_ITERM*> sinks;
    vesk_irtm_collect_leaves(parent, sinks);
    for (const CDB_ATOM_ITERM* sink : sinks) {
      CDB_ATOM_NODE* atom = sink->get_my_node();
      // Two inputs of the LUT on one net do not make it its own second LUT.
      if (sink == input || atom == lut || !util()->is_plain_lut(atom)) continue;
      if (second && second != atom) return false;
      second = atom;
    }
  }
  // The second LUT is retimed before it is appended, so m_luts holds the driven LUT first.
  if (second) {
    if (!retime_lut_backward(ff, second, plan, marked)) return false;
    plan.m_luts.push_back(second);
  }
  if (!plan_lab_control_group(ff, false, plan, marked)) return false;
  irtm_add_location(plan.m_bypassed_ffs, ff->get_atom()->get_location_index());
  return true;
}

// The whole carry chain is crossed as one. Each cell's sum fanout is absorbed, each cell is added
// to m_luts, and every driven input except carry-in gets a marked leaf. Carry-in is skipped
// because its driver is a cell of the same chain.
bool IRTM_ENGINE::plan_backward_adder_chain(IRTM_FF* ff, IRTM_MOVE& plan, std::vector<RE_LEAF*>& marked) {
  CDB_ATOM_ITERM* data = ff->get_data_iterm(false);
  CDB_ATOM_NODE* adder = m_iterm_map.find(data)->second->get_parent()->get_oterm()->get_my_node();
  std::list<CDB_ATOM_NODE*> chain;
  if (!vesk_irtm_collect_carry_chain(adder, chain)) return false;
  const IRTM_MOVE* rtm = &plan;
  VESK_ASSERT(rtm->num_bypassed_ff() == 0);
  for (CDB_ATOM_NODE* cell : chain) {
    if (CDB_ATOM_OTERM* sum = cell->get_output_term_by_type(DB_SUM_OUT); sum && sum->has_fanout())
      if (!absorb_fanout(ff, sum, plan, sum->get_number_of_local_fanouts() > 1)) return false;
    plan.m_luts.push_back(cell);
    for (CDB_ATOM_ITERM* iterm : cell->iterms()) {
      CDB_ATOM_OTERM* driver = iterm->get_source();
      if (!driver || iterm->get_port_type() == DB_CARRY_IN) continue;
      build_net_tree(driver);
      mark_leaf(iterm, marked);
    }
  }
  irtm_add_location(plan.m_bypassed_ffs, ff->get_atom()->get_location_index());
  // This loop walks a copy of the list, so it does not depend on whether the calls inside change
  // the plan's list. Every bypassed register with LAB controls, ff or absorbed, must form a group
  // of its own.
  for (const unsigned gid : std::vector<unsigned>(plan.m_bypassed_ffs)) {
    IRTM_FF* obj = find_ff(atom_at(gid));
    if (!obj || !obj->has_lab_controls()) continue;
    std::vector<IRTM_FF*> others;
    if (!build_lab_control_group(obj, others) || !others.empty() || !mark_lab_control_leaves(obj, marked))
      return false;
  }
  return true;
}

// ff's data comes from another register, whose Q has exactly one fanout after flattening. That
// register must be compatible with ff, be ff's ALM partner and have the same power-up. Its data
// input must hang under a slot, and its LAB-control group must be ff alone. Its data leaf is
// marked, and its location is kept as the plan's feedback register.
bool IRTM_ENGINE::plan_backward_qfbk(IRTM_FF* ff, IRTM_MOVE& plan, std::vector<RE_LEAF*>& marked) {
  CDB_ATOM_NODE* atom = ff->get_atom();
  const CDB_ATOM_ITERM* data = ff->get_data_iterm(false);
  CDB_ATOM_NODE* source = driver_atom(data, CDB_TRAVERSE::LOCAL);
  if (CUT_ATOM_UTIL::is_vimo_marked_reg(atom) || !source || !source->is_ff() ||
      !source->get_output_term_by_type(DB_REG_OUT)->has_fanout_exactly(1, CDB_TRAVERSE::FLATTEN))
    return false;
  IRTM_FF* ff2 = get_or_create_ff(source);
  if (!ff2 || !ff->is_compatible(ff2, true, true) || get_alm_partner(ff) != ff2) return false;
  // The partner's power-up becomes the moved register's output at power-up:
  // only equal values keep the sequence.
  if (!vesk_same_power_up(atom, source)) return false;
  CDB_ATOM_ITERM* data2 = ff2->get_data_iterm(false);
  const RE_LEAF* leaf = get_leaf(data2);
  if (!leaf || !leaf->get_parent()->is_slot() || !mark_leaf(data2, marked)) return false;
  std::vector<IRTM_FF*> others;
  if (!build_lab_control_group(ff2, others) || others.size() != 1 || others.front() != ff) return false;
  if (!mark_lab_control_leaves(ff2, marked) || !mark_lab_control_leaves(ff, marked)) return false;
  // A plan holds at most one feedback register. plan.clear() in plan_backward resets it to none.
  const unsigned m_qfbk_gid = plan.m_qfbk_gid;
  VESK_ASSERT(m_qfbk_gid == IRTM_NO_GID);
  plan.m_qfbk_gid = source->get_location_index();
  irtm_add_location(plan.m_bypassed_ffs, atom->get_location_index());
  return true;
}

// Retimes a second register backward across lut. The LUT's output must have exactly one direct
// leaf sink, the data input of a register compatible with ff. That register's subtree is absorbed
// and the LUT's driven inputs are marked. The register is bypassed, and its LAB-control group may
// not follow.
bool IRTM_ENGINE::retime_lut_backward(IRTM_FF* ff, CDB_ATOM_NODE* lut, IRTM_MOVE& plan, std::vector<RE_LEAF*>& marked) {
  CDB_ATOM_OTERM* out = lut->get_output_term_by_type(DB_COMB_OUT);
  if (!out) return false;
  RE_NON_TERMINAL* src = build_net_tree(out);
  // Only direct leaf children count here. Sinks below slot children are left to absorb_subtree.
  if (src->get_num_leaf_children() != 1) return false;
  VESK_ASSERT(src->is_src());
  const RE_NODE* first = nullptr;
  for (const RE_NODE* child : src->get_children())
    if (child->is_leaf()) {
      first = child;
      break;
    }
  CDB_ATOM_ITERM* sink = const_cast<RE_NODE*>(first)->cast_to_leaf()->get_iterm();
  IRTM_FF* ff2 = get_or_create_ff(sink->get_my_node());
  if (!ff2 || sink != ff2->get_data_iterm(true) || !ff->is_compatible(ff2, false, true)) {
    // The failure reason tells an input with no register apart from a register that is
    // incompatible or whose data input is not this sink.
    plan.fail(ff2 ? IRTM_INCOMPATIBLE_REGISTER : IRTM_NO_REGISTER, CDB_ATOM_LOGICAL_PORT(sink));
    return false;
  }
  if (!absorb_subtree(ff2, src, plan)) return false;
  for (CDB_ATOM_ITERM* iterm : lut->iterms()) {
    CDB_ATOM_OTERM* driver = iterm->get_source();
    if (!driver) continue;
    build_net_tree(driver);
    mark_leaf(iterm, marked);
  }
  if (!plan_lab_control_group(ff2, false, plan, marked)) return false;
  irtm_add_location(plan.m_bypassed_ffs, ff2->get_atom()->get_location_index());
  return true;
}

// A register without LAB controls passes unchanged. With group_may_follow false, the group must be
// the register alone. Otherwise every other member must have its data leaf directly under a slot.
// That leaf and the member's control leaves are marked, and the member is bypassed.
bool IRTM_ENGINE::plan_lab_control_group(IRTM_FF* ff, bool group_may_follow, IRTM_MOVE& plan,
                                         std::vector<RE_LEAF*>& marked) {
  if (!ff->has_lab_controls()) return true;
  std::vector<IRTM_FF*> others;
  if (!build_lab_control_group(ff, others)) {
    plan.fail(IRTM_SECSIG_LEGALITY, CDB_ATOM_LOGICAL_PORT());
    return false;
  }
  if (!group_may_follow) {
    if (!others.empty()) {
      plan.fail(IRTM_SECSIG_LEGALITY, CDB_ATOM_LOGICAL_PORT());
      return false;
    }
    mark_lab_control_leaves(ff, marked);
    return true;
  }
  // The whole group moves into slots above its data inputs.
  for (IRTM_FF* other : others) {
    CDB_ATOM_ITERM* data = other->get_data_iterm(false);
    const RE_LEAF* leaf = data ? get_leaf(data) : nullptr;
    if (!leaf) return false;
    if (!leaf->get_parent()->is_slot()) {
      plan.fail(IRTM_NO_SLOT, CDB_ATOM_LOGICAL_PORT());
      return false;
    }
    mark_leaf(data, marked);
    mark_lab_control_leaves(other, marked);
    irtm_add_location(plan.m_bypassed_ffs, other->get_atom()->get_location_index());
  }
  mark_lab_control_leaves(ff, marked);
  return true;
}

// Finds the registers that share ff's LAB-wide control slot. ff's location is mapped to its LAB
// sublocation and half, the single clear slot of that half is found, and each sublocation it
// serves is looked up. Every occupant must be compatible with ff. Its connected control inputs are
// added to the net tree with the same driver as ff's. others gets every occupant except ff.
bool IRTM_ENGINE::build_lab_control_group(IRTM_FF* ff, std::vector<IRTM_FF*>& others) {
  others.clear();
  if (ff->is_bypassed() || !ff->has_lab_controls()) return false;
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  CDB_ATOM_NODE* atom = ff->get_atom();
  const VESK_LOCATION loc = vesk_gid_to_location(*design->m_place_info, design->m_route_info, atom->get_location_index());
  LAB::LAB_SUBLOCATION_INFO info{};
  if (!m_amu->find_lab_sublocation(loc.z, info)) return false;
  const VESK_AMU::SUBLOCATION_RANGE range = m_amu->lab_z_range(info.index, info.half, DYGR_LAB_SLOT_VIMO_SCLR);
  VESK_ASSERT(boost::size(range) == 1);
  bool found = false;
  for (const LAB::LAB_SUBLOCATION_INFO& sub : m_amu->get_vimo_sublocations(range.front().z)) {
    const unsigned gid = m_amu->sublocation_gid(loc.x, loc.y, sub);
    CDB_ATOM_NODE* served = gid == IRTM_NO_GID ? nullptr : atom_at(gid);
    if (!served) continue;
    IRTM_FF* obj = get_or_create_ff(served);
    if (!obj || !ff->is_compatible(obj, true, true)) return false;
    if (served == atom)
      found = true;
    else
      others.push_back(obj);
    for (const int type : LAB_CONTROLS) {
      CDB_ATOM_ITERM* iterm1 = connected_input(served, type);
      if (!iterm1) continue;
      // An input that already has a leaf in the tree is refused rather than added a second time.
      if (m_iterm_map.contains(iterm1)) return false;
      CDB_ATOM_OTERM* driver = iterm1->get_source();
      if (!find_src_node(driver)) create_src_node(driver);
      add_sink_path(driver, iterm1, false);
      const CDB_ATOM_ITERM* iterm2 = atom->get_input_term_by_type(type);
      VESK_ASSERT(iterm1->get_source() == iterm2->get_source());
    }
  }
  VESK_ASSERT(found);
  // This check runs after all paths are added: each other member's control leaf must sit under the
  // same tree node as ff's, so one slot serves the whole group.
  for (const IRTM_FF* other : others)
    for (const int type : LAB_CONTROLS) {
      CDB_ATOM_ITERM* input = connected_input(other->get_atom(), type);
      if (!input) continue;
      const RE_NODE* node1 = m_iterm_map.find(input)->second;
      const RE_NODE* node2 = m_iterm_map.find(atom->get_input_term_by_type(type))->second;
      VESK_ASSERT(node1->get_parent() == node2->get_parent());
    }
  return true;
}

// Each marked leaf not yet retimed gets a slot or an enabled register. Every leaf under the chosen
// node is then set retimed, because one register there serves all of them. Example: leaves A and B
// hang under slot S; S is chosen for A, B is set retimed too, and B is skipped when its turn
// comes. A slot node adds its gid to m_new_slots. A source node enables its driving register.
bool IRTM_ENGINE::place_backward_regs(IRTM_FF* ff, std::vector<RE_LEAF*>& marked, IRTM_MOVE& plan) {
  const CDB_ATOM_ITERM* clock = ff->get_atom()->get_input_term_by_type(DB_CLOCK);
  CDB_ATOM_OTERM* clk = clock->get_source(CDB_TRAVERSE::FLATTEN);
  for (RE_LEAF* leaf : marked) {
    RE_NODE* node = leaf;
    VESK_ASSERT(node->is_leaf());
    VESK_ASSERT(node->cast_to_leaf()->feeds_retiming_ff());
    if (leaf->is_retimed()) continue;
    RE_NON_TERMINAL* chosen = find_backward_slot(ff, leaf, clk, clock->is_inverted(), plan);
    if (!chosen) return false;
    VESK_ASSERT(chosen->is_slot() || chosen->is_src());
    std::vector<CDB_ATOM_ITERM*> sinks;
    vesk_irtm_collect_leaves(chosen, sinks);
    bool found = false;
    for (CDB_ATOM_ITERM* sink : sinks) {
      RE_NODE* node2 = m_iterm_map.find(sink)->second;
      VESK_ASSERT(!node2->cast_to_leaf()->is_retimed());
      node2->cast_to_leaf()->set_retimed();
      found |= node2 == leaf;
    }
    VESK_ASSERT(found);
    if (chosen->is_slot())
      plan.m_new_slots.push_back(chosen->get_gid());
    else
      irtm_add_location(plan.m_enabled_ffs, chosen->get_oterm()->get_my_node()->get_location_index());
  }
  return true;
}

// A source parent is reused only if its driver is a bypassed register compatible with ff.
// Otherwise the walk climbs from the leaf through consecutive slot nodes. It takes the first slot
// that can hold a register on ff's clock with the same inversion, and it stops at the first node
// that is not a slot.
RE_NON_TERMINAL* IRTM_ENGINE::find_backward_slot(IRTM_FF* ff, RE_LEAF* leaf, CDB_ATOM_OTERM* clk, bool clk_inverted,
                                                 IRTM_MOVE& plan) {
  const RE_NODE* leaf_node = leaf;
  VESK_ASSERT(leaf_node->is_leaf());
  RE_NON_TERMINAL* parent = leaf->get_parent();
  if (parent->is_src()) {
    CDB_ATOM_OTERM* driver = parent->get_oterm();
    IRTM_FF* ff2 = get_or_create_ff(driver->get_my_node());
    if (!ff2) {
      plan.fail(IRTM_NO_REGISTER, CDB_ATOM_LOGICAL_PORT(driver));
      return nullptr;
    }
    if (!ff2->is_bypassed()) {
      plan.fail(IRTM_NO_SLOT, CDB_ATOM_LOGICAL_PORT(driver));
      return nullptr;
    }
    if (!ff->is_compatible(ff2, false, false)) {
      plan.fail(IRTM_INCOMPATIBLE_REGISTER, CDB_ATOM_LOGICAL_PORT(driver));
      return nullptr;
    }
    // The chosen node's other sinks would also gain a register, so they must be absorbed before it
    // is returned.
    return absorb_subtree(ff, parent, plan) ? parent : nullptr;
  }
  // The lowest slot above the sink that can hold a register on ff's clock.
  for (RE_NON_TERMINAL* node = parent; node && node->is_slot(); node = node->get_parent())
    if (m_amu->can_place_vimo(node->get_gid(), clk, clk_inverted))
      return absorb_subtree(ff, node, plan) ? node : nullptr;
  plan.fail(IRTM_NO_SLOT, CDB_ATOM_LOGICAL_PORT(leaf->get_iterm()));
  return nullptr;
}
