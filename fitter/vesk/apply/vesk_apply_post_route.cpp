/*
 * Supports tries that run after routing. `begin_change` takes a change-manager checkpoint, sets
 * the disconnect flag, records the loops, and reads the WNS cost and hold baselines.
 * `implement_and_check` then implements the pending edits and rejects a change that closes a loop
 * or makes a low-powering slot register. It then compares setup cost and hold slack with the
 * baselines and restores the checkpoint when the change is not kept. The scope guards save and put
 * back tracking and the disconnect flag. `vesk_resolve_route_source` picks the output whose routed
 * net is measured for hold.
 */
#include "apply/vesk_apply_post_route.h"

#include <cstdint>
#include <optional>

#include "apply/vesk_apply.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "dev/dev_family.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "modify/vesk_vcm_status.h"
#include "sta/sta.h"
#include "tdb/tdb_types.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"
#include "vcm/vcm_util.h"

// Both baselines read as unset until `begin_change` runs.
VESK_APPLY_POST_ROUTE_SOLN::VESK_APPLY_POST_ROUTE_SOLN()
    : m_start_wns_cost(TDB_NOT_SET), m_start_hold_slack(TDB_NOT_SET) {}

void VESK_APPLY_POST_ROUTE_SOLN::begin_change(CDB_ATOM_OTERM* driver, bool disconnect_flag) {
  VESK_AMU* amu = VESK_AMU::Get();
  VESK_TDB_API* tdb = VESK_DESIGN::Get()->m_tdb_api.get();
  if (tdb->has_vcm_pending_changes())
    MSG_INTERNAL_ERROR::report("!m_tdb_api->has_vcm_pending_changes()", "VESK", __FILE__, __LINE__);
  // Ids count the batches implemented since the engine's last clear, so they
  // stay small; one that does not fit would restore the wrong state.
  const uint64_t id = amu->get_vcm_checkpoint();
  // An id above INT32_MAX is reported but still narrowed, so the stored checkpoint would be wrong.
  if (id > static_cast<uint64_t>(INT32_MAX))
    MSG_INTERNAL_ERROR::report("checkpoint <= INT32_MAX", "VESK", __FILE__, __LINE__);
  m_checkpoint = static_cast<int32_t>(id);
  m_saved_disconnect_flag = amu->m_vcm_disconnect_mode;
  amu->m_vcm_disconnect_mode = disconnect_flag;
  m_start_wns_cost = vesk_get_wns_cost(m_engine->m_wns_map);
  // Without a driver the hold baseline is 0, and the changed registers are measured against it.
  m_start_hold_slack = driver ? tdb->worst_reroute_hold_slack(vesk_resolve_route_source(driver), true) : 0;
  m_loops.take();
}

bool VESK_APPLY_POST_ROUTE_SOLN::implement_and_check(CDB_ATOM_OTERM* driver, VCM_IMPLEMENT_ARGS* request,
                                                     bool* setup_degraded, bool* hold_degraded) {
  VESK_AMU* amu = VESK_AMU::Get();
  VESK_TDB_API* tdb = VESK_DESIGN::Get()->m_tdb_api.get();
  // Without a driver the hold check reads the registers the change touched.
  std::optional<VESK_FLOP_TRACKING_SCOPE> tracking;
  if (!driver) {
    tracking.emplace(tdb);
    tdb->reset_changed_flops();
  }
  const VCM_RESULT result = amu->implement_vcm_changes(request);
  // The out flags are cleared first, so every path, failure included, leaves them meaningful.
  if (setup_degraded) *setup_degraded = false;
  if (hold_degraded) *hold_degraded = false;
  bool ok = result.status == VCM_STATUS_SUCCESS;
  if (ok) {
    VESK_WNS_MAP map;
    tdb->get_wns_map(map);
    const int cost = vesk_get_wns_cost(map);
    // A loop or low slot register is restored whatever the flags, and it is checked before timing.
    if (m_loops.closes_loop(name()) || makes_low_slot_register(result)) {
      ok = false;
    } else if (cost < m_start_wns_cost) {
      vesk_print_message(2, "%s : Setup Slack Degraded %d --> %d\n", name(), m_start_wns_cost, cost);
      if (setup_degraded) *setup_degraded = true;
      else ok = false;
    } else {
      int hold = 0;
      if (driver) {
        hold = tdb->worst_reroute_hold_slack(vesk_resolve_route_source(driver), true);
      } else if (const VESK_FLOP_MAP* flops = tdb->get_changed_flops(false)) {
        hold = tdb->get_worst_hold_slack_of_flops(*flops, true, 0);
      }
      // From a baseline of -5, a hold of -8 counts as degraded.
      if (hold < m_start_hold_slack) {
        vesk_print_message(2, "%s : Hold Slack Degraded %d --> %d\n", name(), m_start_hold_slack, hold);
        if (hold_degraded) *hold_degraded = true;
        else ok = false;
      }
    }
    if (!ok) restore_checkpoint();
  } else {
    vesk_print_message(2, "%s : VCM Implement Failed\n", name());
    vesk_print_message(2, "%s : VCM status %d (%s)", name(), result.status, vesk_vcm_status_text(result.status));
    for (const std::string& why : result.messages) vesk_print_message(2, "%s : %s", name(), why.c_str());
    restore_checkpoint();
  }
  amu->m_vcm_disconnect_mode = m_saved_disconnect_flag;
  if (!driver) {
    tdb->reset_changed_flops();
    tracking.reset();
  }
  // A failed try commits and re-times, so the next `begin_change` finds nothing pending; it
  // reports an internal error otherwise.
  if (!ok) {
    tdb->commit_changes();
    sta_increm_update_timing();
  }
  return ok;
}

// This applies only to DEV_FAMILY_MORROWDALE. Among the created atoms, only registers on a slot
// are checked. A true return from `vesk_get_power_up`, or a high power-up, passes the atom, and
// the first failing register ends the scan.
bool VESK_APPLY_POST_ROUTE_SOLN::makes_low_slot_register(const VCM_RESULT& result) const {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  if (design->get_family() != DEV_FAMILY_MORROWDALE) return false;
  for (const unsigned id : result.created_atoms) {
    const CDB_ATOM_NODE* atom = design->m_atom_netlist->get_atom_by_id(id);
    if (!atom || !atom->is_ff() || !design->is_vimo_reg(atom)) continue;
    bool high = false;
    if (vesk_get_power_up(atom, high) || high) continue;
    vesk_print_message(2, "%s : slot register %s powers up low", name(), atom->get_string_hpath().c_str());
    return true;
  }
  return false;
}

void VESK_APPLY_POST_ROUTE_SOLN::restore_checkpoint() { VESK_AMU::Get()->return_to_vcm_checkpoint(m_checkpoint); }

// `m_switched_on` is true only when tracking was off, so the destructor never turns off tracking
// that someone else started.
VESK_FLOP_TRACKING_SCOPE::VESK_FLOP_TRACKING_SCOPE(VESK_TDB_API* tdb)
    : m_tdb(tdb), m_switched_on(!tdb->m_track_changed_flops) {
  if (m_switched_on) m_tdb->track_changed_flops(true, true);
}

VESK_FLOP_TRACKING_SCOPE::~VESK_FLOP_TRACKING_SCOPE() {
  if (m_switched_on) m_tdb->track_changed_flops(false, false);
}

VESK_DISCONNECT_FLAG_SCOPE::VESK_DISCONNECT_FLAG_SCOPE(bool value)
    : m_saved(VESK_AMU::Get()->m_vcm_disconnect_mode) {
  VESK_AMU::Get()->m_vcm_disconnect_mode = value;
}

VESK_DISCONNECT_FLAG_SCOPE::~VESK_DISCONNECT_FLAG_SCOPE() { VESK_AMU::Get()->m_vcm_disconnect_mode = m_saved; }

// Location -2 takes the route source of the register's data input, while -1 or higher returns the
// driver unchanged. A missing data input, or one without a route source, also falls back to the
// driver.
CDB_ATOM_OTERM* vesk_resolve_route_source(CDB_ATOM_OTERM* driver) {
  const CDB_ATOM_NODE* atom = driver->get_my_node();
  const int gid = static_cast<int>(atom->get_location_index());
  if (gid >= -1) return driver;
  const CDB_ATOM_ITERM* data = atom->get_input_term_by_type(DB_DATA_IN);
  // An unrouted data input has no route source: the register starts the net.
  CDB_ATOM_OTERM* source = data ? VCM_UTIL::get_route_source(data) : nullptr;
  return source ? source : driver;
}
