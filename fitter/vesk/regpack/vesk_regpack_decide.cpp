// The DSP's register stages and ports, the margins of its outside
// connections, the fmax thresholds and the unpacking decision.
#include <algorithm>
#include <bitset>
#include <climits>
#include <limits>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cdb/cdb_types.h"
#include "cfg/cfg.h"
#include "cut/cut_block_util.h"
#include "dev/dev_family.h"
#include "fitcc/fitcc_env.h"
#include "h/vesk_design.h"
#include "redb/cdb_re_routing.h"
#include "regpack/vesk_regpack.h"
#include "regpack/vesk_regpack_reporter.h"
#include "tdb/tdb_netlist.h"
#include "tdc/tdc_clock_util.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"
#include "zcu/cdb_db_entries.h"
#include "sta/sta.h"
#include "ztl/ztl_hash_set_lite.h"

namespace {

// The AX port's registration at stages 1 and 2 stands for the block's pipeline stages in every
// stage check below.
constexpr int PIPELINE_PORT = DB_MAC_AX;

// This never returns, so the callers below go on as if each checked condition held.
[[noreturn]] void internal_error(const char* text, int line) {
  MSG_INTERNAL_ERROR::report(text, "VESK", "vesk_regpack", line);
}

// A selection 1-3 as an index 0-2.
int selection_index(int selection, const char* error, int line) {
  // For example, selection 2 gives index 1, while 0 or 4 aborts with the given text.
  if (selection < 1 || selection > 3) internal_error(error, line);
  return selection - 1;
}

bool tied_to_gnd(const CDB_ATOM_ITERM* term) { return term->is_logical_gnd(); }

// A running value of -1 means that no margin is held yet. Running -1 with value 50 gives 50;
// running 50 with 30 gives 30; running 50 with 80 keeps 50.
int lower_margin(int running, int value) { return running == -1 || value < running ? value : running; }

}  // namespace

// A port is used when any bit exists and is not tied to ground; a port of width 0 is unused.
bool VESK_REGPACK::is_input_port_used(const CDB_ATOM_NODE* node, int port) const {
  const unsigned width = m_mac_util->get_input_port_width(node, port);
  for (unsigned i = 0; i < width; ++i) {
    const CDB_ATOM_ITERM* term = node->get_input_term_by_type(port, i);
    if (term && !tied_to_gnd(term)) return true;
  }
  return false;
}

// A port is used when any bit has a flattened load.
bool VESK_REGPACK::is_output_port_used(const CDB_ATOM_NODE* node, int port) const {
  const unsigned width = m_mac_util->get_output_port_width(node, port);
  for (unsigned i = 0; i < width; ++i) {
    const CDB_ATOM_OTERM* term = node->get_output_term_by_type(port, i);
    if (term && term->has_fanout(CDB_TRAVERSE::FLATTEN)) return true;
  }
  return false;
}

// The result is true as soon as any input bit of the tracked input ports is driven, through
// hierarchy, by a combinational LUT cell.
bool VESK_REGPACK::has_lut_inputs(const CDB_ATOM_NODE* node) const {
  for (int port : m_input_ports) {
    const unsigned width = m_mac_util->get_input_port_width(node, port);
    for (unsigned i = 0; i < width; ++i) {
      const CDB_ATOM_ITERM* term = node->get_input_term_by_type(port, i);
      const CDB_ATOM_OTERM* source = term ? term->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
      if (source && source->get_my_node()->is_lcell_comb()) return true;
    }
  }
  return false;
}

// The result is true as soon as any tracked output bit feeds, through hierarchy, a combinational
// LUT cell.
bool VESK_REGPACK::has_lut_outputs(const CDB_ATOM_NODE* node) const {
  for (int port : m_output_ports) {
    const unsigned width = m_mac_util->get_output_port_width(node, port);
    for (unsigned i = 0; i < width; ++i) {
      const CDB_ATOM_OTERM* term = node->get_output_term_by_type(port, i);
      if (!term) continue;
      for (const CDB_ATOM_ITERM* load : term->fanout(CDB_TRAVERSE::FLATTEN))
        if (load->get_my_node()->is_lcell_comb()) return true;
    }
  }
  return false;
}

// Stage 0 is the input registers, stages 1 and 2 are the pipeline, and stage 3 is the output
// registers. Stage 3 counts as registered when every used output port is registered, so with no
// used outputs it counts as registered. Any other stage value is checked as stage 0: each used
// input port must be registered at stage 0 or be excused.
bool VESK_REGPACK::is_stage_registered(const CDB_ATOM_NODE* node, int stage) const {
  if (stage == 1 || stage == 2) return m_mac_util->is_input_port_registered(node, PIPELINE_PORT, stage);
  if (stage == 3) {
    for (int port : m_output_ports)
      if (is_output_port_used(node, port) && !m_mac_util->is_output_port_registered(node, port)) return false;
    return true;
  }
  for (int port : m_input_ports) {
    if (!is_input_port_used(node, port) || m_mac_util->is_input_port_registered(node, port, 0)) continue;
    // A control tied to a constant needs no register.
    const CDB_ATOM_ITERM* term = node->get_input_term_by_type(port, 0);
    // The excuse holds only for a MAC control port whose bit 0 is connected to VCC or GND.
    const bool excused = vesk_regpack_is_control_port(port) && node->is_mac() && term && term->is_connected() &&
                         term->is_vcc_or_gnd();
    if (!excused) return false;
  }
  return true;
}

// This is not the negation of is_stage_registered. For stages 0 and 3, a mix of registered and
// unregistered used ports makes both functions false, and with no used ports both are true.
bool VESK_REGPACK::is_stage_unregistered(const CDB_ATOM_NODE* node, int stage) const {
  if (stage == 1 || stage == 2) return !m_mac_util->is_input_port_registered(node, PIPELINE_PORT, stage);
  if (stage == 3) {
    for (int port : m_output_ports)
      if (is_output_port_used(node, port) && m_mac_util->is_output_port_registered(node, port)) return false;
    return true;
  }
  for (int port : m_input_ports)
    if (is_input_port_used(node, port) && m_mac_util->is_input_port_registered(node, port, 0)) return false;
  return true;
}

// With the CLKEN clock parameter type, the registers are told apart by enable, so clock 0 is used.
// That type is accepted only on MORROWDALE, and its enable index must be below 4. The call to
// input_clock_enable_index cannot loop back, because that function reaches input_clock_index only
// under the CLOCK type.
int VESK_REGPACK::input_clock_index(const CDB_ATOM_NODE* node, int port, int stage) const {
  if (m_mac_util->get_mac_clk_param_type(node) == CUT_MAC_CLK_PARAM_TYPE_CLKEN) {
    if (VESK_DESIGN::Get()->get_family() != DEV_FAMILY_MORROWDALE)
      internal_error("family == DEV_FAMILY_MORROWDALE", __LINE__);
    const int clk_en_index = input_clock_enable_index(node, port, stage);
    if (clk_en_index >= 4) internal_error("clk_en_index < 4", __LINE__);
    return 0;
  }
  return selection_index(m_mac_util->get_input_port_clock(node, port, stage), "Unexpected clock index", __LINE__);
}

// Under any type other than CLOCK, the stage has its own enable selection. Under CLOCK (VARNEL
// only), the enable index follows the clock index.
int VESK_REGPACK::input_clock_enable_index(const CDB_ATOM_NODE* node, int port, int stage) const {
  if (m_mac_util->get_mac_clk_param_type(node) != CUT_MAC_CLK_PARAM_TYPE_CLOCK)
    return selection_index(m_mac_util->get_input_port_clock_enable(node, port, stage),
                           "Unexpected clock enable index", __LINE__);
  if (VESK_DESIGN::Get()->get_family() != DEV_FAMILY_VARNEL) internal_error("family == DEV_FAMILY_VARNEL", __LINE__);
  return input_clock_index(node, port, stage);
}

// The output side follows the same rule: an enable selection under types other than CLOCK, and the
// clock selection under CLOCK on VARNEL.
int VESK_REGPACK::output_clock_enable_index(const CDB_ATOM_NODE* node, int port) const {
  if (m_mac_util->get_mac_clk_param_type(node) != CUT_MAC_CLK_PARAM_TYPE_CLOCK)
    return selection_index(m_mac_util->get_output_port_clock_enable(node, port), "Unexpected clock enable index",
                           __LINE__);
  if (VESK_DESIGN::Get()->get_family() != DEV_FAMILY_VARNEL) internal_error("family == DEV_FAMILY_VARNEL", __LINE__);
  return selection_index(m_mac_util->get_output_port_clock(node, port), "Unexpected clock index", __LINE__);
}

bool vesk_regpack_is_control_port(int port) {
  return port == DB_MAC_LOADCONST || port == DB_MAC_ACCUMULATE || port == DB_MAC_NEGATE || port == DB_MAC_SUB;
}

// Only connected clock bits count, and duplicates of one driver collapse in the set. Exactly one
// distinct driver gives true, and no connected bit gives false.
bool vesk_regpack_has_single_clock(const CDB_ATOM_NODE* node, const CUT_MAC_UNIFIED_UTIL& util) {
  ZTL_HASH_SET_LITE<const CDB_ATOM_OTERM*> sources;
  const unsigned width = util.get_input_port_width(node, DB_CLOCK);
  for (unsigned i = 0; i < width; ++i) {
    const CDB_ATOM_ITERM* term = node->get_input_term_by_type(DB_CLOCK, i);
    if (const CDB_ATOM_OTERM* source = term ? term->get_source() : nullptr) sources.insert(source);
  }
  return sources.size() == 1;
}

// The function gathers the 1-3 enable selections of the used input ports at stage 0, of both
// pipeline stages and of the used output ports; 0 or -1 means no enable. Gathering stops once as
// many distinct selections are seen as the ENA port has bits. With fewer than two selections the
// result is true. Otherwise every selected ENA bit must match the first one; for example,
// selections 1 and 3 compare ENA[2] with ENA[0].
bool VESK_REGPACK::has_common_clock_enable(const CDB_ATOM_NODE* node) const {
  if (m_mac_util->get_mac_clk_param_type(node) != CUT_MAC_CLK_PARAM_TYPE_CLKEN)
    internal_error("clk_param_type == CUT_MAC_CLK_PARAM_TYPE_CLKEN", __LINE__);
  const size_t limit = m_mac_util->get_input_port_width(node, DB_ENA);
  std::bitset<3> used;
  auto add = [&](int selection) {
    if (selection == 0 || selection == -1) return used.count() >= limit;
    if (selection < 1 || selection > 3) internal_error("index <= MAX_INDEX", __LINE__);
    used.set(size_t(selection - 1));
    return used.count() >= limit;
  };
  // With an ENA width of 0 this starts full, nothing is added, and the count test below returns
  // true.
  bool full = used.count() >= limit;
  for (int port : m_input_ports)
    if (!full && is_input_port_used(node, port)) full = add(m_mac_util->get_input_port_clock_enable(node, port, 0));
  for (int stage = 1; stage <= 2 && !full; ++stage)
    full = add(m_mac_util->get_input_port_clock_enable(node, PIPELINE_PORT, stage));
  for (int port : m_output_ports)
    if (!full && is_output_port_used(node, port)) full = add(m_mac_util->get_output_port_clock_enable(node, port));
  if (used.count() < 2) return true;
  std::vector<CUT_SIGNAL> signals;
  for (size_t j = 0; j < used.size(); ++j)
    if (used.test(j)) signals.emplace_back(node, DB_ENA, unsigned(j), 3);
  return std::all_of(signals.begin() + 1, signals.end(),
                     [&](const CUT_SIGNAL& s) { return s.matches(signals.front()); });
}

// A node is prerouted when any of its input terminals is a sink or any output terminal is a source
// in the chip's routing. A null node or an absent routing gives false, while an absent chip entry
// aborts.
bool vesk_regpack_has_prerouted_connections(const CDB_ATOM_NODE* node) {
  if (!node) return false;
  VESK_DESIGN* design = VESK_DESIGN::Get();
  CDB_CHIP_DB_ENTRY* chip_db = design->m_chip_db_entry;
  if (!chip_db) internal_error("chip_db", __LINE__);
  const CDB_RE_ROUTING* routing = chip_db->get_routing();
  if (!routing) return false;
  for (const CDB_ATOM_ITERM* term : node->iterms())
    if (routing->get_sink_index(term) >= 0) return true;
  for (const CDB_ATOM_OTERM* term : node->oterms())
    if (routing->get_source_index(term) >= 0) return true;
  return false;
}

// The same pointer, including two nulls, matches. Otherwise both terminals must exist and share
// their inversion, their connected state and their driver.
bool vesk_regpack_same_clear_signal(const CDB_ATOM_ITERM* a, const CDB_ATOM_ITERM* b) {
  if (a == b) return true;
  if (!a || !b || a->is_inverted() != b->is_inverted()) return false;
  return a->is_connected() == b->is_connected() && a->get_source() == b->get_source();
}

namespace {

// The lowest setup margin of the timing nodes, -1 without one; a terminal
// without a timing node counts as unconstrained.
int lowest_margin(const std::vector<TDB_NODE*>& nodes) {
  // The WNS map is fetched on every call, so the margins reflect current timing.
  VESK_WNS_MAP map;
  VESK_DESIGN::Get()->m_tdb_api->get_wns_map(map);
  int margin = -1;
  // An input list without entries gives -1. A missing node counts as INT_MAX, so if every node is
  // missing the result is INT_MAX rather than -1; for example, {null, 40} gives 40.
  for (TDB_NODE* node : nodes) margin = lower_margin(margin, node ? sta_get_min_margin(map, node, true) : INT_MAX);
  return margin;
}

}  // namespace

// Only input bits with a flattened driver add their timing node, so an undriven block yields -1.
int VESK_REGPACK::input_margin(const CDB_ATOM_NODE* node) const {
  const VESK_TDB_API* tdb = VESK_DESIGN::Get()->m_tdb_api.get();
  std::vector<TDB_NODE*> nodes;
  for (int port : m_input_ports) {
    const unsigned width = m_mac_util->get_input_port_width(node, port);
    for (unsigned i = 0; i < width; ++i) {
      const CDB_ATOM_ITERM* term = node->get_input_term_by_type(port, i);
      if (term && term->get_source(CDB_TRAVERSE::FLATTEN)) nodes.push_back(tdb->get_iterm_node(term));
    }
  }
  return lowest_margin(nodes);
}

// Only output bits with a flattened load add their timing node.
int VESK_REGPACK::output_margin(const CDB_ATOM_NODE* node) const {
  const VESK_TDB_API* tdb = VESK_DESIGN::Get()->m_tdb_api.get();
  std::vector<TDB_NODE*> nodes;
  for (int port : m_output_ports) {
    const unsigned width = m_mac_util->get_output_port_width(node, port);
    for (unsigned i = 0; i < width; ++i) {
      const CDB_ATOM_OTERM* term = node->get_output_term_by_type(port, i);
      if (term && term->has_fanout(CDB_TRAVERSE::FLATTEN))
        nodes.push_back(tdb->m_tdb_netlist->get_tdb_node_from_oterm(term));
    }
  }
  return lowest_margin(nodes);
}

// Rows are keyed by the MAC basic mode, and each row is indexed by the packed level count 0-4; -1
// means no threshold. Key 35 is the fallback row used for every mode without its own row. Level 2
// takes its default of 390 on VARNEL and 470 elsewhere, and level 3 takes 670, unless configured.
// Per-mode rows are added only on MORROWDALE, and only while the default-thresholds option is off.
void VESK_REGPACK::init_fmax_thresholds() {
  const int family = VESK_DESIGN::Get()->get_family();
  const int level2 = cfg_get_int_value("vesk_regpack_fmax_threshold_2_level", family == DEV_FAMILY_VARNEL ? 390 : 470);
  const int level3 = cfg_get_int_value("vesk_regpack_fmax_threshold_3_level", 670);
  m_fmax_thresholds.clear();
  m_fmax_thresholds[35] = {-1, -1, level2, level3, -1};
  if (family != DEV_FAMILY_MORROWDALE || cfg_is_on("vesk_regpack_use_default_fmax_thresholds", false)) return;
  m_fmax_thresholds[2] = {-1, -1, 377, 616, 743};
  m_fmax_thresholds[7] = {-1, -1, 356, 602, 720};
  m_fmax_thresholds[5] = {-1, -1, 360, 629, 720};
  m_fmax_thresholds[4] = {-1, -1, 365, 602, 722};
  m_fmax_thresholds[9] = {-1, -1, 361, 619, 720};
  m_fmax_thresholds[34] = {-1, -1, 363, 596, 721};
}

// A level above 4 aborts, but a negative level is not checked. When neither the mode's row nor the
// fallback row exists, the entry is 0.
int VESK_REGPACK::fmax_threshold_entry(const CDB_ATOM_NODE* node, int levels) const {
  if (levels > 4) internal_error("fmax threshold lookup can't handle a dsp with more than 4 stages packed.", __LINE__);
  auto it = m_fmax_thresholds.find(m_mac_util->get_basic_mode(node));
  if (it == m_fmax_thresholds.end()) it = m_fmax_thresholds.find(35);
  if (it == m_fmax_thresholds.end()) return 0;
  return it->second[size_t(levels)];
}

// A -1 entry (no threshold) is returned as 0.
int VESK_REGPACK::fmax_threshold(const CDB_ATOM_NODE* node, int levels) const {
  const int entry = fmax_threshold_entry(node, levels);
  return entry == -1 ? 0 : entry;
}

// Forward tries stage 2 and then stage 1; backward tries stage 1 and then stage 2. The first
// registered stage is returned with true, and {0, false} is returned when neither is registered.
std::pair<int, bool> vesk_regpack_select_pipeline_stage(const CDB_ATOM_NODE* node, const CUT_MAC_UNIFIED_UTIL& util,
                                                        bool forward) {
  const int order[2] = {forward ? 2 : 1, forward ? 1 : 2};
  for (int stage : order)
    if (util.is_input_port_registered(node, PIPELINE_PORT, stage)) return {stage, true};
  return {0, false};
}

// The checks run in order and reject at the first failure. A negative margin means no timed
// connection, and the margin must lie strictly below the threshold. Stage 2 needs stage 0 or 1
// registered, and stage 3 registered. Stage 1 needs stage 2 or 3 registered, and stage 0
// registered.
bool VESK_REGPACK::accept_unpacking(CDB_ATOM_NODE* node, int margin, int threshold, bool has_lut, bool forward) {
  if (!has_lut) {
    vesk_print_message(2, "Rejected: not connected to LUTs");
    return false;
  }
  if (margin >= threshold || margin < 0) {
    vesk_print_message(2, "Rejected: failed margin checks");
    return false;
  }
  const auto [stage, found] = vesk_regpack_select_pipeline_stage(node, *m_mac_util, forward);
  if (!found) {
    vesk_print_message(2, "Rejected: no pipeline stages");
    return false;
  }
  if (stage == 2) {
    if (!is_stage_registered(node, 0) && !is_stage_registered(node, 1)) {
      vesk_print_message(2, "Rejected: 0 and 1 stages are not registered");
      return false;
    }
    if (!is_stage_registered(node, 3)) {
      vesk_print_message(2, "Rejected: stage 3 is not registered");
      return false;
    }
  } else {
    if (!is_stage_registered(node, 3) && !is_stage_registered(node, 2)) {
      vesk_print_message(2, "Rejected: stage 2 or 3 are not registered");
      return false;
    }
    if (!is_stage_registered(node, 0)) {
      vesk_print_message(2, "Rejected: stage 0 is not registered");
      return false;
    }
  }
  const bool load = m_mac_util->is_input_port_registered(node, DB_MAC_LOADCONST, stage);
  const bool accumulate = m_mac_util->is_input_port_registered(node, DB_MAC_ACCUMULATE, stage);
  if (accumulate) vesk_print_message(2, "Rejected: accum pipeline %d is used", stage);
  if (load) vesk_print_message(2, "Rejected: load const pipeline %d is used", stage);
  // Both messages are printed before the rejection, so a block that uses both registers reports
  // both.
  if (load || accumulate) return false;
  // The clock bit is the one selected for the AX pipeline register at the chosen stage.
  CDB_ATOM_ITERM* clock = node->get_input_term_by_type(DB_CLOCK, unsigned(input_clock_index(node, PIPELINE_PORT, stage)));
  return check_fmax_and_margin(node, clock, stage, forward);
}

// check_fmax_and_margin rejects any clock id missing from m_tmin, so this must run after the clock
// data is available and before those checks.
void VESK_REGPACK::fill_clock_periods() {
  m_tmin.clear();
  m_constraint.clear();
  for (const TDC_CLOCK_RECORD& clock : tdc_get_clock_util()->get_clocks()) {
    m_tmin[clock.id] = clock.tmin;
    m_constraint[clock.id] = clock.constraint_period;
  }
}

// The function takes the smallest Tmin and the smallest constraint period over the clocks of the
// clock pin's timing node. Each is turned into a frequency of 1000000 / period, so Tmin 2000 gives
// an fmax of 500. On rejection it logs the text and records the status in the reporter.
bool VESK_REGPACK::check_fmax_and_margin(CDB_ATOM_NODE* node, CDB_ATOM_ITERM* clock, int stage, bool forward) {
  auto reject = [&](int status, const std::string& message) {
    vesk_print_message(2, "%s", message.c_str());
    m_reporter->record_dsp_status(node, 1, status);
    return false;
  };
  TDB_NODE* tnode = clock ? VESK_DESIGN::Get()->m_tdb_api->get_iterm_node(clock) : nullptr;
  if (!tnode) return reject(REGPACK::STATUS_OTHER, "Rejected: tdb_node is not found");
  const std::vector<int> clocks = tdc_get_clock_util()->get_clocks_of_node(tnode);
  if (clocks.empty()) return reject(REGPACK::STATUS_NO_CLOCKS, "Rejected: no clocks");
  int tmin = 0, tc = 0;
  for (int id : clocks) {
    auto it = m_tmin.find(id);
    if (it == m_tmin.end()) return reject(REGPACK::STATUS_OTHER, vesk_format("Rejected: unexpected clock-id %d", id));
    if (tmin == 0 || it->second < tmin) tmin = it->second;
    const int period = m_constraint[id];
    if (tc == 0 || period < tc) tc = period;
  }
  // A clock without timed paths (Tmin 0) counts as infinitely fast.
  auto mhz = [](int period) { return period > 0 ? 1000000.0 / period : std::numeric_limits<double>::infinity(); };
  const double fmax = mhz(tmin);
  const double user_fmax = mhz(tc);
  vesk_print_message(2, "Clock=%d, Tmin=%d FMax=%f UserConstrainedFMax=%f ", clocks.front(), tmin, fmax, user_fmax);
  // The flag is the one set after an unpacking in the same direction; once it is set, the
  // thresholds drop to 70%. For example, 670 becomes 469, so an fmax of 500 would then exceed it.
  const bool scaled = forward ? m_forward_accepted : m_backward_accepted;
  const double scale = scaled ? 0.7 : 1.0;
  const char* word = scaled ? "scaled" : "unscaled";
  // A configured -1 is no threshold; a mode the table lacks keeps 0.
  const int level3 = fmax_threshold_entry(node, 3);
  const int t43 = static_cast<int>(fmax_threshold(node, 3) * scale);
  vesk_print_message(2, "4->3 %s fmax threshold for this dsp is %i", word, t43);
  // The rejection needs both the achieved fmax and the constrained fmax above the threshold.
  if (level3 != -1 && fmax > t43 && user_fmax > t43) return reject(REGPACK::STATUS_HIGH_FMAX, "Rejected: Fmax is very high");
  const int level2 = fmax_threshold_entry(node, 2);
  const int t32 = static_cast<int>(fmax_threshold(node, 2) * scale);
  vesk_print_message(2, "3->2 %s fmax threshold for this dsp is %i", word, t32);
  const int other = stage == 1 ? 2 : 1;
  // The level-2 threshold rejects only when the other pipeline stage is unregistered, that is,
  // when unpacking this stage would leave the block with no pipeline register.
  if (level2 != -1 && fmax > t32 && user_fmax > t32 && !is_stage_registered(node, other))
    return reject(REGPACK::STATUS_HIGH_FMAX, "Rejected: Fmax is high and we don't have enough pipelines");
  // When the constraint period is no longer than Tmin, the margin test is skipped.
  if (tc <= tmin) return true;
  const int margin = forward ? output_margin(node) : input_margin(node);
  const int threshold = forward ? m_output_threshold : m_input_threshold;
  // The sum uses 64 bits because the margin may be INT_MAX from untimed nodes. For example, tc
  // 2000, Tmin 1800 and margin 150 give 350, which is accepted when it is at most the threshold.
  const long long sum = static_cast<long long>(tc - tmin) + margin;
  if (sum <= threshold) return true;
  // The sum is clamped only for the message.
  const int shown = static_cast<int>(std::min<long long>(sum, INT_MAX));
  return reject(REGPACK::STATUS_BETTER_ESTIMATED_TIMING, vesk_format(forward ? "Rejected: output margin %d is too large"
                                                   : "Rejected: input margin %d is too large",
                                           shown));
}
