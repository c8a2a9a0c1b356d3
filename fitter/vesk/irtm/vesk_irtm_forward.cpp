// Forward moves: a register leaves the start of its output net and the net's
// sinks get the cycle further downstream, in slots of the routing or in
// bypassed registers at the sinks that are switched on again; across plain
// LUTs and carry chains whose other inputs come from compatible registers.
// A slot that feeds no sink directly takes the register only while a
// register there is no later than the removed one's output would have been.
#include <algorithm>
#include <cmath>
#include <list>
#include <set>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "irtm/vesk_irtm_engine.h"
#include "irtm/vesk_irtm_init_state.h"
#include "irtm/vesk_irtm_plan.h"
#include "irtm/vesk_irtm_util.h"
#include "util/vesk_message.h"
#include "tdb/tdb_corner.h"
#include "tdb/tdb_netlist.h"
#include "tdb/tdb_re_hop.h"
#include "timing/vesk_tdb_api.h"

namespace {
CDB_ATOM_LOGICAL_PORT port_of(const CDB_ATOM_ITERM* iterm) { return CDB_ATOM_LOGICAL_PORT(iterm); }
}  // namespace

// Plans moving ff forward across its output net. The register needs a Q with fanout, a data input
// and a connected clock, and must not be bypassed. The tree plan must succeed, must touch no
// dont-touch LAB and must preserve the initial state. Crossed LUTs are recorded in the hints
// before create_vimo_atoms builds the new registers. With the ccycle report on, m_max_ccycle
// becomes the largest keyed value among the bypassed registers, using the domain of the first one.
bool IRTM_ENGINE::plan_forward(IRTM_FF* ff, IRTM_MOVE& plan) {
  CDB_ATOM_NODE* atom = ff->get_atom();
  const CDB_ATOM_OTERM* q = atom->get_output_term_by_type(DB_REG_OUT);
  const CDB_ATOM_ITERM* clock = atom->get_input_term_by_type(DB_CLOCK);
  if (!q || !q->has_fanout() || !ff->get_data_iterm(false) || !clock || !clock->is_connected(false) ||
      ff->is_bypassed())
    return false;
  plan.clear();
  clear_re_tree();
  plan.m_kind = IRTM_FORWARD;
  if (!plan_forward_tree(ff, plan) || move_touches_dont_touch_lab(plan) ||
      !m_initial_state->preserve_initial_state(plan, false))
    return false;
  m_hints.record_luts_crossed(plan.m_luts, true);
  VESK_DESIGN* design = VESK_DESIGN::Get();
  if (design->m_ccycle_report) {
    int domain = -1;
    for (const unsigned gid : plan.m_bypassed_ffs) {
      const CDB_ATOM_NODE* bypassed = atom_at(gid);
      if (domain == -1) domain = m_tdb_api->get_flop_domain_index(bypassed);
      plan.m_max_ccycle = std::max(plan.m_max_ccycle, design->get_keyed_atom_value(bypassed, domain));
    }
  }
  return create_vimo_atoms(ff, plan);
}

// Picks the shape of the move from the Q net tree. If the tree has no leaf, it places registers in
// slots only. If it has a single register sink, or slots mixed with leaves, each child takes a
// slot or an enabled bypassed register. If every child is a leaf sink, the move crosses LUTs and
// places registers on each LUT output net instead. On success ff's own location joins
// m_bypassed_ffs.
bool IRTM_ENGINE::plan_forward_tree(IRTM_FF* ff, IRTM_MOVE& plan) {
  CDB_ATOM_NODE* atom = ff->get_atom();
  const CDB_ATOM_ITERM* clock = atom->get_input_term_by_type(DB_CLOCK);
  CDB_ATOM_OTERM* clk = clock->get_source(CDB_TRAVERSE::FLATTEN);
  const bool clk_inverted = clock->is_inverted();
  RE_NON_TERMINAL* src = build_net_tree(atom->get_output_term_by_type(DB_REG_OUT));
  const IRTM_UTIL* u = util();
  // A slot not feeding a sink directly takes the register only if its tco is below this budget
  // plus the hop delay; for example, tco 300 and guard band 50 give 250.
  const int base = u->get_ff_tco(atom) - m_settings.m_tco_gb;
  // Every sink of a LUT output must take a register of its own: a slot or a
  // bypassed register.
  auto place_children = [&](RE_NON_TERMINAL* node, int budget) {
    for (RE_NODE* child : node->get_children()) {
      if (child->is_slot()) {
        if (place_forward_slots(static_cast<RE_NON_TERMINAL*>(child), clk, clk_inverted, plan, budget)) continue;
        plan.fail(IRTM_INCOMPATIBLE_VIMO, CDB_ATOM_LOGICAL_PORT());
        return false;
      }
      const CDB_ATOM_ITERM* sink = child->cast_to_leaf()->get_iterm();
      if (!sink->get_my_node()->is_ff() || !enable_sink_ff(ff, child, plan)) {
        plan.fail(IRTM_NO_SLOT, port_of(sink));
        return false;
      }
    }
    return true;
  };
  const int leaves = src->get_num_leaf_children();
  const bool single_register_sink = src->get_num_children() == 1 && leaves == 1 &&
                                    src->get_children().front()->cast_to_leaf()->get_iterm()->get_my_node()->is_ff();
  if (leaves == 0) {
    if (!place_forward_slots(src, clk, clk_inverted, plan, base)) return false;
  } else if (single_register_sink || leaves < src->get_num_children()) {
    if (!place_children(src, base)) return false;
  } else {
    std::vector<CDB_ATOM_OTERM*> lut_outputs;
    std::vector<CDB_ATOM_ITERM*> stray_sinks;
    if (!collect_forward_luts(ff, &lut_outputs, stray_sinks, &plan)) return false;
    if (!stray_sinks.empty()) {
      plan.fail(IRTM_BAD_FANOUT, CDB_ATOM_LOGICAL_PORT());
      return false;
    }
    // The register now sits after a LUT, so its budget grows by the LUT's minimum delay: 300 + 80
    // - 50 gives 330.
    const int budget = u->get_ff_tco(atom) + u->lut_min_delay() - m_settings.m_tco_gb;
    for (CDB_ATOM_OTERM* out : lut_outputs) {
      RE_NON_TERMINAL* lut_src = build_net_tree(out);
      VESK_ASSERT(lut_src->is_src());
      if (!place_children(lut_src, budget)) return false;
    }
  }
  irtm_add_location(plan.m_bypassed_ffs, atom->get_location_index());
  return true;
}

// Collects the LUTs fed by ff's Q. Every load must be a plain LUT or an adder LUT, never a mix of
// both. With adders, the whole carry chain from the first load replaces the list and must contain
// every load. Each LUT joins plan->m_luts, and its SUM_OUT for adders or COMB_OUT otherwise is
// collected when it has fanout. Every distinct driver of the LUT inputs, except adder carry-ins,
// must be a compatible register Q; other registers join m_bypassed_ffs. Their loads outside the
// LUT set go to stray_sinks.
bool IRTM_ENGINE::collect_forward_luts(IRTM_FF* ff, std::vector<CDB_ATOM_OTERM*>* lut_outputs,
                                       std::vector<CDB_ATOM_ITERM*>& stray_sinks, IRTM_MOVE* plan) {
  if (lut_outputs) lut_outputs->clear();
  CDB_ATOM_OTERM* q = ff->get_atom()->get_output_term_by_type(DB_REG_OUT);
  if (!q || !q->has_fanout()) {
    plan->fail(IRTM_BAD_FANOUT, CDB_ATOM_LOGICAL_PORT());
    return false;
  }
  const IRTM_UTIL* u = util();
  // Each LUT once, also when the register feeds it on two inputs.
  std::vector<CDB_ATOM_NODE*> luts;
  std::set<const CDB_ATOM_NODE*> lut_set;
  bool plain = false, adder = false;
  for (CDB_ATOM_ITERM* sink : q->fanout()) {
    CDB_ATOM_NODE* atom = sink->get_my_node();
    if (u->is_plain_lut(atom)) {
      plain = true;
    } else if (u->is_adder_lut(atom)) {
      adder = true;
    } else {
      // A combinational cell that is not a retimable LUT fails as dont-touch; any other load fails
      // as bad fanout.
      plan->fail(atom->is_lcell_comb() ? IRTM_DONT_TOUCH : IRTM_BAD_FANOUT, port_of(sink));
      return false;
    }
    if (lut_set.insert(atom).second) luts.push_back(atom);
  }
  if (plain && adder) {
    plan->fail(IRTM_BAD_FANOUT, CDB_ATOM_LOGICAL_PORT(q));
    return false;
  }
  if (adder) {
    std::list<CDB_ATOM_NODE*> chain;
    const bool whole = vesk_irtm_collect_carry_chain(luts.front(), chain);
    // Only one chain is crossed: adder loads on another chain would lose
    // their register.
    if (!whole || std::any_of(luts.begin(), luts.end(), [&](const CDB_ATOM_NODE* lut) {
          return std::find(chain.begin(), chain.end(), lut) == chain.end();
        })) {
      plan->fail(IRTM_BAD_FANOUT, CDB_ATOM_LOGICAL_PORT(q));
      return false;
    }
    luts.assign(chain.begin(), chain.end());
    // The whole chain joins lut_set, so loads on any chain member are not counted as stray.
    lut_set.insert(chain.begin(), chain.end());
  }
  // A register feeding several LUTs or inputs is checked and recorded only once.
  std::set<const CDB_ATOM_OTERM*> seen;
  bool found = false;
  for (CDB_ATOM_NODE* lut : luts) {
    CDB_ATOM_OTERM* out = lut->get_output_term_by_type(adder ? DB_SUM_OUT : DB_COMB_OUT);
    if (out && out->has_fanout() && lut_outputs) lut_outputs->push_back(out);
    plan->m_luts.push_back(lut);
    for (CDB_ATOM_ITERM* iterm : lut->iterms()) {
      CDB_ATOM_OTERM* driver = iterm->get_source();
      if (!driver || (adder && iterm->get_port_type() == DB_CARRY_IN) || !seen.insert(driver).second) continue;
      IRTM_FF* ff2 = get_or_create_ff(driver->get_my_node());
      const bool compatible = ff2 && driver == ff2->get_atom()->get_output_term_by_type(DB_REG_OUT) &&
                              ff->has_simple_inputs() && ff2->has_simple_inputs() && !ff->is_bypassed() &&
                              !ff2->is_bypassed() && ff->same_connection(ff2, DB_CLOCK, CDB_TRAVERSE::FLATTEN) &&
                              ff->get_data_iterm(false) && ff2->get_data_iterm(false) &&
                              u->is_retimable_ff(ff2->get_atom(), true);
      if (!compatible) {
        plan->fail(ff2 ? IRTM_INCOMPATIBLE_REGISTER : IRTM_NO_REGISTER, port_of(iterm));
        return false;
      }
      if (driver == q) {
        IRTM_FF* irtm_ff2 = ff2;
        const IRTM_FF* crit_ff = ff;
        VESK_ASSERT(irtm_ff2 == crit_ff);
        found = true;
      } else {
        irtm_add_location(plan->m_bypassed_ffs, ff2->get_atom()->get_location_index());
      }
      // plan_forward_tree rejects the move when any stray sink is found.
      for (CDB_ATOM_ITERM* load : driver->fanout())
        if (!lut_set.count(load->get_my_node())) stray_sinks.push_back(load);
    }
  }
  VESK_ASSERT(found);
  return true;
}

// Walks the slot subtree below node and puts a register in every branch. A slot with sinks
// directly below takes it whenever a VIMO can be placed there with this clock and inversion.
// Another slot takes it only if its tco is below budget plus its hop delay. Otherwise the search
// goes on to the children with that larger budget. For example, budget 250 with a 40 hop delay
// accepts a tco of 280; a tco of 300 passes 290 on to the children.
bool IRTM_ENGINE::place_forward_slots(RE_NON_TERMINAL* node, CDB_ATOM_OTERM* clk, bool clk_inverted, IRTM_MOVE& plan,
                                      int budget) {
  int extra = 0;
  if (node->is_slot()) {
    // A slot with sinks directly below must take the register; another only
    // when a register there is no later than the budget.
    bool candidate = node->get_num_leaf_children() > 0;
    if (!candidate) {
      extra = slot_hop_delay(node);
      candidate = util()->get_slot_tco(node->get_gid()) < budget + extra;
    }
    if (candidate && m_amu->can_place_vimo(node->get_gid(), clk, clk_inverted)) {
      plan.m_new_slots.push_back(node->get_gid());
      return true;
    }
  }
  // Sinks under a slot that did not take the register cannot be covered any lower, so the branch
  // fails.
  if (node->get_num_leaf_children() > 0) return false;
  VESK_ASSERT(node->get_num_children() > 0);
  for (RE_NODE* child : node->get_children()) {
    VESK_ASSERT(child->is_slot());
    if (!place_forward_slots(static_cast<RE_NON_TERMINAL*>(child), clk, clk_inverted, plan, budget + extra))
      return false;
  }
  return true;
}

// Reuses a bypassed register at the sink instead of a slot. ff must have no LAB controls. The sink
// must be a compatible, bypassed register whose data input is this leaf. Any SCLR or ENA source it
// has must itself be bypassable. The register is then recorded in m_enabled_ffs.
bool IRTM_ENGINE::enable_sink_ff(IRTM_FF* ff, RE_NODE* leaf, IRTM_MOVE& plan) {
  if (!leaf->is_leaf() || ff->has_lab_controls()) return false;
  CDB_ATOM_ITERM* sink = leaf->cast_to_leaf()->get_iterm();
  IRTM_FF* ff2 = get_or_create_ff(sink->get_my_node());
  if (!ff2 || !ff->is_compatible(ff2, false, false) || sink != ff2->get_data_iterm(true) || !ff2->is_bypassed())
    return false;
  if (ff2->has_lab_controls()) {
    CDB_ATOM_NODE* atom2 = ff2->get_atom();
    if (!bypass_lab_control_source(plan, atom2->get_input_term_by_type(DB_SCLR)) ||
        !bypass_lab_control_source(plan, atom2->get_input_term_by_type(DB_ENA)))
      return false;
  }
  irtm_add_location(plan.m_enabled_ffs, ff2->get_atom()->get_location_index());
  return true;
}

// An unconnected control needs nothing. Otherwise its driver must be the REG_OUT of a register at
// a LAB VIMO location, with exactly one flattened fanout and an FF object; that register is then
// recorded as bypassed.
bool IRTM_ENGINE::bypass_lab_control_source(IRTM_MOVE& plan, CDB_ATOM_ITERM* iterm) {
  if (!iterm || !iterm->is_connected(false)) return true;
  CDB_ATOM_OTERM* driver = iterm->get_source(CDB_TRAVERSE::FLATTEN);
  if (!driver) return false;
  CDB_ATOM_NODE* atom = driver->get_my_node();
  if (!util()->is_lab_vimo_gid(atom->get_location_index()) || driver->count_flatten_fanouts() != 1) return false;
  const IRTM_FF* obj = get_or_create_ff(atom);
  if (!obj || driver != atom->get_output_term_by_type(DB_REG_OUT) || !driver->has_fanout()) return false;
  irtm_add_location(plan.m_bypassed_ffs, atom->get_location_index());
  return true;
}

// Sums the route-hop delays from the slot up to its parent, which is the source atom's location or
// the parent slot. The sums are taken for each model and corner. The largest of the four sums over
// all corners is scaled by 1e12 and rounded, so 4.2e-11 gives 42.
int IRTM_ENGINE::slot_hop_delay(const RE_NON_TERMINAL* slot) const {
  VESK_ASSERT(slot->is_slot());
  const RE_NON_TERMINAL* parent = slot->get_parent();
  unsigned stop = 0;
  if (parent->is_src()) {
    stop = parent->get_oterm()->get_my_node()->get_location_index();
  } else {
    VESK_ASSERT(parent->is_slot());
    stop = parent->get_gid();
  }
  TDB_NETLIST* tdb = m_tdb_api->m_tdb_netlist;
  const TDB_RE_HOP_MANAGER& hops = tdb->get_re_hop_manager();
  double worst = 0.0;
  for (const auto& [model, corner] : tdb->get_corner_manager().models_and_corners()) {
    const TDB_RE_HOP_DELAYS& delays = tdb->get_re_hop_delays(corner);
    double sums[4] = {0.0, 0.0, 0.0, 0.0};
    bool first = true;
    for (int hop = slot->get_hop(); hop != TDB_RE_HOP_MANAGER::INVALID_ID; hop = hops.get_parent(hop)) {
      if (hops.get_gid(hop) == stop) break;
      const TDB_RE_HOP& record = delays.get_re_hop(hop);
      // The first hop's delays are taken as they are; an inverted later hop swaps the sums
      // pairwise before its delays are added.
      if (!first && record.inverted) {
        std::swap(sums[0], sums[1]);
        std::swap(sums[2], sums[3]);
      }
      for (int k = 0; k < 4; ++k) sums[k] = first ? record.delays[k] : sums[k] + record.delays[k];
      first = false;
    }
    worst = std::max({worst, sums[0], sums[1], sums[2], sums[3]});
  }
  return static_cast<int>(worst * 1e12 + 0.5);
}
