// The skew step: settings, the three variants' runs, the gate over earlier
// success rates, the begin and end hooks, the netlist watchers and the
// statistics block.
#include <boost/signals2/connection.hpp>

#include <array>
#include <string>

#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_notifier.h"
#include "cfg/cfg.h"
#include "core/vesk_flow.h"
#include "dev/dev_family.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "retime/vesk_rtm_flop_mgr.h"
#include "skew/vesk_skew_core.h"
#include "skew/vesk_skew_state.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"
#include "util/vesk_profile.h"
#include "util/vesk_settings.h"
#include "vcm/vcm.h"

// The four notifier connections watch_netlist opens, kept behind a pointer so they exist only
// while watching.
struct VESK_SKEW_CORE::WATCHERS {
  std::array<boost::signals2::connection, 4> connections;
};

namespace {

// An earlier skew step on the same domain must exceed this rate for a later one to run;
// vesk_skew_opt_min_success_rate can replace it.
constexpr float DEFAULT_MIN_SUCCESS_RATE = 0.0001f;


bool is_skew_kind(VESK_ALGORITHM_KIND kind) {
  return kind == VESK_ALGORITHM_KIND::GREEDY_SKEW || kind == VESK_ALGORITHM_KIND::GLOBAL_SKEW ||
         kind == VESK_ALGORITHM_KIND::SKEW_BASED_RACAD;
}

// The ideal candidate lists: positive-only or not, and the RACAD strategy's
// finer list.
void fill_ideal_lists(bool positive_only, bool racad_strategy, std::vector<int>& flops, std::vector<int>& blocks) {
  if (racad_strategy) {
    flops = positive_only ? std::vector<int>{0, 25, 50, 75, 110, 150, 200, 250, 300, 350, 400, 510, 580, 660, 750, 850,
                                             950, 1100}
                          : std::vector<int>{0, 25, 50, 75, 110, 150, 200, 250, 300, 350, 410, 500, 600, 750, 900};
    blocks = flops;
  } else if (positive_only) {
    flops = {0, 30, 50, 75, 110, 150, 200, 250, 330, 420, 500, 600};
    blocks = {0, 50, 100, 200, 300, 400, 500, 700};
  } else {
    flops = {0, 50, 110, 150, 250, 350, 500};
    blocks = {0, 100, 200, 350, 500};
  }
}

// Keeps the order, so 0 stays first: {0, 50, 110} gives {0, -50, -110}.
std::vector<int> negated(const std::vector<int>& values) {
  std::vector<int> out;
  for (int v : values) out.push_back(-v);
  return out;
}

}  // namespace

VESK_SKEW_CORE::VESK_SKEW_CORE(VESK_FLOW* flow, const TDC_INCR_WNS_DOMAIN& domain)
    : VESK_ALGORITHM_BASE(flow, domain, "vesk_useful_skew_opt"),
      m_atom_netlist(VESK_DESIGN::Get()->m_atom_netlist),
      m_tdb_api(VESK_DESIGN::Get()->m_tdb_api.get()) {
  m_msg_level = cfg_is_on("vesk_skew_debug_msg", false) ? 1 : 3;
  m_max_non_crit_accepts = cfg_get_int_value("vesk_skew_max_non_crit_accepts", 5);
  m_max_queue_size = cfg_get_int_value("vesk_skew_max_queue_size", 2147483647);
  m_min_skew_value = cfg_get_int_value("vesk_min_skew_value", 70);
  m_crit_range = cfg_get_int_value("vesk_skew_crit_range", 35);
  m_racad_hold_violate_limit = cfg_get_int_value("vesk_racad_hold_violate_limit", -450);
  m_hold_fix_limit = cfg_get_int_value("vesk_hold_fix_limit", -200);
  m_setup_delta = cfg_get_int_value("vesk_skew_delta", 5);
  m_has_4skew = vesk_device_has_4skew();
  m_hold_delta = cfg_get_int_value("vesk_skew_delta", 5);
  m_run_post_route_skewopt = cfg_is_on("vesk_run_post_route_skewopt", true);
  m_ram_dsp_row_clock_opt = cfg_is_on("vesk_ram_dsp_row_clock_opt", true);
  m_idea_skew_positive_only = cfg_is_on("vesk_idea_skew_positive_only", true);
  m_half_sector_clk_limit = cfg_get_int_value("vesk_half_sector_clk_limit", 6);
  m_lab_clk_limit = cfg_get_int_value("vesk_lab_idea_clk_limit", 3);
  m_dim_row_clock_opt = cfg_is_on("vesk_dim_row_clock_opt", true);
  m_incr_flow = cfg_is_on("vesk_skew_opt_incr_flow", false);
  m_flop_range = cfg_get_int_value("vesk_skew_flop_range", 5);
  m_flop_mgr = std::make_unique<VESK_RTM_FLOP_MGR>(domain, m_msg_level, 25, true);
  m_min_success_rate = vesk_rate_setting("vesk_skew_opt_min_success_rate", DEFAULT_MIN_SUCCESS_RATE);
  m_dsp_input_port_types = {408, 409, 3043, 410, 411, 3364, 3045, 3048, 3198, 3047};
  m_dsp_output_port_types = {363, 364};
  for (int type : {173, 94, 90, 91, 83, 109, 174, 106, 102, 103, 95, 110}) m_clock_port_types.insert(type, 1);
  // The RACAD strategy takes the finer candidate lists for both flops and blocks, and it raises
  // the LAB clock limit to 15 over the cfg value.
  const bool racad_strategy = flow && flow->strategy() == VESK_SKEW_BASED_RACAD;
  fill_ideal_lists(m_idea_skew_positive_only, racad_strategy, m_ideal_flop_skews, m_ideal_block_skews);
  m_ideal_flop_neg_skews = negated(m_ideal_flop_skews);
  m_ideal_block_neg_skews = negated(m_ideal_block_skews);
  if (racad_strategy) m_lab_clk_limit = 15;
  // A design using the change manager always runs the incremental flow, whatever
  // vesk_skew_opt_incr_flow says.
  m_incr_flow = m_incr_flow || VESK_DESIGN::Get()->m_use_vcm;
}

VESK_SKEW_CORE::~VESK_SKEW_CORE() { watch_netlist(false); }

// Gives 0 when nothing was tried, which avoids dividing by zero. Because run_gate needs a rate
// above m_min_success_rate, an earlier step with no tries closes the gate for a later step on the
// same domain.
float VESK_SKEW_CORE::success_rate() const {
  if (m_num_tried == 0) return 0.0f;
  return static_cast<float>(m_num_succeeded) / static_cast<float>(m_num_tried);
}

// Index 0 holds non-ALM records and index 1 ALM records; a successful move drops the key's record.
void VESK_SKEW_CORE::move_succeeded(long long key, bool non_alm) { m_skew_opt_info_attr[non_alm ? 0 : 1].erase(key); }

// The record must exist and must not already be marked failed; a failure marks it in place instead
// of erasing it.
void VESK_SKEW_CORE::move_failed(long long key, bool non_alm) {
  ZTL_HASH_LITE<long long, VESK_SKEW_OPT_INFO>& table = m_skew_opt_info_attr[non_alm ? 0 : 1];
  auto iter = table.find(key);
  VESK_ASSERT(iter != table.end());
  VESK_SKEW_OPT_INFO& prev_info = iter->second;
  VESK_ASSERT(!prev_info.failed_move());
  prev_info.failed = true;
}

// During a follow-up pass over chosen registers, the step runs only when the algorithm just before
// it in the flow has the same domain. Otherwise, except on a run's first skew step, it looks back
// to the nearest earlier skew step: a different domain lets it run, and the same domain lets it
// run only if that step's success rate beat the minimum. With no earlier skew step, it runs.
bool VESK_SKEW_CORE::run_gate() {
  const std::vector<std::unique_ptr<VESK_ALGORITHM_BASE>>& list = m_flow->algorithms();
  int loop_index = m_flow->current_index();
  m_held_regs_present = !s_skew_hold_regs.empty();
  if (m_held_regs_present) {
    VESK_ASSERT(loop_index > 0);
    const TDC_INCR_WNS_DOMAIN& previous = list[size_t(loop_index - 1)]->domain();
    return previous[0] == m_domain[0] && previous[1] == m_domain[1];
  }
  while (!s_first_skew_step && loop_index > 0) {
    --loop_index;
    const VESK_ALGORITHM_BASE& earlier = *list[size_t(loop_index)];
    if (!is_skew_kind(earlier.kind())) continue;
    if (earlier.domain()[0] != m_domain[0] || earlier.domain()[1] != m_domain[1]) return true;
    return earlier.success_rate() > m_min_success_rate;
  }
  return true;
}

// Repeated calls with the same value do nothing. While on, any register creation, deletion,
// connection change or parameter change sets m_netlist_changed. Turning off disconnects all four
// before dropping the holder, and the destructor turns watching off.
void VESK_SKEW_CORE::watch_netlist(bool on) {
  if (on == m_watching) return;
  if (on) {
    m_netlist_connections = std::make_unique<WATCHERS>();
    CDB_ATOM_NOTIFIER& notifier = CDB_ATOM_NODE::get_notifier();
    auto note = [this](const CDB_ATOM_NODE& atom) {
      if (atom.is_ff()) m_netlist_changed = true;
    };
    std::array<boost::signals2::connection, 4>& c = m_netlist_connections->connections;
    c[0] = notifier.m_atom_deleted.connect(note);
    c[1] = notifier.m_atom_created.connect(note);
    c[2] = notifier.m_connection_changed.connect([note](const CDB_ATOM_NODE& atom, const CDB_ATOM_ITERM&) { note(atom); });
    c[3] = notifier.m_parameter_changed.connect([note](const CDB_ATOM_NODE& atom, int) { note(atom); });
  } else {
    for (boost::signals2::connection& connection : m_netlist_connections->connections) connection.disconnect();
    m_netlist_connections.reset();
  }
  m_watching = on;
}

void VESK_SKEW_CORE::print_statistics() {
  if (vesk_get_rtm_log_channel().level <= 0) return;
  // The share of Fmax-improving moves among tries is 0 when nothing was tried; both rates print as
  // percentages.
  const float fmax_share = m_num_tried ? static_cast<float>(m_num_fmax_moves) / static_cast<float>(m_num_tried) : 0.0f;
  vesk_print_rtm_message(1, "========================================");
  vesk_print_rtm_message(1, "VESK Useful Skew Optimization Statistics:");
  vesk_print_rtm_message(1, "----------------------------------------");
  vesk_print_rtm_message(1, "Num Skews Tried: %u", m_num_tried);
  vesk_print_rtm_message(1, "Num Skews Succeeded: %u [%.2f%%]", m_num_succeeded, 100.0 * success_rate());
  vesk_print_rtm_message(1, "Fmax improving moves: %u [%.2f%%]", m_num_fmax_moves, 100.0 * fmax_share);
  vesk_print_rtm_message(1, "----------------------------------------");
}

// ideal_flags is true for the global and RACAD variants, which also fetch hold slack and order
// candidates by the smaller margin; end_hooks clears the same flags.
void VESK_SKEW_CORE::begin_hooks(bool ideal_flags, bool skew_tracking, bool clear_checkpoints) {
  if (ideal_flags) {
    s_skew_hold_tracking = true;
    s_skew_min_margin_order = true;
  }
  s_skew_flop_mode = true;
  watch_netlist(true);
  s_skew_log_active = true;
  m_flop_mgr->track_changed_flops(skew_tracking);
  reset_counters();
  m_tdb_api->set_skew_commit_mode(true);
  VESK_AMU* amu = VESK_AMU::Get();
  // Checkpoints are cleared only when asked and when the change manager exists; the greedy and
  // global variants ask, RACAD does not.
  if (clear_checkpoints && amu && amu->m_vcm) amu->clear_vcm_checkpoints();
}

void VESK_SKEW_CORE::end_hooks(bool ideal_flags, bool clear_checkpoints) {
  if (ideal_flags) {
    s_skew_hold_tracking = false;
    s_skew_min_margin_order = false;
  }
  s_skew_flop_mode = false;
  watch_netlist(false);
  s_skew_log_active = false;
  m_flop_mgr->end_tracking();
  m_tdb_api->set_skew_commit_mode(false);
  VESK_AMU* amu = VESK_AMU::Get();
  if (clear_checkpoints && amu && amu->m_vcm) amu->clear_vcm_checkpoints();
}

void VESK_GREEDY_SKEW::begin_run() { begin_hooks(false, false, true); }
void VESK_GREEDY_SKEW::end_run() { end_hooks(false, true); }
void VESK_GLOBAL_SKEW::begin_run() { begin_hooks(true, false, true); }
void VESK_GLOBAL_SKEW::end_run() { end_hooks(true, true); }
// RACAD tracks changed flops only in its skew-based RACAD mode (3).
void VESK_SKEW_BASED_RACAD::begin_run() { begin_hooks(true, s_racad_mode == 3, false); }
void VESK_SKEW_BASED_RACAD::end_run() { end_hooks(true, false); }

// The order is fixed: prepare, begin hooks, RAM and DSP, then flops, statistics and end hooks.
// s_first_skew_step is cleared after the RAM and DSP pass, so later greedy steps in the same run
// skip blocks, while the global and RACAD variants always do them.
void VESK_SKEW_CORE::run_body(const char* bin, const char* tag, bool ram_dsp_always) {
  const VESK_PROFILE_SCOPE profile(bin, tag);
  prepare_run();
  begin_run();
  if (ram_dsp_always || s_first_skew_step) optimize_ram_dsp();
  s_first_skew_step = false;
  optimize_flops();
  print_statistics();
  end_run();
}

bool VESK_GREEDY_SKEW::run() {
  if (!m_run_post_route_skewopt) s_stage_off_reason = "vesk_run_post_route_skewopt is off";
  // The greedy step runs only with vesk_run_post_route_skewopt on, on the clock-skew family, and
  // with the gate open; it returns true whether or not it ran.
  if (!m_run_post_route_skewopt || VESK_DESIGN::Get()->get_family() != DEV_FAMILY_MORROWDALE || !run_gate())
    return true;
  run_body("Post Route Skew Optimization", "VESK SkewOpt", false);
  return true;
}

bool VESK_GLOBAL_SKEW::run() {
  if (!m_flow_call_global_skew_opt) {
    vesk_print_message(1, "Global skew step skipped: flow_call_global_skew_opt is off");
    s_stage_off_reason = "flow_call_global_skew_opt is off";
    return true;
  }
  if (!run_gate()) return true;
  run_body("Post Route Skew Optimization", "VESK SkewOpt", true);
  return true;
}

bool VESK_SKEW_BASED_RACAD::run() {
  if (!run_gate()) return true;
  run_body("VESK skew-based RACAD", "VESK SkewRACAD", true);
  return true;
}

std::unique_ptr<VESK_ALGORITHM_BASE> vesk_make_greedy_skew(VESK_FLOW* flow, const TDC_INCR_WNS_DOMAIN& domain) {
  return std::make_unique<VESK_GREEDY_SKEW>(flow, domain);
}

// The global step runs only when flow_call_global_skew_opt is on; the greedy maker sets neither a
// mode nor this flag.
std::unique_ptr<VESK_ALGORITHM_BASE> vesk_make_global_skew(VESK_FLOW* flow, const TDC_INCR_WNS_DOMAIN& domain) {
  auto step = std::make_unique<VESK_GLOBAL_SKEW>(flow, domain);
  step->set_mode(SKEW_MODE_GLOBAL);
  step->m_flow_call_global_skew_opt = cfg_is_on("flow_call_global_skew_opt", false);
  return step;
}

std::unique_ptr<VESK_ALGORITHM_BASE> vesk_make_skew_based_racad(VESK_FLOW* flow, const TDC_INCR_WNS_DOMAIN& domain) {
  auto step = std::make_unique<class VESK_SKEW_BASED_RACAD>(flow, domain);
  step->set_mode(SKEW_MODE_RACAD);
  step->m_flow_call_global_skew_opt = cfg_is_on("flow_call_global_skew_opt", false);
  return step;
}
