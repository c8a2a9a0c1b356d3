// Retiming along wires: after the moves across LUTs, a register whose two
// sides differ much in margin slides along its wire toward the critical side
// (a copy takes the near-critical loads of a register with many others).
// Each slide is timed at once and undone when the design's WNS cost drops.
#include <cstdlib>

#include "cdb/cdb_atom_node.h"
#include "design/vesk_terminals.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "modify/vesk_ctree.h"
#include "retime/vesk_retime.h"
#include "retime/vesk_rtm_flop_mgr.h"
#include "sta/sta.h"
#include "tdb/tdb_node.h"
#include "timing/vesk_anno.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"

namespace {
int distance(int x1, int y1, int x2, int y2) { return std::abs(x1 - x2) + std::abs(y1 - y2); }

// The share budget/est of the way from `from` toward `to`, computed as the
// placer does: double fractions narrowed to float, truncated.
void part_of_the_way(int budget, int est, int to_x, int to_y, int from_x, int from_y, int& x, int& y) {
  // Example: budget 30, est 100, to (10,0), from (0,0): near 0.3, far 0.7, x = (int)3.0 = 3, so
  // the point is 30% of the way from `from` toward `to`. Callers pass only budget < est.
  const float near = static_cast<float>(static_cast<double>(budget) / est);
  const float far = static_cast<float>(static_cast<double>(est - budget) / est);
  x = static_cast<int>(static_cast<float>(to_x) * near + static_cast<float>(from_x) * far);
  y = static_cast<int>(static_cast<float>(to_y) * near + static_cast<float>(from_y) * far);
}

}  // namespace

void VESK_RETIME::retime_along_wire(bool strict) {
  // The whole pass is gated by m_settings.m_along_wire. Costs are refreshed against a fresh WNS
  // map before any candidate is read.
  if (!m_settings.m_along_wire) return;
  VESK_WNS_MAP map;
  m_tdb_api->get_wns_map(map);
  m_wns_map = map;
  m_flop_mgr->refresh_costs(m_wns_map, 0, true, true, m_settings.m_crit_range);
  // The moves change the queue: walk the candidates as they were.
  for (VESK_RTM_FLOP* flop : m_flop_mgr->queue().candidates()) move_flop_along_wire(flop, strict);
}

void VESK_RETIME::move_flop_along_wire(VESK_RTM_FLOP* flop, bool strict) {
  if (strict && flop->has_synchronous_controls()) return;
  // The budget is the margin imbalance less 10, capped at the int maximum. Example: an imbalance
  // of 110 gives a budget of 100.
  const int budget = static_cast<int>(std::min<int64_t>(flop->imbalance() - 10, 0x7fffffff));
  if (budget < m_settings.m_wire_retime_margin_diff) return;
  const int cost = vesk_get_wns_cost(m_wns_map);
  int x = -1, y = -1;
  // The register's current place is kept in x, y so the slide can be undone.
  if (!flop->m_atom->get_eplace_location(x, y)) return;
  VESK_CTREE_MARKER* marker = nullptr;
  VESK_CTREE* tree = VESK_AMU::Get()->ctree();
  // An output margin smaller than the input margin makes the load side critical, so the register
  // slides forward toward its loads. Otherwise it slides back toward the driver of its critical
  // pin.
  if (flop->m_out_margin < flop->m_in_margin) {
    const bool moved = move_forward_along_wire(flop, budget, x, y, &marker);
    if (!moved) {
      if (marker) tree->free_marker(marker);
      return;
    }
    ++m_num_fwd_wire_moves;
  } else {
    if (!move_backward_along_wire(flop, budget, x, y)) return;
    ++m_num_bwd_wire_moves;
  }
  VESK_WNS_MAP map;
  m_tdb_api->get_wns_map(map);
  // A cost below the one before the slide undoes it. With a marker, the netlist tree goes back to
  // the marker, which also reverts the duplication. Without one, the old location is restored. A
  // kept slide updates m_wns_map.
  if (vesk_get_wns_cost(map) < cost) {
    if (marker)
      tree->goto_marker(marker);
    else
      vesk_set_eplace_location(VESK_DESIGN::Get(), flop->m_atom, x, y, false);
  } else {
    m_wns_map = map;
  }
  if (marker) tree->free_marker(marker);
}

bool VESK_RETIME::move_forward_along_wire(VESK_RTM_FLOP* flop, int budget, int x, int y, VESK_CTREE_MARKER** marker) {
  const int q = flop->m_out_margin;
  // Loads within 2 * m_wire_retime_margin_diff of the output margin count as near-critical; the
  // others are left out.
  const int near = 2 * m_settings.m_wire_retime_margin_diff;
  int count = 0;
  CDB_ATOM_ITERM* critical = nullptr;
  int e = -1, f = -1;
  std::vector<CDB_ATOM_ITERM*> near_critical;
  for (CDB_ATOM_ITERM* load : flop->m_output->fanout()) {
    ++count;
    TDB_NODE* node = m_tdb_api->get_iterm_node(load);
    m_tdb_api->assert_committed();
    // A load with no timing node gets the largest int, so it is never near-critical.
    const int g = node ? sta_get_min_margin(m_wns_map, node, true) : 2147483647;
    if (std::llabs(static_cast<int64_t>(g) - q) >= near) continue;
    int lx = -1, ly = -1;
    // Any near-critical load without a location cancels the slide.
    if (!load->get_my_node()->get_eplace_location(lx, ly)) return false;
    // Once a critical load is known, a later near-critical load more than 2 away from it
    // (Manhattan) cancels the slide. A load whose y is -1 is exempt from this check.
    if (critical && ly != -1 && distance(lx, ly, e, f) > 2) return false;
    // A load whose margin equals the output margin becomes the target. If several match, the last
    // one wins.
    if (g == q) {
      critical = load;
      e = lx;
      f = ly;
    }
    near_critical.push_back(load);
  }
  if (!critical) return false;
  const int est = vesk_estimate_connection_delay(x, y, e, f, critical);
  int nx = e, ny = f;
  // A budget too small for the whole connection moves only budget/est of the way from the register
  // toward the critical load.
  if (budget < est) part_of_the_way(budget, est, e, f, x, y, nx, ny);
  const int limit = m_settings.m_wire_retime_distant;
  // A new point within the distance limit of the current place isn't worth a slide. A point within
  // the limit of the target snaps onto the target.
  if (distance(nx, ny, x, y) <= limit) return false;
  if (distance(nx, ny, e, f) <= limit) {
    nx = e;
    ny = f;
  }
  if (nx == x && ny == y) return false;
  CDB_ATOM_NODE* atom = flop->m_atom;
  // When more loads lie outside the near-critical set than m_wire_retime_margin_diff, a copy
  // driving only the near-critical loads slides instead. The marker is taken before duplication so
  // the caller can undo it, and the caller also frees it when duplication fails.
  if (count - static_cast<int>(near_critical.size()) > m_settings.m_wire_retime_margin_diff) {
    *marker = VESK_AMU::Get()->ctree()->get_marker();
    CDB_ATOM_OTERM* copy = VESK_AMU::Get()->dup_oterm(flop->m_output, near_critical);
    if (!copy) return false;
    atom = copy->get_my_node();
  }
  vesk_set_eplace_location(VESK_DESIGN::Get(), atom, nx, ny, false);
  return true;
}

bool VESK_RETIME::move_backward_along_wire(VESK_RTM_FLOP* flop, int budget, int x, int y) {
  // The critical pin is valid only below MAX_INPUT_PINS. Otherwise the slide is abandoned.
  CDB_ATOM_ITERM* input = flop->m_crit_pin < VESK_RTM_PIN::MAX_INPUT_PINS ? flop->m_pins[flop->m_crit_pin] : nullptr;
  const CDB_ATOM_OTERM* driver = input ? input->get_source() : nullptr;
  int sx = -1, sy = -1;
  if (!driver || !driver->get_my_node()->get_eplace_location(sx, sy)) return false;
  const int est = vesk_estimate_connection_delay(sx, sy, x, y, input);
  int nx = sx, ny = sy;
  if (budget < est) part_of_the_way(budget, est, sx, sy, x, y, nx, ny);
  const int limit = m_settings.m_wire_retime_distant;
  // The snap check comes first, so a point within the limit of both ends goes onto the driver.
  // This differs from the forward order, which abandons the slide in that case.
  if (distance(nx, ny, sx, sy) <= limit) {
    nx = sx;
    ny = sy;
  } else if (distance(nx, ny, x, y) <= limit) {
    return false;
  }
  if (nx == x && ny == y) return false;
  vesk_set_eplace_location(VESK_DESIGN::Get(), flop->m_atom, nx, ny, false);
  return true;
}
