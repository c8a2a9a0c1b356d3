/*
 * Tries to retime a register forward toward a load by copying it nearer and moving loads onto the
 * copy. implement optionally brings in global-skew RACAD around retime_forward. retime_forward
 * rejects RAM sinks, chooses whether all loads move (registers with secondary signals) or only the
 * given one, and logs margins. try_forward_retime picks an aim point and samples a line to it.
 * try_forward_reg probes locations, then for each one builds, places and implements a copy,
 * keeping the first that worsens neither WNS cost nor hold slack and otherwise returning to one
 * VCM checkpoint. Options live in file statics set by vesk_read_alm_ff_forward_options.
 */
#include "postroute/vesk_alm_ff_forward.h"

#include <algorithm>
#include <climits>

#include "apply/vesk_apply.h"
#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cfg/cfg.h"
#include "dev/dev_element.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "skew/vesk_racad.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"
#include "vcm/vcm.h"

namespace {
// Prefix of every debug message written here.
constexpr const char* SOLN = "VESK_RESCHEDULE_ALM_FF_FORWARD_SOLN";

// Shared by every call; these defaults equal the fallbacks in vesk_read_alm_ff_forward_options, so
// they hold until it runs.
bool s_use_incr_racad = false;
bool s_skip_secondary_sig = false;
int s_bypass_fanouts_threshold = 40;

// Converts a global location id to grid x and y through the design's place and route info; an
// illegal id is reported as an internal error.
std::pair<int, int> xy_of_gid(unsigned gid) {
  if (gid == DEV_ILLEGAL_GLOBAL_ID)
    MSG_INTERNAL_ERROR::report("gid != DEV_ILLEGAL_GLOBAL_ID", "VESK", __FILE__, __LINE__);
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  const VESK_LOCATION where = vesk_gid_to_location(*design->m_place_info, design->m_route_info, gid);
  return {where.x, where.y};
}

// Uses the atom's current placement, so after a move it gives the new spot.
std::pair<int, int> xy_of(const CDB_ATOM_NODE* atom) { return xy_of_gid(atom->get_location_index()); }

// Connected inputs besides data that are not global: clock enable, clears,
// a local clock.
bool has_secondary_signals(const CDB_ATOM_NODE* reg) {
  // Non-registers and Vimo registers never count as having secondary signals.
  if (!reg->is_ff() || VESK_DESIGN::Get()->is_vimo_reg(reg)) return false;
  for (const CDB_ATOM_ITERM* iterm : reg->iterms()) {
    // Unconnected and constant inputs are ignored, as are inputs on any global network other than
    // local.
    if (!iterm->is_connected() || iterm->is_vcc_or_gnd()) continue;
    const int global = iterm->get_global_type();
    if (global != CDB_ATOM_ITERM_GLOBAL_NONE && global != CDB_ATOM_ITERM_GLOBAL_LOCAL) continue;
    const int type = iterm->get_port_type();
    // Any input other than data and the one other port type compared by number counts, so a single
    // such input decides.
    if (type != DB_DATA_IN && type != 680) return true;
  }
  return false;
}
}  // namespace

// Reads the three options into the file statics; a missing option keeps its default.
void vesk_read_alm_ff_forward_options() {
  s_use_incr_racad = cfg_is_on("vesk_alm_ff_fwd_retime_use_incr_racad", false);
  s_skip_secondary_sig = cfg_is_on("vesk_skip_secondary_sig", false);
  s_bypass_fanouts_threshold = cfg_get_int_value("vesk_alm_ff_fwd_retime_bypass_fanouts_threshold", 40);
}

// Samples four points at thirds from start to end inclusive, rounding each by adding 0.5 and
// truncating; the set drops repeats and orders points by x, then y. Example: (0,0) to (6,3) gives
// (0,0),(2,1),(4,2),(6,3); (0,0) to (1,0) gives only (0,0) and (1,0).
std::set<std::pair<int, int>> vesk_line_points(int x0, int y0, int x1, int y1) {
  std::set<std::pair<int, int>> points;
  const float fx0 = static_cast<float>(x0), fy0 = static_cast<float>(y0);
  const float dx = (static_cast<float>(x1) - fx0) / 3.0f, dy = (static_cast<float>(y1) - fy0) / 3.0f;
  for (int i = 0; i <= 3; ++i)
    points.emplace(static_cast<int>(dx * static_cast<float>(i) + fx0 + 0.5f),
                   static_cast<int>(dy * static_cast<float>(i) + fy0 + 0.5f));
  return points;
}

// Asks the VCM for a location for the atom at each point, in the set's order; points where it
// returns -1 are dropped.
std::vector<unsigned> vesk_find_locations_at_points(const std::set<std::pair<int, int>>& points,
                                                    const CDB_ATOM_NODE* atom) {
  const VCM* vcm = VESK_AMU::Get()->m_vcm.get();
  std::vector<unsigned> gids;
  for (const std::pair<int, int>& point : points) {
    const int gid = vcm->find_location_at_xy(atom, point, nullptr);
    if (gid != -1) gids.push_back(static_cast<unsigned>(gid));
  }
  return gids;
}

bool VESK_RESCHEDULE_ALM_FF_FORWARD_SOLN::implement() {
  // The try is judged with global-skew RACAD in place when asked; only what
  // this call applied is removed, so a caller's RACAD stays for its later
  // tries. Both calls do nothing without a RACAD manager.
  const bool was_applied = vesk_racad_applied;
  if (s_use_incr_racad) vesk_apply_racad(VESK_RACAD_GLOBAL_SKEW, true);
  const bool applied_here = !was_applied && vesk_racad_applied;
  const bool moved = retime_forward();
  if (applied_here) vesk_remove_racad();
  return moved;
}

bool VESK_RESCHEDULE_ALM_FF_FORWARD_SOLN::retime_forward() {
  const CDB_ATOM_NODE* sink = m_iterm->get_my_node();
  // RAM and LUTRAM sinks are never retimed toward.
  if (sink->is_ram() || sink->is_lutram()) return false;
  CDB_ATOM_NODE* reg = m_oterm->get_my_node();
  if (!reg) MSG_INTERNAL_ERROR::report("base_atom", "VESK", __FILE__, __LINE__);
  VESK_TDB_API* tdb = VESK_DESIGN::Get()->m_tdb_api.get();
  VESK_WNS_MAP map;
  tdb->get_wns_map(map);
  // These margins and the fanout count below feed only the debug messages.
  const int q = tdb->get_oterm_margin(m_oterm, map);
  const int d = tdb->get_iterm_margin(reg->get_input_term_by_type(DB_DATA_IN), map);
  const bool verbose = vesk_debug_msg_enabled(m_msg_level);
  if (verbose) {
    vesk_print_message(m_msg_level, "%s atom %d ", SOLN, static_cast<int>(reg->get_id()));
    vesk_print_message(m_msg_level, "%s orig margin output Q: %d input D: %d", SOLN, q, d);
  }
  const bool secondary = has_secondary_signals(reg);
  const bool multiple = m_oterm->get_number_of_local_fanouts(false) > 1;
  // The option skips registers with secondary signals before any change is made, so nothing needs
  // undoing.
  if (s_skip_secondary_sig && secondary) return false;
  // Both scopes last for the whole try and end on every return below.
  VESK_DISCONNECT_FLAG_SCOPE flag(true);
  VESK_FLOP_TRACKING_SCOPE tracking(tdb);
  const auto [sx, sy] = xy_of(reg);
  const auto [tx, ty] = xy_of(sink);
  CDB_ATOM_NODE* new_reg = nullptr;
  bool moved = false;
  if (secondary) {
    // A register with secondary signals moves with all its loads, few enough.
    if (m_oterm->get_number_of_local_fanouts(false) <= s_bypass_fanouts_threshold)
      moved = try_forward_retime(new_reg, true);
    if (verbose) vesk_print_message(m_msg_level, "Try forward retime bypass success? %d", moved ? 1 : 0);
  } else {
    moved = try_forward_retime(new_reg, false);
    if (verbose) vesk_print_message(m_msg_level, "Try forward retime no bypass success? %d", moved ? 1 : 0);
  }
  if (moved) {
    if (!new_reg) MSG_INTERNAL_ERROR::report("new_node_crit", "VESK", __FILE__, __LINE__);
    const int new_d = tdb->get_iterm_margin(new_reg->get_input_term_by_type(DB_DATA_IN), map);
    const int new_q = tdb->get_oterm_margin(new_reg->get_output_term_by_type(DB_REG_OUT), map);
    const auto [nx, ny] = xy_of(new_reg);
    if (verbose)
      vesk_print_message(m_msg_level,
                         "%s move summary has_secondary_signals? %d has_multiple_fanouts? %d src (%d, %d)->dst (%d, "
                         "%d),  new (%d, %d), orig margin %d %d new margin %d %d",
                         SOLN, secondary ? 1 : 0, multiple ? 1 : 0, sx, sy, tx, ty, nx, ny, d, q, new_d, new_q);
  } else if (verbose) {
    vesk_print_message(m_msg_level,
                       "%s move fail has_secondary_signals? %d has_multiple_fanouts? %d src (%d, %d)->dst (%d, %d), "
                       "orig margin %d %d",
                       SOLN, secondary ? 1 : 0, multiple ? 1 : 0, sx, sy, tx, ty, d, q);
  }
  // Clears the changed-flop record on success and failure alike.
  tdb->reset_changed_flops();
  return moved;
}

bool VESK_RESCHEDULE_ALM_FF_FORWARD_SOLN::try_forward_retime(CDB_ATOM_NODE*& new_reg, bool bypass) {
  // The caller must pass a null new_reg; it is set only on success.
  if (new_reg) MSG_INTERNAL_ERROR::report("new_atom == nullptr", "VESK", __FILE__, __LINE__);
  CDB_ATOM_NODE* reg = m_oterm->get_my_node();
  const auto [sx, sy] = xy_of(reg);
  std::pair<int, int> target = xy_of(m_iterm->get_my_node());
  std::vector<CDB_ATOM_ITERM*> loads;
  if (bypass) {
    // Bypass aims at the centre of the loads' bounding box, truncated: loads at x 2 and 7 give
    // (2+7)*0.5 = 4.5, so x 4.
    int min_x = INT_MAX, min_y = INT_MAX, max_x = INT_MIN, max_y = INT_MIN;
    for (CDB_ATOM_ITERM* load = m_oterm->get_first_fanout(); load;
         load = load->get_next_fanout(CDB_TRAVERSE::FLATTEN)) {
      loads.push_back(load);
      const auto [x, y] = xy_of(load->get_my_node());
      min_x = std::min(min_x, x), max_x = std::max(max_x, x);
      min_y = std::min(min_y, y), max_y = std::max(max_y, y);
    }
    target = {static_cast<int>(static_cast<float>(min_x + max_x) * 0.5f),
              static_cast<int>(static_cast<float>(min_y + max_y) * 0.5f)};
  } else {
    // Without bypass only the given load moves, and the aim point is its own atom.
    loads.push_back(m_iterm);
  }
  // The line runs from the register's current place to the aim point.
  const bool moved = try_forward_reg(vesk_line_points(sx, sy, target.first, target.second), reg, loads, bypass, new_reg);
  if (moved && !new_reg) MSG_INTERNAL_ERROR::report("new_atom", "VESK", __FILE__, __LINE__);
  return moved;
}

bool VESK_RESCHEDULE_ALM_FF_FORWARD_SOLN::try_forward_reg(const std::set<std::pair<int, int>>& points,
                                                          CDB_ATOM_NODE* reg, const std::vector<CDB_ATOM_ITERM*>& loads,
                                                          bool bypass, CDB_ATOM_NODE*& new_reg) {
  const bool verbose = vesk_debug_msg_enabled(m_msg_level);
  if (verbose) vesk_print_message(m_msg_level, "%s try_forward_reg has_secondary_sig %d ", SOLN, bypass ? 1 : 0);
  if (new_reg) MSG_INTERNAL_ERROR::report("new_atom == nullptr", "VESK", __FILE__, __LINE__);
  VESK_AMU* amu = VESK_AMU::Get();
  VESK_TDB_API* tdb = VESK_DESIGN::Get()->m_tdb_api.get();
  VESK_WNS_MAP map;
  tdb->get_wns_map(map);
  // Baseline WNS cost that every try is compared against.
  const int start_cost = vesk_get_wns_cost(map);
  // Every try goes back to this checkpoint, whatever its id.
  const uint64_t checkpoint = amu->get_vcm_checkpoint();
  if (!bypass && loads.size() != 1) MSG_INTERNAL_ERROR::report("iterms.size() == 1", "VESK", __FILE__, __LINE__);
  // Where a copy could go: probed on a trial copy, undone at once.
  const std::pair<int, int> own = xy_of(reg);
  std::vector<unsigned> gids = vesk_find_locations_at_points(points, move_loads_to_copy(reg, loads));
  amu->return_to_vcm_checkpoint(checkpoint);
  // A copy in the register's own LAB shortens nothing: at best it ties.
  std::erase_if(gids, [&](unsigned gid) { return xy_of_gid(gid) == own; });
  if (verbose) vesk_print_message(m_msg_level, "%s restore finish 0 ", SOLN);
  // Candidates are tried in the point set's x-then-y order, not by distance from the register.
  for (unsigned gid : gids) {
    // Each iteration must start clean at the checkpoint, which the failure path at the loop's end
    // restores.
    VESK_ASSERT(!tdb->has_vcm_pending_changes());
    if (amu->get_vcm_checkpoint() != checkpoint)
      MSG_INTERNAL_ERROR::report("checkpoint == start checkpoint", "VESK", __FILE__, __LINE__);
    tdb->reset_changed_flops();
    if (gid == DEV_ILLEGAL_GLOBAL_ID)
      MSG_INTERNAL_ERROR::report("gid != DEV_ILLEGAL_GLOBAL_ID", "VESK", __FILE__, __LINE__);
    CDB_ATOM_NODE* copy = move_loads_to_copy(reg, loads);
    // The copy is placed at the candidate before the change manager implements the pending
    // changes.
    amu->set_gid(copy, gid, false);
    const bool ok = amu->implement_vcm_changes(nullptr).status == VCM_STATUS_SUCCESS;
    if (verbose) vesk_print_message(m_msg_level, "%s after implement move_ok ? %d ", SOLN, ok ? 1 : 0);
    bool degraded = false;
    if (ok) {
      if (verbose) vesk_print_message(m_msg_level, "%s move_ok ", SOLN);
      tdb->commit_changes();
      VESK_WNS_MAP now;
      tdb->get_wns_map(now);
      const int cost = vesk_get_wns_cost(now);
      if (verbose) {
        vesk_print_message(m_msg_level, "%s root_wns %d", SOLN, start_cost);
        vesk_print_message(m_msg_level, "%s new_wns %d", SOLN, cost);
        vesk_print_message(m_msg_level, "%s new_node_temp input : %d", SOLN,
                           tdb->get_iterm_margin(copy->get_input_term_by_type(DB_DATA_IN), now));
        vesk_print_message(m_msg_level, "%s new_node_temp output: %d", SOLN,
                           tdb->get_oterm_margin(copy->get_output_term_by_type(DB_REG_OUT), now));
      }
      const VESK_FLOP_MAP* changed = tdb->get_changed_flops(false);
      const int hold = changed ? tdb->get_worst_hold_slack_of_flops(*changed, true, 0) : 0;
      // A cost below the start counts as worse, and a negative worst hold slack among changed
      // flops also rejects; without a changed-flop map, hold counts as 0 and cannot reject.
      degraded = cost < start_cost || hold < 0;
      if (!degraded) {
        // The first acceptable candidate wins; its changes stay committed and the checkpoint is
        // not restored.
        new_reg = copy;
        return true;
      }
    }
    if (verbose)
      vesk_print_message(m_msg_level, "%s non nodes move_ok %d find_better %d timing_degraded %d ", SOLN, ok ? 1 : 0,
                         0, degraded ? 1 : 0);
    // A failed or worse try undoes everything back to the common checkpoint.
    amu->return_to_vcm_checkpoint(checkpoint);
  }
  return false;
}

CDB_ATOM_NODE* VESK_RESCHEDULE_ALM_FF_FORWARD_SOLN::move_loads_to_copy(CDB_ATOM_NODE* reg,
                                                                      const std::vector<CDB_ATOM_ITERM*>& loads) {
  VESK_AMU* amu = VESK_AMU::Get();
  amu->open_pending_window();
  CDB_ATOM_NODE* copy = amu->m_vcm->duplicate_atom(reg, nullptr, 1);
  if (!copy) MSG_INTERNAL_ERROR::report("new_atom != nullptr", "VESK", __FILE__, __LINE__);
  CDB_ATOM_OTERM* q = copy->get_output_term_by_type(DB_REG_OUT);
  for (CDB_ATOM_ITERM* load : loads) {
    // Each load is disconnected, and its connection record is reused with the copy's register
    // output as source.
    VCM_CONNECTION connection = amu->diconnect_iterm_vcm(load);
    connection.set_source(q);
    connection.set_dest(load);
    amu->connect_iterm_vcm(connection);
  }
  // The original is deleted once it has no fanout left, for example when bypass moved every load
  // or its only load was moved.
  if (!reg->has_fanout()) amu->delete_atom(reg);
  return copy;
}
