// Move and Swap: the late input leaves the driver LUT for the sink LUT, the
// two masks rewritten so that the sink's output keeps its function. The
// sink's table T_L sits on table inputs 0 to 5, the driver's T_D on 6 to 11;
// the sink reads the driver on its position c, and under the active-low index
// a high driver output selects the sink's rows with index bit c at 0, so the
// pair computes F = (T_D AND T_L|c=0) OR (NOT T_D AND T_L|c=1).
#include <algorithm>
#include <vector>

#include "apply/vesk_apply.h"
#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cdb/cdb_lutmask.h"
#include "design/vesk_terminals.h"
#include "dev/dev_element.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "h/vesk_incr_route.h"
#include "place/place_db.h"
#include "postroute/vesk_resyn_reroute.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"
#include "vcm/vcm.h"

namespace {
// The most final sinks that each late-signal budget may cover here, in place of
// vesk_ir_max_fanout.
constexpr unsigned LATE_SINK_LIMIT = 10;

// Raises an internal error unless the terminal's atom is a LUT. Callers then use the terminal's
// port type minus DB_DATAA as a table position.
void require_lut(const CDB_ATOM_ITERM* iterm) {
  if (!iterm->get_my_node()->is_lcell_comb())
    MSG_INTERNAL_ERROR::report("iterm->get_my_node()->is_lcell_comb()", "VESK", __FILE__, __LINE__);
}

// Prints a mask over the full max_num_inputs width, for debug messages only.
std::string mask_text(uint64_t mask) { return CDB_LUTMASK::get_string_value(mask, CDB_LUTMASK::max_num_inputs); }

// This and the next three wrappers return the table by value instead of through an output
// argument, so expressions can chain them.
VESK_TRUTH_TABLE cofactor(const VESK_TRUTH_TABLE& f, int k, bool positive) {
  VESK_TRUTH_TABLE out;
  if (positive) vesk_lutmask_positive_cofactor(f, k, out);
  else vesk_lutmask_negative_cofactor(f, k, out);
  return out;
}

VESK_TRUTH_TABLE input_mask(int k) {
  VESK_TRUTH_TABLE out;
  vesk_lutmask_input_mask(k, out);
  return out;
}

VESK_TRUTH_TABLE swapped(const VESK_TRUTH_TABLE& f, int a, int c) {
  VESK_TRUTH_TABLE out;
  vesk_lutmask_swap_inputs(f, a, c, out);
  return out;
}

VESK_TRUTH_TABLE inverted(const VESK_TRUTH_TABLE& f, int k) {
  VESK_TRUTH_TABLE out;
  vesk_lutmask_invert_input(f, k, out);
  return out;
}

// Every caller reads the driver's table with the flag true and the sink's with false, matching the
// placement of the driver on positions 6 to 11 and the sink on 0 to 5.
VESK_TRUTH_TABLE composite(const VESK_TRUTH_TABLE& driver, const VESK_TRUTH_TABLE& sink, int c) {
  return (driver & cofactor(sink, c, false)) | (~driver & cofactor(sink, c, true));
}

// The driver's late input and the budgets of the late signal with the
// terminals on its LAB line, all computed before any change.
void late_budgets(CDB_ATOM_ITERM* late, const VESK_TDB_API::VESK_BUDGET_CALLBACK& rule, VCM_BUDGET_TABLE& table) {
  VESK_TDB_API* tdb = VESK_DESIGN::Get()->m_tdb_api.get();
  tdb->compute_delay_budgets(late, LATE_SINK_LIMIT, table, rule, true);
  for (CDB_ATOM_ITERM* shared : VESK_DESIGN::Get()->get_shared_lab_line_iterms(late))
    tdb->compute_delay_budgets(shared, LATE_SINK_LIMIT, table, rule, false);
}

// Moves one terminal's budgets out of the table, leaving only the other entries. A terminal
// without an entry yields an empty list.
std::vector<ORVIK::DELAY_BUDGET> take(VCM_BUDGET_TABLE& table, CDB_ATOM_ITERM* iterm) {
  std::vector<ORVIK::DELAY_BUDGET> out;
  if (auto it = table.find(iterm); it != table.end()) {
    out = it->second;
    table.erase(iterm);
  }
  return out;
}

// The partner location a copy of the driver goes to when the driver has
// other loads; ~0u when none is needed, false when one is needed but busy.
bool partner_for_copy(const CDB_ATOM_OTERM* oterm, unsigned& partner) {
  // With one load or none, the driver itself is rewritten, no copy is needed and partner stays
  // DEV_ILLEGAL_GLOBAL_ID.
  partner = DEV_ILLEGAL_GLOBAL_ID;
  if (oterm->count_flatten_fanouts() <= 1) return true;
  const CDB_ATOM_NODE* driver = oterm->get_my_node();
  if (!vesk_lut_partner_location_free(driver)) return false;
  partner = VESK_AMU::Get()->get_partner_gid(driver->get_location_index());
  return true;
}
}  // namespace

// Tries to move the late input into the sink, or into a copy of the driver when the driver has
// other loads. The new masks and terminals are computed before any edit, then each free sink
// position is tried in its own change until one is kept.
bool VESK_RESYN_AND_REROUTE_SOLN::move_late_arrival() {
  CDB_ATOM_NODE* driver = m_oterm->get_my_node();
  CDB_ATOM_NODE* sink = m_iterm->get_my_node();
  VESK_AMU* amu = VESK_AMU::Get();
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  VESK_TRUTH_TABLE t_sink, t_driver;
  vesk_lutmask_from_lut(sink, false, t_sink);
  // The sink may read at most 5 inputs, which leaves a position for the late signal.
  if (vesk_lutmask_support_size(t_sink) > 5) return false;
  CDB_ATOM_ITERM* late = get_late_iterm(driver);
  if (!late) return false;
  require_lut(m_iterm);
  require_lut(late);
  vesk_lutmask_from_lut(driver, true, t_driver);
  // p is the late input's driver position, l the same input in the combined table, and c the sink
  // position that reads the driver. For example, a late input on DATAC and a sink reading on DATAB
  // give p 2, l 8 and c 1.
  const int p = late->get_port_type() - DB_DATAA, l = p + 6, c = m_iterm->get_port_type() - DB_DATAA;
  // The driver must be constant on one side of the late input: that side
  // becomes a constant of the sink, the other the new driver N.
  const VESK_TRUTH_TABLE d0 = cofactor(t_driver, l, false), d1 = cofactor(t_driver, l, true);
  const VESK_TRUTH_TABLE not_pc = ~input_mask(c), pl = input_mask(l);
  VESK_TRUTH_TABLE a, b, n;
  // x rebuilds the old driver output from l and the index bit c, which N will now drive. For
  // example, a driver computing late AND g has a constant d0 of 0, so a = 0, b = NOT index c and N
  // = g. The sink then sees 0 while the late input is low and g otherwise. The d1 case mirrors
  // this.
  if (d0.is_constant()) {
    a = d0, b = not_pc, n = d1;
  } else if (d1.is_constant()) {
    a = not_pc, b = d1, n = d0;
  } else {
    return false;
  }
  unsigned partner = DEV_ILLEGAL_GLOBAL_ID;
  // The partner is chosen before any edit, so a busy partner refuses with nothing changed.
  if (!partner_for_copy(m_oterm, partner)) return false;
  const VESK_TRUTH_TABLE x = (b & pl) | (~pl & a);
  const VESK_TRUTH_TABLE f = (~x & cofactor(t_sink, c, true)) | (x & cofactor(t_sink, c, false));
  // Free positions of the sink: F does not read them, the partner LUT does
  // not use them, no other input arrives on their pin, and a position
  // without a terminal yet can take the late connection only as it is made
  // (neither inverted nor global).
  const CDB_ATOM_NODE* partner_lut = PLACE_DB::get()->get_atom(amu->get_partner_gid(sink->get_location_index()));
  std::vector<int> free;
  for (int i = 0; i < 6; ++i) {
    if (vesk_lutmask_depends_on_input(f, i)) continue;
    if (partner_lut) {
      if (!partner_lut->is_lcell_comb())
        MSG_INTERNAL_ERROR::report("atom->is_lcell_comb()", "VESK", __FILE__, __LINE__);
      const CDB_ATOM_ITERM* used = partner_lut->get_input_term_by_type(DB_DATAA + i);
      if (used && used->get_source()) continue;
    }
    if (!sink->get_input_term_by_type(DB_DATAA + i) && (late->is_inverted() || late->is_global())) continue;
    if (vesk_lut_port_pin_taken(sink, DB_DATAA + i, nullptr)) continue;
    free.push_back(i);
  }
  if (free.empty()) return false;
  // N onto the driver's own inputs.
  for (int j = 6; j < 12; ++j)
    if (vesk_lutmask_depends_on_input(n, j)) n = swapped(n, j, j - 6);
  // After the shift N depends only on positions 0 to 5, whose table fits in the first 64-bit word.
  const uint64_t driver_mask = n.m_words[0];
  VCM_BUDGET_TABLE table;
  const VESK_WNS_MAP& map = m_engine->m_wns_map;
  // All late-signal budgets are computed here, before begin_change, with the move-swap rule.
  late_budgets(
      late,
      [&](CDB_ATOM_ITERM* t, ORVIK::DELAY_BUDGET& budget) {
        return vesk_move_swap_budget_rule(t, budget, map, driver, sink);
      },
      table);
  // The late terminal's own budget is kept for the new sink terminal, which exists only after
  // connect. The rest of the table is copied into each try.
  const std::vector<ORVIK::DELAY_BUDGET> late_budget = take(table, late);
  const std::vector<CDB_ATOM_ITERM*> late_line = design->get_shared_lab_line_iterms(late);
  // Each free position gets a fresh request and change. The first that implement_and_check keeps
  // returns true.
  for (int position : free) {
    VCM_IMPLEMENT_ARGS request;
    request.budgets = table;
    // Swaps table inputs position and l; for example, position 3 and l 8 swap inputs 3 and 8.
    const uint64_t sink_mask = swapped(f, position, l).m_words[0];
    if (vesk_debug_msg_enabled(m_msg_level)) {
      vesk_print_message(m_msg_level, "Move late arrival fn(%d) = %s --> fn(%d) = %s move_index = %d", p,
                         mask_text(vesk_get_lutmask(driver)).c_str(), c, mask_text(vesk_get_lutmask(sink)).c_str(),
                         position);
      vesk_print_message(m_msg_level, "Move late arrival update LUTMASK fn(%d) = %s --> fn(%d) = %s", p,
                         mask_text(driver_mask).c_str(), c, mask_text(sink_mask).c_str());
    }
    begin_change(nullptr, true);
    CDB_ATOM_NODE* rewritten = driver;
    CDB_ATOM_ITERM* late_terminal = late;
    // With other driver loads, the copy in the partner location is rewritten and loses its
    // matching late terminal. The original driver's mask and late input are left as they are.
    if (partner != DEV_ILLEGAL_GLOBAL_ID) {
      rewritten = copy_driver_for_sink(partner, "Move late arrival duplicated src_atom");
      late_terminal = vesk_get_matching_input_term(rewritten, late);
    }
    CDB_ATOM_ITERM* in = sink->get_input_term_by_type(DB_DATAA + position);
    // The late connection is taken off the driver or its copy, and the LAB-line terminals that
    // shared it are queued for reroute.
    VCM_CONNECTION connection = amu->diconnect_iterm_vcm(late_terminal);
    for (CDB_ATOM_ITERM* shared : late_line) amu->reroute_iterm(shared, 0, nullptr);
    // Without a terminal at the chosen position, one is created at DATAA + position. An existing
    // terminal that is still connected is disconnected first, since f does not read it.
    if (!in) {
      connection.set_dest(sink, DB_DATAA + position, 0);
    } else {
      if (in->is_connected()) {
        if (vesk_debug_msg_enabled(m_msg_level))
          vesk_print_message(m_msg_level, "Move late arrival is fed by redundant input %s",
                             design->get_iterm_name(in).c_str());
        amu->diconnect_iterm_vcm(in);
      }
      connection.set_dest(in);
    }
    in = amu->m_vcm->connect(connection);
    amu->open_pending_window();
    amu->set_lutmask(sink, sink_mask);
    amu->set_lutmask(rewritten, driver_mask);
    // The late budget goes to the sink terminal returned by connect.
    request.budgets[in] = late_budget;
    if (implement_and_check(nullptr, &request, nullptr, nullptr)) return true;
  }
  return false;
}

// Fills the plan without editing anything: the late terminal, both positions, the swap candidates,
// the partner and the late budgets.
bool VESK_RESYN_AND_REROUTE_SOLN::plan_swap(VESK_SWAP_PLAN& plan) const {
  CDB_ATOM_NODE* driver = m_oterm->get_my_node();
  CDB_ATOM_NODE* sink = m_iterm->get_my_node();
  const VESK_TDB_API* tdb = VESK_DESIGN::Get()->m_tdb_api.get();
  plan.late = get_late_iterm(driver);
  if (!plan.late) return false;
  VESK_TRUTH_TABLE t_driver, t_sink;
  vesk_lutmask_from_lut(driver, true, t_driver);
  vesk_lutmask_from_lut(sink, false, t_sink);
  require_lut(m_iterm);
  require_lut(plan.late);
  plan.late_position = plan.late->get_port_type() - DB_DATAA;
  plan.sink_position = m_iterm->get_port_type() - DB_DATAA;
  const int l = plan.late_position + 6;
  const VESK_TRUTH_TABLE f = composite(t_driver, t_sink, plan.sink_position);
  // A constant F means the pair reduces to GND or VCC, and no swap is planned.
  if (f.is_constant()) {
    if (vesk_debug_msg_enabled(m_msg_level))
      vesk_print_message(m_msg_level, "Found redundant %s function : %s -> (%d) %s", f.is_zero() ? "GND" : "VCC",
                         mask_text(vesk_get_lutmask(driver)).c_str(), plan.sink_position,
                         mask_text(vesk_get_lutmask(sink)).c_str());
    return false;
  }
  // Each other sourced sink input at table position t qualifies when swapping inputs l and t keeps
  // F. Failing that, it qualifies when F is kept after also inverting both positions, which
  // queue_swap then applies to the two masks.
  for (CDB_ATOM_ITERM* s : sink->iterms()) {
    if (s == m_iterm || !s->get_source()) continue;
    const int margin = tdb->get_iterm_margin(s, m_engine->m_wns_map);
    require_lut(m_iterm);
    const int t = s->get_port_type() - DB_DATAA;
    const VESK_TRUTH_TABLE g = swapped(f, l, t);
    if (g == f) plan.candidates.push_back({false, s, margin});
    else if (inverted(inverted(g, l), t) == f) plan.candidates.push_back({true, s, margin});
  }
  if (plan.candidates.empty()) return false;
  // With more than one load, a driver that reads all six inputs is refused.
  if (m_oterm->count_flatten_fanouts() > 1 && vesk_lutmask_support_size(t_driver) > 5) return false;
  if (!partner_for_copy(m_oterm, plan.partner)) return false;
  // Candidates are sorted by highest margin first, ties going to the higher port type. For
  // example, margins of 40 on DATAB and on DATAD put DATAD first.
  std::sort(plan.candidates.begin(), plan.candidates.end(), [](const VESK_SWAP_CANDIDATE& x, const VESK_SWAP_CANDIDATE& y) {
    if (x.margin != y.margin) return x.margin > y.margin;
    return x.iterm->get_port_type() > y.iterm->get_port_type();
  });
  const VESK_WNS_MAP& map = m_engine->m_wns_map;
  late_budgets(
      plan.late,
      [&](CDB_ATOM_ITERM* t, ORVIK::DELAY_BUDGET& budget) {
        return vesk_move_swap_budget_rule(t, budget, map, driver, sink);
      },
      plan.late_budgets);
  return true;
}

void VESK_RESYN_AND_REROUTE_SOLN::queue_swap(const VESK_SWAP_PLAN& plan, const VESK_SWAP_CANDIDATE& candidate,
                                             VCM_IMPLEMENT_ARGS& request) {
  CDB_ATOM_NODE* driver = m_oterm->get_my_node();
  CDB_ATOM_NODE* sink = m_iterm->get_my_node();
  VESK_AMU* amu = VESK_AMU::Get();
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  CDB_ATOM_ITERM* s = candidate.iterm;
  if (s->get_my_node() != sink)
    MSG_INTERNAL_ERROR::report("swap_iterm->get_my_node() == iterm()->get_my_node()", "VESK", __FILE__, __LINE__);
  const VESK_WNS_MAP& map = m_engine->m_wns_map;
  // The budgets of s's signal are computed before begin_change, as plan_swap did for the late
  // signal.
  late_budgets(
      s,
      [&](CDB_ATOM_ITERM* t, ORVIK::DELAY_BUDGET& budget) {
        return vesk_move_swap_budget_rule(t, budget, map, driver, sink);
      },
      request.budgets);
  const std::vector<ORVIK::DELAY_BUDGET> s_budget = take(request.budgets, s);
  const auto late_found = plan.late_budgets.find(plan.late);
  const std::vector<ORVIK::DELAY_BUDGET> late_budget =
      late_found == plan.late_budgets.end() ? std::vector<ORVIK::DELAY_BUDGET>{} : late_found->second;
  const std::vector<CDB_ATOM_ITERM*> late_line = design->get_shared_lab_line_iterms(plan.late);
  const std::vector<CDB_ATOM_ITERM*> s_line = design->get_shared_lab_line_iterms(s);
  begin_change(nullptr, true);
  CDB_ATOM_NODE* rewritten = driver;
  CDB_ATOM_ITERM* late_terminal = plan.late;
  if (plan.partner != DEV_ILLEGAL_GLOBAL_ID) {
    rewritten = copy_driver_for_sink(plan.partner, "Swap late arrival duplicated src_atom");
    late_terminal = vesk_get_matching_input_term(rewritten, plan.late);
  }
  // The budgets follow the signals: s's signal enters the late terminal (the
  // copy's when there is one), the late signal enters s.
  request.budgets[late_terminal] = s_budget;
  request.budgets[s] = late_budget;
  for (CDB_ATOM_ITERM* shared : late_line)
    if (auto it = plan.late_budgets.find(shared); it != plan.late_budgets.end()) request.budgets[shared] = it->second;
  const int t = s->get_port_type() - DB_DATAA;
  if (vesk_debug_msg_enabled(m_msg_level))
    vesk_print_message(m_msg_level, "Swap late arrival %s fn : fn(%d) = %s --> fn(%d) = %s swap = %d margin = %d",
                       candidate.inverted ? "(Inverted)" : "", plan.late_position,
                       mask_text(vesk_get_lutmask(driver)).c_str(), plan.sink_position,
                       mask_text(vesk_get_lutmask(sink)).c_str(), t, candidate.margin);
  // Both connections are disconnected before either one is reconnected, so each terminal is free
  // when the other signal arrives.
  VCM_CONNECTION late_signal = amu->diconnect_iterm_vcm(late_terminal);
  VCM_CONNECTION s_signal = amu->diconnect_iterm_vcm(s);
  late_signal.set_dest(s);
  s_signal.set_dest(late_terminal);
  amu->connect_iterm_vcm(s_signal);
  amu->connect_iterm_vcm(late_signal);
  for (CDB_ATOM_ITERM* shared : late_line) amu->reroute_iterm(shared, 0, nullptr);
  for (CDB_ATOM_ITERM* shared : s_line) amu->reroute_iterm(shared, 0, nullptr);
  // For an inverted candidate, s's position in the sink and the late position in the driver or its
  // copy are both inverted, the pair that plan_swap matched.
  if (candidate.inverted) {
    const uint64_t sink_mask = CDB_LUTMASK(6, vesk_get_lutmask(sink)).invert_input(t).get_value();
    const uint64_t driver_mask = CDB_LUTMASK(6, vesk_get_lutmask(rewritten)).invert_input(plan.late_position).get_value();
    amu->set_lutmask(sink, sink_mask);
    amu->set_lutmask(rewritten, driver_mask);
    if (vesk_debug_msg_enabled(m_msg_level))
      vesk_print_message(m_msg_level, "Swap late arrival, inverting LUTS %s, %s", design->get_node_hpath(sink).c_str(),
                         design->get_node_hpath(rewritten).c_str());
  }
  // The connection under repair must end up as the only flattened load of its source, whether the
  // source is the driver or its copy.
  if (m_iterm->get_source()->count_flatten_fanouts() != 1)
    MSG_INTERNAL_ERROR::report("iterm()->get_source()->count_flatten_fanouts() == 1", "VESK", __FILE__, __LINE__);
}

// Candidates are tried in sorted order, each with a fresh request, and the first one kept ends the
// search.
bool VESK_RESYN_AND_REROUTE_SOLN::swap_late_arrival() {
  VESK_SWAP_PLAN plan;
  if (!plan_swap(plan)) return false;
  for (const VESK_SWAP_CANDIDATE& candidate : plan.candidates) {
    VCM_IMPLEMENT_ARGS request;
    queue_swap(plan, candidate, request);
    if (implement_and_check(nullptr, &request, nullptr, nullptr)) return true;
  }
  return false;
}
