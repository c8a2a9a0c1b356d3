/*
 * Moves a critical LUT input onto another input port of the same LUT and rewrites the mask so the
 * function stays the same. implement classifies the LUT with vesk_lut_mode and takes the ordered
 * ports from vesk_rotation_targets. It drops free ports whose pin is already used, then tries each
 * remaining port through rotate_inputs until implement_and_check accepts one. rotate_inputs swaps
 * the connections, queues reroutes for terminals sharing their LAB lines, attaches budgets that
 * follow each signal, and rewrites the mask through vesk_rotate_lutmask. get_connection_budget
 * turns the router's present per-segment delays into windows shifted by margin and hold.
 */
#include "postroute/vesk_rotate_reroute.h"

#include <cstdint>
#include <initializer_list>

#include "apply/vesk_apply.h"
#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_lutmask.h"
#include "cdb/cdb_port_names.h"
#include "design/vesk_node_kind.h"
#include "design/vesk_terminals.h"
#include "dev/dev_element.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "place/place_db.h"
#include "sta/sta.h"
#include "tdb/tdb_types.h"
#include "timing/vesk_tdb_api.h"
#include "timing/vesk_tdb_budget.h"
#include "util/vesk_message.h"
#include "vcm/vcm.h"

namespace {
// True only when both d and e are members of set.
bool both_in(int d, int e, std::initializer_list<int> set) {
  auto in = [&](int v) {
    for (int s : set)
      if (v == s) return true;
    return false;
  };
  return in(d) && in(e);
}

const char* mode_text(VESK_LUT_MODE mode) {
  switch (mode) {
    case VESK_LUT_MODE::EXTENDED: return "extended";
    case VESK_LUT_MODE::ARITH: return "arith";
    default: return "normal";
  }
}
}  // namespace

VESK_LUT_MODE vesk_lut_mode(const CDB_ATOM_NODE* lut) {
  if (vesk_is_extended_lut(lut)) return VESK_LUT_MODE::EXTENDED;
  if (vesk_is_arith_lcell(lut)) return VESK_LUT_MODE::ARITH;
  return VESK_LUT_MODE::NORMAL;
}

uint64_t vesk_rotate_lutmask(uint64_t mask, VESK_LUT_MODE mode, int a, int b) {
  // Ports become zero-based input indexes: A is 0, B is 1, and so on up to G at 6.
  const int d = a - DB_DATAA, e = b - DB_DATAA;
  const CDB_LUTMASK m(CDB_LUTMASK::max_num_inputs, mask);
  switch (mode) {
    // Normal mode exchanges the two inputs across the whole mask.
    case VESK_LUT_MODE::NORMAL: return CDB_LUTMASK(m).switch_inputs(d, e).get_value();
    case VESK_LUT_MODE::ARITH: {
      // Arith mode exchanges inside each of the first two 4-input quarters separately, so only A
      // to D (0 to 3) qualify. The second quarter is repacked above the first, starting at bit 16.
      if (!(d >= 0 && d <= 3 && e >= 0 && e <= 3))
        MSG_INTERNAL_ERROR::report("i >= 0 && i <= 3 && j >= 0 && j <= 3", "VESK", __FILE__, __LINE__);
      const uint64_t p = m.get_sub_lutmask_from_4luts(true, false, false, false).switch_inputs(d, e).get_value();
      const uint64_t q = m.get_sub_lutmask_from_4luts(false, true, false, false).switch_inputs(d, e).get_value();
      return (q << 16) | p;
    }
    case VESK_LUT_MODE::EXTENDED: {
      // The lower half reads A to E, the upper A, B, F, G, E on its index bits 0 to 4.
      CDB_LUTMASK p = m.get_sub_lutmask_from_4luts(true, true, false, false);
      CDB_LUTMASK q = m.get_sub_lutmask_from_4luts(false, false, true, true);
      // A, B and E sit at the same index in both halves, so both halves are switched. Only the
      // lower half reads C and D. F and G are index bits 2 and 3 of the upper half, hence d - 3
      // and e - 3. A pair from different groups, such as A with C, has no single exchange and is
      // reported.
      if (both_in(d, e, {0, 1, 4})) {
        p.switch_inputs(d, e);
        q.switch_inputs(d, e);
      } else if (both_in(d, e, {2, 3})) {
        p.switch_inputs(d, e);
      } else if (both_in(d, e, {5, 6})) {
        q.switch_inputs(d - 3, e - 3);
      } else {
        MSG_INTERNAL_ERROR::report("0", "VESK", __FILE__, __LINE__);
      }
      // The upper half goes back to bits 32 to 63 above the lower half.
      return (q.get_value() << 32) | p.get_value();
    }
  }
  // Reached only for a mode outside the three enumerators; the mask comes back unchanged.
  return mask;
}

std::vector<int> vesk_rotation_targets(VESK_LUT_MODE mode, int port, bool partner_occupied) {
  if (mode == VESK_LUT_MODE::EXTENDED) {
    switch (port) {
      // Extended mode offers fixed moves only: A to E or B, B to E, C to D, and F to G. Any other
      // port has no target.
      case DB_DATAA: return {DB_DATAE, DB_DATAB};
      case DB_DATAB: return {DB_DATAE};
      case DB_DATAC: return {DB_DATAD};
      case DB_DATAF: return {DB_DATAG};
      default: return {};
    }
  }
  // Other modes count down from a top port to B and stop at the connection's own port. Example:
  // normal mode with an empty partner on port C gives F, E, D; with the partner occupied it gives
  // E, D; arith mode on port B gives D, C. A port equal to the start gives an empty list.
  const int start = mode == VESK_LUT_MODE::ARITH ? DB_DATAD : partner_occupied ? DB_DATAE : DB_DATAF;
  std::vector<int> out;
  for (int target = start; target >= DB_DATAB && target != port; --target) out.push_back(target);
  return out;
}

bool VESK_ROTATE_AND_REROUTE_SOLN::implement() {
  CDB_ATOM_NODE* lut = m_iterm->get_my_node();
  if (m_msg_level == 2) dump_inputs(lut);
  const int port = m_iterm->get_port_type();
  const VESK_LUT_MODE mode = vesk_lut_mode(lut);
  if (vesk_debug_msg_enabled(m_msg_level)) vesk_print_message(m_msg_level, "SQ_DEBUG: mode: %s", mode_text(mode));
  begin_change(nullptr, false);
  const unsigned partner = VESK_AMU::Get()->get_partner_gid(lut->get_location_index());
  // Occupied means the partner location is legal and holds an atom; only this decides whether port
  // F is offered in normal mode.
  const bool occupied = partner != DEV_ILLEGAL_GLOBAL_ID && PLACE_DB::get()->get_atom(partner);
  std::vector<int> targets;
  for (int target : vesk_rotation_targets(mode, port, occupied)) {
    const CDB_ATOM_ITERM* there = lut->get_input_term_by_type(target);
    // A port with no connected terminal is skipped when its pin already carries another input of
    // the LUT. A connected target is kept, because its connection trades places.
    if ((!there || !there->is_connected()) && vesk_lut_port_pin_taken(lut, target, m_iterm)) {
      if (vesk_debug_msg_enabled(m_msg_level))
        vesk_print_message(m_msg_level, "SQ_DEBUG: port %s is free but its pin carries another input",
                           cdb_input_port_name(target).c_str());
      continue;
    }
    targets.push_back(target);
  }
  for (int target : targets) {
    VCM_IMPLEMENT_ARGS request;
    // Each try gets a fresh request; the first one accepted returns true and the later targets are
    // not tried.
    if (implement_and_check(nullptr, &rotate_inputs(request, lut, port, target), nullptr, nullptr)) return true;
  }
  // Without a target nothing was tried: the caller's flag comes back here.
  if (targets.empty()) VESK_AMU::Get()->m_vcm_disconnect_mode = m_saved_disconnect_flag;
  return false;
}

VCM_IMPLEMENT_ARGS& VESK_ROTATE_AND_REROUTE_SOLN::rotate_inputs(VCM_IMPLEMENT_ARGS& request, CDB_ATOM_NODE* lut,
                                                               int from, int to) {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  VESK_AMU* amu = VESK_AMU::Get();
  CDB_ATOM_ITERM* crit = lut->get_input_term_by_type(from);
  if (!crit) MSG_INTERNAL_ERROR::report("crit_iterm", "VESK", __FILE__, __LINE__);
  CDB_ATOM_ITERM* other = lut->get_input_term_by_type(to);
  // crit's LAB-line terminals are read before any disconnect, while it still sits on its original
  // port.
  const std::vector<CDB_ATOM_ITERM*> crit_line = design->get_shared_lab_line_iterms(crit);
  request = VCM_IMPLEMENT_ARGS();
  VESK_DISCONNECT_FLAG_SCOPE flag(true);
  // The critical budget is read while the signal is still routed to from, so it reflects its
  // present delays.
  const std::vector<ORVIK::DELAY_BUDGET> crit_budget = get_connection_budget(crit);
  if (other && other->is_connected()) {
    const std::vector<ORVIK::DELAY_BUDGET> other_budget = get_connection_budget(other);
    const std::vector<CDB_ATOM_ITERM*> other_line = design->get_shared_lab_line_iterms(other);
    VCM_CONNECTION critical = amu->diconnect_iterm_vcm(crit);
    VCM_CONNECTION moved = amu->diconnect_iterm_vcm(other);
    critical.set_dest(other);
    moved.set_dest(crit);
    // Terminals sharing either LAB line are queued for reroute before both connections are
    // reattached with their swapped destinations.
    for (CDB_ATOM_ITERM* shared : other_line) amu->reroute_iterm(shared, 0, nullptr);
    for (CDB_ATOM_ITERM* shared : crit_line) amu->reroute_iterm(shared, 0, nullptr);
    amu->connect_iterm_vcm(moved);
    amu->connect_iterm_vcm(critical);
    // Each budget goes with its signal.
    if (!other_budget.empty()) request.budgets[crit] = other_budget;
  } else {
    VCM_CONNECTION critical = amu->diconnect_iterm_vcm(crit);
    for (CDB_ATOM_ITERM* shared : crit_line) amu->reroute_iterm(shared, 0, nullptr);
    critical.set_dest(lut, to, 0);
    amu->connect_iterm_vcm(critical);
  }
  // The terminal on to is looked up only after connecting, because a free port may have had no
  // terminal before; it now carries the critical signal.
  if (!crit_budget.empty()) request.budgets[lut->get_input_term_by_type(to)] = crit_budget;
  // The mask is rotated with the same from and to, so the LUT computes the same function once its
  // inputs have traded places.
  amu->set_lutmask(lut, vesk_rotate_lutmask(vesk_get_lutmask(lut), vesk_lut_mode(lut), from, to));
  // Returning the request lets implement pass it straight to implement_and_check.
  return request;
}

std::vector<ORVIK::DELAY_BUDGET> VESK_ROTATE_AND_REROUTE_SOLN::get_connection_budget(CDB_ATOM_ITERM* iterm) const {
  const VESK_TDB_API* tdb = VESK_DESIGN::Get()->m_tdb_api.get();
  VCM_BUDGET_TABLE table;
  VESK_AMU::Get()->m_vcm->get_current_delays_for_connection(iterm, table);
  const auto found = table.find(iterm);
  // A terminal with no entry yields an empty vector, and callers then attach no budget.
  std::vector<ORVIK::DELAY_BUDGET> budgets = found == table.end() ? std::vector<ORVIK::DELAY_BUDGET>{} : found->second;
  CDB_ATOM_ITERM* end = iterm;
  // Segments are visited last to first. The last ends at iterm itself, and each earlier one at the
  // data input of the node driving the current end. A missing source leaves a null end, whose
  // margin and hold become TDB_NOTHING_MEASURED.
  for (size_t k = budgets.size(); k-- > 0;) {
    if (k + 1 < budgets.size()) {
      // The earlier segment ends at the in-routing register that drives this one.
      const CDB_ATOM_OTERM* source = end ? end->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
      end = source ? source->get_my_node()->get_input_term_by_type(DB_DATA_IN) : nullptr;
    }
    TDB_NODE* node = end ? tdb->get_iterm_node(end) : nullptr;
    const int64_t margin = node ? sta_get_min_margin(m_engine->m_wns_map, node, true) : TDB_NOTHING_MEASURED;
    const int64_t hold = node ? sta_get_node_worst_hold_slack(node, false) : TDB_NOTHING_MEASURED;
    int64_t lower = budgets[k].lower, upper = budgets[k].upper;
    // An unknown margin or hold widens the window by 125 on each side.
    if (margin == TDB_NOT_SET || hold == TDB_NOT_SET) {
      lower -= 125;
      upper += 125;
    } else {
      // A margin below 50 shifts both bounds by margin - 50; for example, margin 20 moves (300,
      // 600) to (270, 570). A margin above 100 raises only upper; margin 250 adds 150. Between 50
      // and 100 both bounds stay.
      if (margin < 50) {
        lower += margin - 50;
        upper += margin - 50;
      } else if (margin > 100) {
        upper += margin - 100;
      }
      // Hold slack above 150 lowers the lower bound by the excess: hold 200 takes off 50.
      if (hold > 150) lower += 150 - hold;
    }
    budgets[k] = {vesk_saturate_int(lower), vesk_saturate_int(upper)};
  }
  return budgets;
}

void VESK_ROTATE_AND_REROUTE_SOLN::dump_inputs(const CDB_ATOM_NODE* lut) const {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  const VESK_TDB_API* tdb = design->m_tdb_api.get();
  auto location = [&](const CDB_ATOM_NODE* atom) {
    return design->get_location_name(static_cast<int>(atom->get_location_index()));
  };
  // Prints the LUT's location and full mask, then one line per sourced input with its worst slack,
  // port name and source location, marking the critical one.
  vesk_print_message(2, "SQ_DEBUG: %s : %s", location(lut).c_str(),
                     CDB_LUTMASK::get_string_value(vesk_get_lutmask(lut), CDB_LUTMASK::max_num_inputs).c_str());
  std::string source_location;
  for (const CDB_ATOM_ITERM* iterm : lut->iterms()) {
    const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
    if (!source) continue;
    // A source without a location shows the line before's.
    if (source->get_my_node()->get_location_index() != CDB_ATOM_NO_LOCATION) source_location = location(source->get_my_node());
    vesk_print_message(2, "SQ_DEBUG: %-12d : %s <- %s %s", tdb->get_iterm_worst_slack(iterm),
                       iterm->get_wysiwyg_port_name().c_str(), source_location.c_str(),
                       iterm == m_iterm ? "-- critical" : "");
  }
}
