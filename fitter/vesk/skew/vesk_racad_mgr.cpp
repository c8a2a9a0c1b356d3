/*
 * Manages clock-edge skews for timing; one manager exists per call, made and freed by the create
 * and delete functions. The constructor checks that a retiming utility can be made and notes the
 * timing netlist. The destructor removes any RACAD still applied and restores whether the utility
 * existed. `apply_racad` saves the unskewed clock delays, then either writes the retiming
 * utility's delays (mode 1) or runs a skew flow (modes 2 and 3); `remove_racad` writes the saved
 * delays back. While applied, edge deletion and duplication callbacks keep both saved stores in
 * step with the netlist.
 */
#include "skew/vesk_racad_mgr.h"

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cfg/cfg.h"
#include "cga/cga.h"
#include "core/vesk_flow.h"
#include "dev/dev_family.h"
#include "diag/vesk_fmax.h"
#include "h/vesk_design.h"
#include "skew/vesk_skew_core.h"
#include "skew/vesk_skew_state.h"
#include "sta/sta.h"
#include "tdb/tdb_edge.h"
#include "tdb/tdb_netlist.h"
#include "tdb/tdb_node.h"
#include "tdc/tdc_accessories.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"

namespace {

VESK_RACAD_MGR* s_racad_mgr = nullptr;

// Matches edges whose destination is a keeper node and whose source has a clock fanin type.
bool is_clock_fanin_edge(const TDB_EDGE* edge) {
  return edge->get_dst_node()->is_keeper() &&
         edge->get_src_node()->deprecated_get_edge_fanin_type() == TDB_EDGE_FANIN_TYPE_CLOCK;
}

}  // namespace

VESK_RACAD_MGR* vesk_racad_mgr() { return s_racad_mgr; }

void vesk_create_racad_mgr() {
  // Only one manager may exist at a time.
  VESK_ASSERT(!s_racad_mgr);
  s_racad_mgr = new VESK_RACAD_MGR();
}

void vesk_delete_racad_mgr() {
  delete s_racad_mgr;
  s_racad_mgr = nullptr;
}

VESK_RACAD_MGR::VESK_RACAD_MGR()
    : m_tdb_api(VESK_DESIGN::Get()->m_tdb_api.get()), m_debug(cfg_is_on("vesk_racad_debug", false)) {
  TDC_ACCESSORIES* tdc = tdc_get_accessories();
  if (!tdc) return;
  m_had_utility = tdc->get_rtm_utility() != nullptr;
  // The manager stays inactive, and every call on it does nothing, when there are no accessories
  // or when no utility can be made.
  if (!m_had_utility && !tdc->create_rtm_utility()) return;
  m_tdb_netlist = tdc->get_tdb_netlist();
  VESK_ASSERT(m_tdb_netlist);
  // The utility is deleted whether or not it existed before, so mode 1 can create a fresh one. The
  // destructor recreates it when it existed.
  tdc->delete_rtm_utility();
  m_active = true;
}

VESK_RACAD_MGR::~VESK_RACAD_MGR() {
  if (!m_active) return;
  // A mode still applied at the end of the call is removed here, and the global flag is cleared
  // with it.
  if (m_racad_mode != VESK_RACAD_INVALID_MODE) {
    vesk_print_message(2, "RACAD mode %d was not removed before the end of the call; removing it", m_racad_mode);
    remove_racad();
    vesk_racad_applied = false;
  }
  attach(false);
  if (TDC_ACCESSORIES* tdc = tdc_get_accessories()) {
    if (m_had_utility)
      tdc->create_rtm_utility();
    else
      tdc->delete_rtm_utility();
  }
}

void VESK_RACAD_MGR::attach(bool on) {
  // Calling with the current state does nothing, so attach and detach may each be repeated.
  if (m_attached == on) return;
  m_tdb_netlist->attach_or_detach_observer(this, TDB_CALLBACK_EDGE_DELETE, on);
  m_tdb_netlist->attach_or_detach_observer(this, TDB_CALLBACK_EDGE_WAS_MARKED_AS_DUPLICATE, on);
  m_attached = on;
}

// Pending changes are committed before the full timing update so that it sees them.
void VESK_RACAD_MGR::full_update() {
  m_tdb_api->commit_changes();
  tdc_get_accessories()->prepare_full_update();
  sta_full_update_timing(m_tdb_api->full_update_option());
}

void VESK_RACAD_MGR::apply_racad(bool set_settings) {
  if (!m_active) return;
  VESK_ASSERT(m_racad_mode != VESK_RACAD_INVALID_MODE);
  // Stays true for the whole apply, so a nested `vesk_apply_racad` started by the skew flow is
  // refused.
  m_applying = true;
  attach(true);
  // Timed first: the update rebuilds changed cells, whose edges the saved
  // delays must name.
  full_update();
  collect_clock_edges(m_unskewed_delays);
  if (m_racad_mode == VESK_RACAD_RTM_UTILITY) {
    TDC_ACCESSORIES* tdc = tdc_get_accessories();
    VESK_ASSERT(!tdc->get_rtm_utility());
    // Incremental timing is off while the utility runs and its delays are captured, and is
    // switched back on after they are written.
    m_tdb_api->set_incremental_timing(false);
    DELAY_MAP racad_delays;
    TDC_RTM_UTILITY* utility = tdc->create_rtm_utility();
    TDC_RTM_SETTINGS settings = utility->get_settings();
    if (set_settings) {
      settings.dont_model_sp = true;
      settings.clk_soln_scaling = 1.0;
      settings.failing_only = false;
    }
    vesk_print_message(2, "set RACAD in vesk mode: dont_model_sp=%s clk_soln_scaling=%g",
                       settings.dont_model_sp ? "F" : "T", settings.clk_soln_scaling);
    utility->set_settings(settings);
    // The utility's delays are captured before `finish` and deletion, then written back once the
    // utility is gone.
    collect_clock_edges(racad_delays);
    utility->finish(true, 0);
    tdc->delete_rtm_utility();
    write_edge_delays(racad_delays);
    m_tdb_api->set_incremental_timing(true);
  } else {
    run_skew_flow();
  }
  m_applying = false;
  if (m_debug) vesk_print_fmax(m_tdb_api, "After apply RACAD");
}

void VESK_RACAD_MGR::remove_racad() {
  if (!m_active) return;
  m_tdb_api->set_incremental_timing(false);
  write_edge_delays(m_unskewed_delays);
  m_tdb_api->set_incremental_timing(true);
  attach(false);
  m_unskewed_delays.clear();
  m_org_4delay_map = {};
  // Only the flow modes fill the skew map, so only they clear it.
  if (m_racad_mode != VESK_RACAD_RTM_UTILITY) VESK_SKEW_CORE::m_tdb_edge_skew_map = {};
  m_racad_mode = VESK_RACAD_INVALID_MODE;
  if (m_debug) vesk_print_fmax(m_tdb_api, "After remove RACAD");
}

void VESK_RACAD_MGR::collect_clock_edges(DELAY_MAP& map) {
  VESK_ASSERT(m_racad_mode != VESK_RACAD_INVALID_MODE);
  // Mode 1 keys each clock edge into a keeper by edge id, saving one delay set per corner. `clear`
  // makes a repeated id overwrite, not append.
  if (m_racad_mode == VESK_RACAD_RTM_UTILITY) {
    // Every loaded corner: the skews must not leave other corners with the
    // default corner's delays.
    const int corners = m_tdb_netlist->get_num_corners();
    for (const TDB_NODE* node : m_tdb_netlist->get_valid_nodes()) {
      if (!node->is_keeper()) continue;
      for (const TDB_EDGE* edge : node->clock_edges()) {
        if (edge->get_dst_node() != node) continue;
        std::vector<TDB_4_DELAYS>& delays = map[edge->get_id()];
        delays.clear();
        for (int corner = 0; corner < corners; ++corner) delays.push_back(edge->get_4_delays(corner));
      }
    }
    return;
  }
  for (const auto& [sink, edge] : clock_sink_edges()) {
    // An edge saved once keeps its first delays, which are the unskewed ones, even if collection
    // runs again.
    if (m_org_4delay_map.contains(edge)) continue;
    SAVED_EDGE saved{{}, clock_setting(sink)};
    m_tdb_api->get_corner_edge_delays(edge, saved.delays, false);
    m_org_4delay_map.insert(edge, std::move(saved));
  }
}

void VESK_RACAD_MGR::write_edge_delays(const DELAY_MAP& map) {
  VESK_ASSERT(m_racad_mode != VESK_RACAD_INVALID_MODE);
  const TDB_CORNER_MANAGER& corners = m_tdb_netlist->get_corner_manager();
  const size_t num_corners = static_cast<size_t>(corners.get_num_loaded_corners());
  int count = 0;
  if (m_racad_mode == VESK_RACAD_RTM_UTILITY) {
    for (const auto& [id, delays] : map) {
      TDB_EDGE* edge = m_tdb_netlist->get_edge(id);
      VESK_ASSERT(edge);
      VESK_ASSERT(delays.size() == num_corners);
      bool changed = false;
      for (size_t corner = 0; corner < num_corners; ++corner)
        changed |= !(edge->get_4_delays(static_cast<int>(corner)) == delays[corner]);
      // Only edges whose delays differ in some corner are rewritten, and only those are counted.
      if (!changed) continue;
      for (size_t corner = 0; corner < num_corners; ++corner) edge->set_4_delays(delays[corner], static_cast<int>(corner));
      ++count;
    }
  } else {
    int kept = 0;
    for (const auto& [sink, edge] : clock_sink_edges()) {
      auto saved = m_org_4delay_map.find(edge);
      if (saved == m_org_4delay_map.end()) continue;
      // The change of the sink's setting or row clock timed the edge anew;
      // the saved delays are those of the old one.
      if (!(clock_setting(sink) == saved->second.setting)) {
        ++kept;
        continue;
      }
      const std::vector<VESK_EDGE_DELAY>& delay_vec = saved->second.delays;
      VESK_ASSERT(delay_vec.size() == num_corners);
      size_t n = 0;
      // The saved delays are matched by position to the order of `models_and_corners`.
      for (const auto& [model, corner] : corners.models_and_corners()) edge->set_4_delays(delay_vec[n++], corner);
      ++count;
    }
    if (kept > 0)
      vesk_print_message(2, "%d clock edges keep their delays: their setting or row clock changed while RACAD was applied",
                         kept);
  }
  vesk_print_message(2, "Set %d clock skews", count);
  // A full timing update follows every write, so timing reflects the new delays.
  full_update();
}

void VESK_RACAD_MGR::run_skew_flow() {
  // Only family 28 has skew steps: elsewhere the strategy's list would edit
  // the netlist inside a timing-only RACAD.
  if (VESK_DESIGN::Get()->get_family() != DEV_FAMILY_MORROWDALE) {
    vesk_print_message(2, "RACAD mode %d: the device family has no skew steps; no skews applied", m_racad_mode);
    return;
  }
  // The check below covers only what this flow leaves in the skew map.
  VESK_SKEW_CORE::drop_uncollected_skews();
  s_racad_mode = m_racad_mode;
  {
    // The flow is scoped so it is destroyed before the check that every skewed edge has saved
    // delays to restore.
    VESK_ASSERT(m_racad_mode == VESK_RACAD_GLOBAL_SKEW || m_racad_mode == VESK_RACAD_SKEW_BASED);
    VESK_FLOW flow(m_racad_mode == VESK_RACAD_SKEW_BASED ? VESK_SKEW_BASED_RACAD : VESK_POST_ROUTE_GLOBAL_SKEW);
    flow.run();
  }
  m_tdb_api->set_incremental_timing(false);
  for (const auto& [clk_edge, skew] : VESK_SKEW_CORE::m_tdb_edge_skew_map) {
    VESK_ASSERT(clk_edge != nullptr);
    VESK_ASSERT(m_org_4delay_map.find(clk_edge) != m_org_4delay_map.end());
  }
  m_tdb_api->set_incremental_timing(true);
  s_racad_mode = 0;
}

std::vector<std::pair<const CDB_ATOM_ITERM*, TDB_EDGE*>> VESK_RACAD_MGR::clock_sink_edges() const {
  return VESK_SKEW_CORE::collect_clock_sink_edges(VESK_DESIGN::Get()->m_atom_netlist, *m_tdb_api);
}

VESK_RACAD_MGR::CLOCK_SETTING VESK_RACAD_MGR::clock_setting(const CDB_ATOM_ITERM* sink) {
  const CDB_ATOM_NODE* atom = sink->get_my_node();
  const auto [rowclock, rowclock_setting] = vesk_routed_rowclock_setting(sink);
  // The clock delay index is read only for flip-flops; other atoms use 0.
  return {atom->is_ff() ? cga_get_clock_delay_index(atom) : 0, rowclock, rowclock_setting};
}

void VESK_RACAD_MGR::tdb_callback_edge_delete(TDB_EDGE* edge, TDB_NETLIST*) {
  m_unskewed_delays.erase(edge->get_id());
  // A later edge may take the deleted one's place.
  m_org_4delay_map.erase(edge);
}

void VESK_RACAD_MGR::tdb_callback_edge_was_marked_as_duplicate(TDB_EDGE* edge, TDB_EDGE* target) {
  if (!is_clock_fanin_edge(edge)) return;
  VESK_ASSERT(target->get_dst_node()->is_keeper());
  VESK_ASSERT(target->get_src_node()->deprecated_get_edge_fanin_type() == TDB_EDGE_FANIN_TYPE_CLOCK);
  auto saved = m_unskewed_delays.find(edge->get_id());
  // A duplicate target takes the saved unskewed delays of its source edge, so removal restores the
  // target too.
  if (saved != m_unskewed_delays.end()) m_unskewed_delays[target->get_id()] = saved->second;
}
