/*
 * Drives the in-routing retimer. The constructor clears the change manager's disconnect mode and
 * switches off tainting, and load_corners prepares corners and delays. retime_all_domains then
 * runs retime_domain per clock domain for one or more passes. Each pass rebuilds the register
 * queue and tries the worst object one transaction at a time until a stop rule fires. finalize
 * hands the tried masks back, reports and frees pin objects, and the destructor restores the saved
 * disconnect mode.
 */
#include "irtm/vesk_irtm_engine.h"

#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cfg/cfg.h"
#include "cga/cga.h"
#include "cut/cut_atom_dumper.h"
#include "dev/dev_family.h"
#include "fitcc/fitcc_env.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "irtm/vesk_irtm_init_state.h"
#include "irtm/vesk_irtm_log.h"
#include "irtm/vesk_irtm_util.h"
#include "skew/vesk_skew_flags.h"
#include "sta/sta.h"
#include "timing/vesk_tdb_api.h"

IRTM_SETTINGS::IRTM_SETTINGS()
    : m_dump(cfg_is_on("vesk_vimo_dump", false)),
      m_verbose(cfg_is_on("vesk_vimo_verbose", true)),
      m_hold_costing(cfg_is_on("vesk_vimo_hold_costing", true)),
      m_fix_hold_wirelut(cfg_is_on("vesk_vimo_fix_hold_using_wirelut", true)),
      m_fix_hold_reroute(cfg_is_on("vesk_vimo_fix_hold_using_reroute", true)),
      m_reroute_setup_fix(cfg_is_on("vesk_vimo_reroute_setup_fix", true)),
      m_tco_gb(cfg_get_int_value("vesk_vimo_tco_gb", 60)),
      m_dump_verilog(cfg_is_on("vesk_irtm_dump_verilog", false) || cfg_is_on("vesk_piecemeal_verification", false)),
      m_debug_atom_id(cfg_get_int_value("vesk_vimo_debug_atom_id", 0)),
      m_convert_to_alm(cfg_is_on("vesk_irtm_convert_to_alm", false)) {}

// Members are initialised in declaration order. m_amu comes before m_saved_disconnect_flag, and
// m_ff_of_atom comes before m_queue, which uses it to map atoms to objects.
IRTM_ENGINE::IRTM_ENGINE(IRTM_TRIED_MASKS* tried)
    : m_env(VESK_DESIGN::Get()->m_fitcc_env),
      m_netlist(VESK_DESIGN::Get()->m_atom_netlist),
      m_tdb_api(VESK_DESIGN::Get()->m_tdb_api.get()),
      m_amu(VESK_AMU::Get()),
      m_saved_disconnect_flag(m_amu->m_vcm_disconnect_mode),
      m_kept_tried(tried),
      m_ff_of_atom([this](CDB_ATOM_NODE* atom) { return get_or_create_ff(atom); }),
      m_queue(m_ff_of_atom) {
  m_amu->m_vcm_disconnect_mode = false;
  // Every edit reaches the analyser at once; nothing switches tainting on again.
  m_env->set_tdc_tainting_enabled(false);
  irtm_create_util(m_env);
  // On one device family the preferred power-up is high. Elsewhere it is don't care.
  const int prefer = VESK_DESIGN::Get()->get_family() == DEV_FAMILY_MORROWDALE ? IRTM_PU_HIGH : IRTM_PU_DONT_CARE;
  m_initial_state = std::make_unique<IRTM_INITIAL_STATE>(cfg_is_on("vesk_vimo_preserve_initial_state", true),
                                                         cga_current_interface(), prefer);
  dump_atom_netlist(false);
}

IRTM_ENGINE::~IRTM_ENGINE() {
  irtm_delete_util();
  m_changed_atoms.clear();
  m_initial_state.reset();
  m_amu->m_vcm_disconnect_mode = m_saved_disconnect_flag;
  clear_re_tree();
  // Only pins left over are freed here, because finalize deletes and clears m_pins.
  for (auto& [port, pin] : m_pins) delete pin;
}

void IRTM_ENGINE::load_corners() {
  s_skew_flop_mode = true;
  // Flop tracking is switched on only when it is not already on.
  if (!m_tdb_api->m_track_changed_flops) m_tdb_api->track_changed_flops(true, true);
  util()->load_corners();
  clear_re_tree();
  util()->collect_delays(m_netlist);
}

// Passes repeat per domain until a pass keeps nothing, the pass count reaches
// vesk_vimo_inner_loop, or the WNS cost stays equal max_try passes in a row. With the default
// inner loop of 1, each domain gets one pass.
bool IRTM_ENGINE::retime_all_domains() {
  const int inner_loop = cfg_get_int_value("vesk_vimo_inner_loop", 1);
  const int max_try = cfg_get_int_value("vesk_vimo_max_try", 3);
  const std::vector<TDC_INCR_WNS_DOMAIN> domains = sta_get_wns_domains();
  irtm_print("Rtm Number of DOMAINS: %zu", domains.size());
  bool result = false;
  for (const TDC_INCR_WNS_DOMAIN& domain : domains) {
    if (domain.is_all_domains()) continue;
    int previous = IRTM_NOT_SET;
    for (int pass = 0, unchanged = 0;;) {
      const bool committed = retime_domain(&domain, pass);
      result |= committed;
      m_tdb_api->commit_changes();
      VESK_WNS_MAP map;
      m_tdb_api->get_wns_map(map);
      const int cost = vesk_get_wns_cost(map);
      // The count of equal costs restarts at 0 when the cost changes. For example, with max_try 3
      // and costs 50, 50, 50, 50, the fourth pass ends the loop.
      unchanged = cost == previous ? unchanged + 1 : 0;
      ++pass;
      if (!committed || pass >= inner_loop || unchanged >= max_try) break;
      previous = cost;
    }
  }
  m_hints.write_retiming_hints();
  return result;
}

// Appends the analyser's changed flops, then the tracker's affected flops, and skips null atoms.
// An atom in both lists appears twice.
void IRTM_ENGINE::collect_changed_atoms() {
  m_changed_atoms.clear();
  if (const VESK_FLOP_MAP* changed = sta_incr_get_changed_flops())
    for (const auto& [id, atom] : *changed)
      if (atom) m_changed_atoms.push_back(atom);
  for (const auto& [id, atom] : *m_tdb_api->trace_affected_flops(false, true))
    if (atom) m_changed_atoms.push_back(atom);
}

// Runs one pass of one domain. It rebuilds the queue, then tries one object per transaction while
// the domain's WNS holds and the iteration limits allow. It returns whether any move was kept in
// the pass.
bool IRTM_ENGINE::retime_domain(const TDC_INCR_WNS_DOMAIN* domain, int pass) {
  sta_increm_update_timing();
  reset_change_tracking();
  m_queue.build(*domain);
  if (!m_queue.front()) return false;
  m_domain.start_pass(domain, pass, util()->wns_cost(), m_queue.front()->worst_slack());
  m_totals.queued += static_cast<int>(m_queue.size());
  report_domain_stats(true);
  bool committed = false;
  for (;;) {
    const int wns = m_domain.domain_wns();
    // The pass stops once the domain's WNS is below the slack the pass started from.
    if (wns < m_domain.m_start_slack) {
      irtm_print("Skipping Retiming %d (domain {%s} WNS) < %d (FF WNS)", wns, m_domain.m_log_prefix.c_str(),
                 m_domain.m_start_slack);
      break;
    }
    // The pass stops when the non-critical limit and the spread limit are both reached, or when
    // the critical limit alone is reached. The defaults are 1, 1 and 100.
    if ((m_domain.m_non_critical_count >= m_domain.m_max_non_crit_iterations &&
         m_domain.m_spread >= m_domain.m_crit_range) ||
        m_domain.m_critical_count >= m_domain.m_crit_iterations)
      break;
    collect_changed_atoms();
    // The queue is reordered with the registers that changed and with whether the last try was
    // committed. Tracking is then cleared for the next try.
    m_queue.refresh(m_changed_atoms, committed);
    reset_change_tracking();
    const IRTM_OBJ* first = m_queue.front();
    // The pass stops on an empty queue or when the worst remaining slack is no longer negative.
    if (!first || first->worst_slack() >= 0) break;
    IRTM_OBJ* obj = m_queue.pop();
    if (!obj) break;
    std::vector<IRTM_OBJ*> list{obj};
    committed = try_critical_ff(list);
  }
  report_domain_stats(false);
  m_totals.tried += m_domain.m_critical_count + m_domain.m_non_critical_count;
  m_totals.kept += m_domain.m_accepted_count;
  reset_change_tracking();
  purge_deleted_ffs();
  return m_domain.m_accepted_count > 0;
}

void IRTM_ENGINE::report_domain_stats(bool start) {
  const char* prefix = m_domain.m_log_prefix.c_str();
  if (start) {
    irtm_print("%s FF Queue Size : %d", prefix, int(m_queue.size()));
    irtm_print("%s Min FF Slack  : %d", prefix, m_queue.front() ? m_queue.front()->worst_slack() : IRTM_NOT_SET);
    irtm_print("%s Domain Wns    : %d", prefix, m_domain.domain_wns());
    irtm_print("%s WNS Cost      : %d", prefix, util()->wns_cost());
    return;
  }
  if (m_domain.m_critical_count <= 0) return;
  const int tried = m_domain.m_critical_count + m_domain.m_non_critical_count;
  irtm_print("%s Domain Wns Improved : %d", prefix, m_domain.domain_wns() - m_domain.m_start_slack);
  irtm_print("%s Critical Moves      : %d", prefix, m_domain.m_critical_count);
  irtm_print("%s Non Critical Moves  : %d", prefix, m_domain.m_non_critical_count);
  irtm_print("%s Accepted Moves      : %d (%d%%)", prefix, m_domain.m_accepted_count,
             static_cast<int>(double(m_domain.m_accepted_count) / tried * 100.0));
}

void IRTM_ENGINE::reset_change_tracking() {
  m_changed_atoms.clear();
  m_tdb_api->reset_changed_flops();
}

// Every object parked as deleted must really be deleted by the end of the pass. The parked objects
// are then dropped.
void IRTM_ENGINE::purge_deleted_ffs() {
  const size_t count = m_deleted_ffs.size();
  for (const auto& [id, ff] : m_deleted_ffs)
    if (!ff->is_deleted()) VESK_ASSERT(0);
  m_deleted_ffs.clear();
  if (count > 0) irtm_print("Deleted VIMO ATOMS %d", int(count));
}

void IRTM_ENGINE::finalize(bool) {
  for (const auto& [id, ff] : m_ff_by_atom) {
    VESK_ASSERT(!ff->is_deleted());
    // Only nonzero tried masks are handed back, keyed by atom id.
    if (m_kept_tried && ff->m_tried_mask != 0) (*m_kept_tried)[id] = ff->m_tried_mask;
  }
  m_ff_by_atom.clear();
  if (!m_pins.empty()) {
    int wirelut = 0, wirelut_ok = 0, reroute = 0, reroute_ok = 0;
    for (auto& [port, pin] : m_pins) {
      if (pin->m_kind == IRTM_WIRELUT) {
        ++wirelut;
        // A pin counts as fixed when its own kind was not marked tried.
        wirelut_ok += !pin->was_tried(IRTM_WIRELUT);
      } else if (pin->m_kind == IRTM_REROUTE) {
        ++reroute;
        reroute_ok += !pin->was_tried(IRTM_REROUTE);
      } else {
        VESK_ASSERT(0);
      }
      delete pin;
    }
    irtm_print("Deleted Ipins %zu , wl = %d/%d rr = %d/%d", size_t(m_pins.size()), wirelut_ok, wirelut, reroute_ok,
               reroute);
    m_pins.clear();
  }
  dump_atom_netlist(false);
  s_skew_flop_mode = false;
}

void IRTM_ENGINE::dump_atom_netlist(bool force) {
  if (!m_settings.m_dump && !force) return;
  // The counter is shared by every engine, so the dumps are numbered 000, 001 and so on across the
  // whole run.
  static int s_dump_count = 0;
  const std::string name = vesk_format("vesk_vimo_rtm_%03d.atom", s_dump_count++);
  irtm_print("Dumping atom netlist to %s", name.c_str());
  CUT_ATOM_DUMPER(VESK_DESIGN::Get()->m_chip_db_entry).dump_atom_netlist(name, m_netlist, true);
}
