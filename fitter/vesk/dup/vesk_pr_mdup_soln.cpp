/*
 * Tries to move a timing-critical atom a short distance after routing and keeps the first move
 * that does not worsen the design. A bounding box is grown over the atom and its critical, placed
 * neighbours. Nearby ring points are filtered by that box. Then implement tries each point in turn
 * under a change-manager checkpoint, judging the setup WNS cost against the stored map and hold
 * slack against the atom's own starting hold slack. Every rejected point is undone, and an
 * optional check compares the restored timing with the baseline map.
 */
#include "dup/vesk_pr_mdup_soln.h"

#include <algorithm>

#include "apply/vesk_apply.h"
#include "apply/vesk_apply_post_route.h"
#include "cdb/cdb_atom_iterm.h"
#include "dev/dev_element.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cfg/cfg.h"
#include "dup/vesk_ring_locations.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "modify/vesk_vcm_status.h"
#include "msg/msg.h"
#include "place/place_db.h"
#include "postroute/vesk_atom_budgets.h"
#include "tdb/tdb_types.h"
#include "timing/vesk_tdb_api.h"
#include "timing/vesk_wns_compare.h"
#include "util/vesk_message.h"
#include "vcm/vcm.h"

namespace {

// A connection with this margin or less is critical.
constexpr int CRITICAL_MARGIN = 25;

// Inclusive and unset-aware: margin 25 or -40 is critical, margin 30 is not, and TDB_NOT_SET never
// is, whatever its value.
bool critical(int margin) { return margin <= CRITICAL_MARGIN && margin != TDB_NOT_SET; }

// The placed (not eplace) location. An unplaced atom is reported as an internal error before the
// lookup.
std::pair<int, int> xy_of(const PLACE_DB* db, const CDB_ATOM_NODE* atom) {
  const unsigned gid = atom->get_location_index();
  if (gid == DEV_ILLEGAL_GLOBAL_ID)
    MSG_INTERNAL_ERROR::report("gid != DEV_ILLEGAL_GLOBAL_ID", "VESK", __FILE__, __LINE__);
  return db->get_xy_from_gid(gid);
}

// The location index read as a signed int must be non-negative for the atom to count as placed.
bool on_place_block(const CDB_ATOM_NODE* atom) { return static_cast<int>(atom->get_location_index()) >= 0; }

}  // namespace

// The first point sets both corners; later points only widen the box.
void VESK_CRITICAL_BOX::add(int x, int y) {
  if (!is_valid()) {
    m_min_point = m_max_point = {x, y};
    return;
  }
  m_min_point = {std::min(m_min_point[0], x), std::min(m_min_point[1], y)};
  m_max_point = {std::max(m_max_point[0], x), std::max(m_max_point[1], y)};
}

// Both edges are inclusive, so points on the border are kept.
bool VESK_CRITICAL_BOX::contains(int x, int y) const {
  return x >= m_min_point[0] && x <= m_max_point[0] && y >= m_min_point[1] && y <= m_max_point[1];
}

// Counts grid points, edges included: corners (3,4) and (5,4) give 3 * 1 = 3, and a single point
// gives 1. An inverted side is reported as an internal error.
long long VESK_CRITICAL_BOX::area() const {
  long long area = 1;
  for (size_t dim = 0; dim < 2; ++dim) {
    if (m_max_point.at(dim) < m_min_point.at(dim))
      MSG_INTERNAL_ERROR::report("m_max_point.at(idim) >= m_min_point.at(idim)", "VESK", __FILE__, __LINE__);
    area *= static_cast<long long>(m_max_point[dim]) - m_min_point[dim] + 1;
  }
  return area;
}

// The box starts at the atom's placed location, so it is never empty. Neighbours that are global,
// unplaced or not critical against `map` do not widen it.
VESK_CRITICAL_BOX vesk_critical_neighbor_box(const CDB_ATOM_NODE* atom, const VESK_WNS_MAP& map) {
  const PLACE_DB* db = PLACE_DB::get();
  const VESK_TDB_API* tdb = VESK_DESIGN::Get()->m_tdb_api.get();
  VESK_CRITICAL_BOX box;
  const auto [x, y] = xy_of(db, atom);
  box.add(x, y);
  for (const CDB_ATOM_ITERM* iterm : atom->iterms()) {
    const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
    if (!source || iterm->is_global() || !on_place_block(source->get_my_node())) continue;
    // The margin is measured against the caller's map, not the current timing.
    if (!critical(tdb->get_iterm_margin(iterm, map))) continue;
    const auto [sx, sy] = db->get_xy_from_gid(source->get_my_node()->get_location_index());
    box.add(sx, sy);
  }
  for (const CDB_ATOM_OTERM* oterm : atom->oterms())
    for (const CDB_ATOM_ITERM* load : oterm->fanout(CDB_TRAVERSE::FLATTEN)) {
      if (load->is_global() || !on_place_block(load->get_my_node())) continue;
      // A load without a timing node measures nothing, which is never critical.
      if (!critical(tdb->get_iterm_margin(load, map))) continue;
      const auto [lx, ly] = db->get_xy_from_gid(load->get_my_node()->get_location_index());
      box.add(lx, ly);
    }
  // When no neighbour widened the box, it is grown to the 3 by 3 square around the atom. Example:
  // the atom at (7,7) gives (6,6) to (8,8), area 9, so the ring filter keeps the adjacent sites.
  if (box.area() == 1) {
    box.add(x - 1, y - 1);
    box.add(x + 1, y + 1);
  }
  return box;
}

// Without a setting, the restore check and the box filter are on, moves reach a Manhattan distance
// of 2, and atoms with more than 50 fanouts are skipped.
VESK_PR_MDUP_SOLN::VESK_PR_MDUP_SOLN(VESK_WNS_MAP* wns_map, int msg_level)
    : m_restore_checkpoint_check(cfg_is_on("vesk_vcm_restore_checkpoint_check", true)),
      m_filter_using_convex_hull(cfg_is_on("vesk_pr_mdup_filter_using_convex_hull", true)),
      m_max_manhattan_distance(cfg_get_int_value("vesk_pr_move_max_manhattan_distance", 2)),
      m_fanout_limit(cfg_get_int_value("vesk_pr_mdup_fanout_limit", 50)),
      m_msg_level(msg_level),
      m_place_db(PLACE_DB::get()),
      m_wns_map(wns_map) {
  if (!m_place_db) MSG_INTERNAL_ERROR::report("m_place_db != nullptr", "VESK", __FILE__, __LINE__);
}

std::vector<std::pair<int, int>> VESK_PR_MDUP_SOLN::collect_candidate_locations(const CDB_ATOM_NODE* atom,
                                                                               const VESK_CRITICAL_BOX& box) const {
  // A negative eplace coordinate means no location, and no point is tried.
  if (atom->m_eplace_x < 0 || atom->m_eplace_y < 0) {
    vesk_print_message(m_msg_level, "Atom %d does not have a location\n", atom->get_id());
    return {};
  }
  const auto [x, y] = xy_of(m_place_db, atom);
  // Rings are centred on the placed location from xy_of, while the eplace test above is only a
  // guard.
  std::vector<std::pair<int, int>> points = vesk_collect_ring_locations(x, y, m_max_manhattan_distance, atom);
  if (m_filter_using_convex_hull)
    points.erase(std::remove_if(points.begin(), points.end(),
                                [&box](const std::pair<int, int>& p) { return !box.contains(p.first, p.second); }),
                 points.end());
  return points;
}

// Budgets come from the engine's WNS map, not from the map pointer this solution holds.
void VESK_PR_MDUP_SOLN::build_implement_args(const CDB_ATOM_NODE* atom, VCM_IMPLEMENT_ARGS& args) const {
  vesk_add_atom_delay_budgets(atom, m_fanout_limit, m_engine->m_wns_map, args);
}

bool VESK_PR_MDUP_SOLN::implement() {
  CDB_ATOM_NODE* atom = m_oterm->get_my_node();
  if (m_fanout_limit > 0 && m_oterm->count_flatten_fanouts() > m_fanout_limit) {
    vesk_print_message(m_msg_level, "Skipping atom %d as it has more than %d fanouts\n", atom->get_id(),
                       m_fanout_limit);
    return false;
  }
  VESK_AMU* amu = VESK_AMU::Get();
  VESK_TDB_API* tdb = VESK_DESIGN::Get()->m_tdb_api.get();
  // Copied before any move, so that the restore check below compares with the timing as it stood
  // before this solution started.
  const VESK_WNS_MAP baseline = *m_wns_map;
  const int setup_baseline = vesk_get_wns_cost(baseline);
  // The hold limit is the atom's own current worst reroute hold slack, not zero as in the register
  // solutions.
  const int hold_baseline = tdb->get_atom_worst_reroute_hold_slack(atom, true);
  const std::vector<std::pair<int, int>> points =
      collect_candidate_locations(atom, vesk_critical_neighbor_box(atom, baseline));
  VESK_FLOP_TRACKING_SCOPE tracking(tdb);
  VCM_IMPLEMENT_ARGS request;
  build_implement_args(atom, request);
  bool accepted = false;
  for (const auto& [x, y] : points) {
    if (tdb->has_vcm_pending_changes())
      MSG_INTERNAL_ERROR::report("!m_tdb_api->has_vcm_pending_changes()", "VESK", __FILE__, __LINE__);
    const uint64_t checkpoint = amu->m_vcm->get_checkpoint_id();
    const int gid = amu->m_vcm->find_location_at_xy(atom, {x, y}, nullptr);
    // The nearest free site may be the atom's own: that is no move either.
    if (gid == -1 || static_cast<unsigned>(gid) == atom->get_location_index()) {
      vesk_print_message(m_msg_level, "No legal gid found for LAB at  (%d, %d)\n", x, y);
      // Nothing has changed yet, but the return keeps the checkpoint handling the same for every
      // point.
      amu->return_to_vcm_checkpoint(checkpoint);
      continue;
    }
    amu->set_gid(atom, static_cast<unsigned>(gid), false);
    tdb->reset_changed_flops();
    // Each try gets a fresh copy of the request, because the implement call takes the arguments by
    // pointer and every try must start from the same budgets.
    VCM_IMPLEMENT_ARGS copy = request;
    const VCM_RESULT result = amu->implement_vcm_changes(&copy);
    int cost = setup_baseline;
    bool ok = false;
    if (result.status == VCM_STATUS_SUCCESS) {
      tdb->commit_changes();
      VESK_WNS_MAP now;
      tdb->get_wns_map(now);
      cost = vesk_get_wns_cost(now);
      // Setup is judged first, and an equal cost passes; hold is looked at only when setup has not
      // degraded.
      if (cost < setup_baseline) {
        vesk_print_message(m_msg_level, "Set up degraded for Lab at (%d, %d), %d --> %d", x, y, setup_baseline, cost);
      } else {
        const VESK_FLOP_MAP* flops = tdb->get_changed_flops(false);
        // With no changed-register map, hold equals its baseline and passes. Example: baseline -10
        // and a new worst hold of -12 is rejected.
        const int hold = flops ? tdb->get_worst_hold_slack_of_flops(*flops, true, hold_baseline) : hold_baseline;
        if (hold < hold_baseline)
          vesk_print_message(m_msg_level, "Hold degraded for Lab at (%d, %d), %d --> %d", x, y, hold_baseline, hold);
        else
          ok = true;
      }
    } else {
      vesk_print_message(m_msg_level, "VCM Implement Failed for Lab at (%d, %d) = %s", x, y,
                         vesk_vcm_status_text(result.status));
    }
    if (ok) {
      // A second commit, so the kept move's timing is committed before the loop stops.
      tdb->commit_changes();
      vesk_print_message(m_msg_level, "Placement Adjustment Success for Lab at (%d, %d), WNS improved from %d to %d", x,
                         y, setup_baseline, cost);
      accepted = true;
      break;
    }
    amu->return_to_vcm_checkpoint(checkpoint);
    // The check only prints a mismatch; the loop goes on to the next point either way.
    if (m_restore_checkpoint_check) {
      tdb->commit_changes();
      VESK_WNS_MAP restored;
      tdb->get_wns_map(restored);
      int diff = 0;
      if (!vesk_compare_wns_maps(restored, baseline, &diff))
        vesk_print_message(m_msg_level, "ERROR: VCM UNDO Timing mismatch of %d ps\n", diff);
    }
  }
  // Runs whether or not a move was kept, so the next solution starts with fresh changed-register
  // tracking.
  tdb->reset_changed_flops();
  return accepted;
}
