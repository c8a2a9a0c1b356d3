// Skew values: the physical and ideal value tables, the value-index maps,
// cell modes and current values of the clock sinks, and the per-run
// preparation that builds them.
#include <algorithm>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cfg/cfg.h"
#include "cga/cga.h"
#include "cut/cut_atom_util.h"
#include "dev/dev_device.h"
#include "dev/dev_part_manager.h"
#include "dev/dmgr_utility.h"
#include "h/vesk_amu.h"
#include "lchip/lchip_vimo_manager.h"
#include "retime/vesk_rtm_flop_mgr.h"
#include "skew/vesk_skew_core.h"
#include "skew/vesk_skew_state.h"
#include "sta/sta.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"
#include "vcm/vcm.h"

// Entry k of each table is the value of setting k, and setting 0 is always 0.
const std::vector<int> vesk_skew_three_values = {0, 100, 225, 350};
const std::vector<int> vesk_skew_four_values = {0, 50, 110, 150, 250};
const std::vector<int> vesk_skew_dim_ff_values = {0, 100, 200, 500};
const std::vector<int> vesk_skew_row_values = {0, 100, 200, 500};
const std::vector<int> vesk_skew_row5_values = {0, 100, 200, 500, VESK_SKEW_MAX_VALUE};

bool s_activate_2clock_flow = false;
bool s_activate_flop_dup = false;
bool s_alm_leim_opt = true;
int s_pessimism_delta = 0;
bool s_skew_cache_debug = false;
int s_skew_flop_id = -1;
bool s_skew_flop_value_debug = false;
int s_debug_timing_gap_limit = -1;

// Reads the options from the configuration, using the same defaults as the initializers above.
void vesk_read_skew_options() {
  s_activate_2clock_flow = cfg_is_on("vesk_activate_2clock_flow", false);
  s_activate_flop_dup = cfg_is_on("vesk_activate_flop_dup", false);
  s_alm_leim_opt = cfg_is_on("vesk_alm_leim_opt", true);
  s_pessimism_delta = cfg_get_int_value("vesk_pessimism_delta", 0);
  s_skew_cache_debug = cfg_is_on("vesk_skew_cache_debug", false);
  s_skew_flop_id = cfg_get_int_value("vesk_skew_flop_id", -1);
  s_skew_flop_value_debug = cfg_is_on("vesk_skew_flop_value_debug", false);
  s_debug_timing_gap_limit = cfg_get_int_value("vesk_debug_timing_gap_limit", -1);
}

// The four-value trait is looked up on the part's base device when one is listed.
bool vesk_device_has_4skew() {
  const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
  if (!device) return false;
  const DEV_PART_MANAGER parts;
  DEV_DEVICE_ENUM part = device->get_basic_info()->get_device_enum();
  if (const DEV_DEVICE_ENUM base = parts.get_base_device_of(part); base != DEV_DEVICE_INVALID) part = base;
  return parts.test_device_trait_of(part, DEV_DEVICE_TRAIT_4SKEW);
}

// These modes use the four-value table on devices that have the trait.
bool vesk_is_four_value_mode(VESK_CELL_MODE mode) {
  switch (mode) {
    case COMB_BYPASS:
    case SEQ_BYPASS:
    case LAB_VIMO:
    case LAB_LEIM:
    case WB_LEIM:
    case ALM_FF: return true;
    default: return false;
  }
}

const char* vesk_cell_mode_name(int mode) {
  static const char* const names[] = {"INVALID_VESK_CELL_MODE", "COMB_BYPASS", "SEQ_BYPASS", "TAV_LATRAM", "LAB_VIMO",
                                      "LAB_LEIM", "IO_LEIM", "WB_LEIM", "TAV_RAM", "TAV_DSP", "FP_MAC", "ALM_FF",
                                      "DIM_FF"};
  // Names are indexed by enum value, with DIM_FF as the last valid one; any other number gets the
  // invalid name.
  return mode >= 0 && mode <= DIM_FF ? names[mode] : names[0];
}

namespace {

bool is_block(const CDB_ATOM_NODE* atom) { return atom->is_lutram() || atom->is_ram() || atom->is_mac(); }

// What a clock sink's value is looked up in.
const std::vector<int>& physical_table(VESK_CELL_MODE mode, bool block, bool has_4skew) {
  // Blocks use the row tables whatever their mode, and the longer one on four-value devices.
  if (block) return has_4skew ? vesk_skew_row5_values : vesk_skew_row_values;
  if (mode == DIM_FF) return vesk_skew_dim_ff_values;
  return has_4skew && vesk_is_four_value_mode(mode) ? vesk_skew_four_values : vesk_skew_three_values;
}

}  // namespace

// Fails on an index outside the table and leaves value unchanged; for example, index 4 of the
// three-value table or the -1 given when no row-clock delay is known.
bool vesk_skew_setting_value(VESK_CELL_MODE mode, bool block, bool has_4skew, int index, int& value) {
  const std::vector<int>& table = physical_table(mode, block, has_4skew);
  if (index < 0 || index >= static_cast<int>(table.size())) return false;
  value = table[size_t(index)];
  return true;
}

bool VESK_SKEW_CORE::setting_value(VESK_CELL_MODE mode, bool block, int index, int& value) const {
  return vesk_skew_setting_value(mode, block, m_has_4skew, index, value);
}

// Returns the highest index whose value does not exceed the given one: 240 in the three-value
// table gives 2, and anything below 100 gives 0.
uint8_t VESK_SKEW_CORE::nearest_setting(VESK_CELL_MODE mode, bool block, int value) const {
  const std::vector<int>& table = physical_table(mode, block, m_has_4skew);
  uint8_t index = 0;
  for (size_t k = 1; k < table.size() && table[k] <= value; ++k) index = static_cast<uint8_t>(k);
  return index;
}

int VESK_SKEW_CORE::greedy_value(VESK_CELL_MODE mode, int index) const {
  int value = 0;
  // The register table is used for the mode, never the block one.
  VESK_ASSERT(setting_value(mode, false, index, value));
  return value;
}

int VESK_SKEW_CORE::ideal_flop_value(int index, bool negative) const {
  const std::vector<int>& list = negative ? m_ideal_flop_neg_skews : m_ideal_flop_skews;
  VESK_ASSERT(index >= 0 && index < static_cast<int>(list.size()));
  return list[size_t(index)];
}

// Rebuilds the value-to-index maps. The greedy flow fills them from the physical tables. The ideal
// flow maps both the positive and the negative value at index k to k, and leaves the three-value
// map empty.
void VESK_SKEW_CORE::build_value_index_maps(bool greedy) {
  for (ZTL_HASH_LITE<int, int>* map : {&m_flop_4skew_value_index_map, &m_flop_3skew_value_index_map,
                                        &m_dsp_skew_value_index_map})
    map->clear(true, true);
  auto fill = [](ZTL_HASH_LITE<int, int>& map, const std::vector<int>& values) {
    for (size_t k = 0; k < values.size(); ++k) map.insert(values[k], static_cast<int>(k));
  };
  if (greedy) {
    fill(m_flop_3skew_value_index_map, vesk_skew_three_values);
    if (m_has_4skew) fill(m_flop_4skew_value_index_map, vesk_skew_four_values);
    fill(m_dsp_skew_value_index_map, m_has_4skew ? vesk_skew_row5_values : vesk_skew_row_values);
    return;
  }
  for (size_t k = 0; k < m_ideal_flop_skews.size(); ++k) {
    m_flop_4skew_value_index_map.insert(m_ideal_flop_neg_skews[k], static_cast<int>(k));
    m_flop_4skew_value_index_map.insert(m_ideal_flop_skews[k], static_cast<int>(k));
  }
  for (size_t k = 0; k < m_ideal_block_skews.size(); ++k) {
    m_dsp_skew_value_index_map.insert(m_ideal_block_neg_skews[k], static_cast<int>(k));
    m_dsp_skew_value_index_map.insert(m_ideal_block_skews[k], static_cast<int>(k));
  }
}

// Block values are looked up in the block map. Register values use the three-value map only in the
// greedy flow for non-four-value modes, and the four-value map otherwise; a value missing from the
// chosen map fails the assertion.
uint8_t VESK_SKEW_CORE::get_skew_value_index(int value, bool register_value, bool four_value) const {
  if (!register_value) {
    auto value_iter = m_dsp_skew_value_index_map.find(value);
    VESK_ASSERT(value_iter != m_dsp_skew_value_index_map.end());
    return static_cast<uint8_t>(value_iter->second);
  }
  if (!s_ideal_clk_skew_flow && !four_value) {
    auto value_iter = m_flop_3skew_value_index_map.find(value);
    VESK_ASSERT(value_iter != m_flop_3skew_value_index_map.end());
    return static_cast<uint8_t>(value_iter->second);
  }
  auto value_iter = m_flop_4skew_value_index_map.find(value);
  VESK_ASSERT(value_iter != m_flop_4skew_value_index_map.end());
  return static_cast<uint8_t>(value_iter->second);
}

bool VESK_SKEW_CORE::has_register_value(const CDB_ATOM_NODE* atom, VESK_CELL_MODE mode) const {
  // In the greedy flow a DIM_FF register is treated as a row-clocked sink, not a register value.
  return atom->is_ff() && (mode != DIM_FF || s_ideal_clk_skew_flow);
}

int VESK_SKEW_CORE::get_clock_skew_value(CDB_ATOM_ITERM* clock) const {
  auto value_iter = m_clock_skew_values.find(clock);
  VESK_ASSERT(value_iter != m_clock_skew_values.end());
  return value_iter->second;
}

bool VESK_SKEW_CORE::is_skew_capable(const CDB_ATOM_NODE* atom, VESK_CELL_MODE mode) const {
  // Blocks first: the register marks below are never set on a block, which
  // would then never be measured or tried.
  switch (mode) {
    case TAV_LATRAM:
    case TAV_RAM:
    case TAV_DSP:
    case FP_MAC: return m_ram_dsp_row_clock_opt;
    default: break;
  }
  // A non-block cell must carry a LAB or VIMO register mark before its mode is considered.
  if (!CUT_ATOM_UTIL::is_lab_marked_reg(atom) && !CUT_ATOM_UTIL::is_vimo_marked_reg(atom)) return false;
  switch (mode) {
    case SEQ_BYPASS:
    case LAB_LEIM:
    case IO_LEIM:
    case ALM_FF: return s_alm_leim_opt;
    // COMB_BYPASS is skewed only on four-value devices, and LAB_VIMO and WB_LEIM fall to false.
    case COMB_BYPASS: return m_has_4skew;
    case DIM_FF: return m_dim_row_clock_opt;
    default: return false;
  }
}

void VESK_SKEW_CORE::collect_block_clock_iterms(CDB_ATOM_NODE* block, std::vector<CDB_ATOM_ITERM*>& out) {
  for (CDB_ATOM_ITERM* iterm : block->iterms()) {
    if (!cdb_is_connected(iterm)) continue;
    // Only connected, global pins used as one of the three clock types count.
    if (!iterm->is_used_as(DB_CLOCK) && !iterm->is_used_as(DB_CLK0) && !iterm->is_used_as(DB_CLK1)) continue;
    if (iterm->is_global()) out.push_back(iterm);
  }
}

void VESK_SKEW_CORE::skew_clock_pins(CDB_ATOM_NODE* atom, std::vector<CDB_ATOM_ITERM*>& out) const {
  if (atom->is_ff()) {
    if (CDB_ATOM_ITERM* clock = atom->get_input_term_by_type(DB_CLOCK)) out.push_back(clock);
  } else if (m_ram_dsp_row_clock_opt && is_block(atom)) {
    collect_block_clock_iterms(atom, out);
  }
}

// Records a cell mode and current value for every clock sink of the modifiable registers and
// blocks, and returns the atoms that may be tried. Racad mode gives every sink the value 0 and no
// start record. Other modes read the sink's setting, skip sinks whose setting has no value or, in
// global mode, no candidate value, and keep the starting setting in m_run_start_pins.
std::vector<CDB_ATOM_NODE*> VESK_SKEW_CORE::collect_cell_modes() {
  const LCHIP_VIMO_MANAGER* vimo = vimo_manager();
  std::vector<CDB_ATOM_NODE*> participants;
  std::vector<CDB_ATOM_ITERM*> sinks;
  for (CDB_ATOM_NODE* atom : m_atom_netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
    if (!atom->is_modifiable() || (!atom->is_ff() && !is_block(atom))) continue;
    // Blocks are tried only with row-clock optimization on, and a set debug ID narrows the list to
    // one atom; sinks are still recorded for all atoms.
    if ((atom->is_ff() || m_ram_dsp_row_clock_opt) &&
        (s_skew_flop_id == -1 || static_cast<int>(atom->get_id()) == s_skew_flop_id))
      participants.push_back(atom);
    sinks.clear();
    skew_clock_pins(atom, sinks);
    const VESK_CELL_MODE mode = VESK_DESIGN::Get()->get_node_kind(atom);
    for (CDB_ATOM_ITERM* sink : sinks) {
      // Without a VIMO manager the row clock is -1.
      const int rowclock = vimo ? vimo->get_routed_rowclock(sink).first : -1;
      if (m_skew_mode == SKEW_MODE_RACAD) {
        m_flop_cell_type.insert(sink, mode);
        m_clock_skew_values.insert(sink, 0);
        continue;
      }
      // A sink whose current setting has no value, or no candidate value in
      // global mode, takes no part: it keeps its setting.
      int index = 0;
      if (atom->is_ff()) {
        int datum = 0;
        VESK_ASSERT(cga_current_interface()->get_enum_data(atom, CGA_ENUM_DATA_CLOCK_DELAY, datum));
        index = cga_clock_delay_index(datum);
      } else {
        // A block without a routed row-clock delay gets -1, which setting_value rejects, so the
        // block's sink is skipped.
        index = vimo ? vimo->get_routed_rowclock_delay(sink) : -1;
      }
      int value = 0;
      if (!setting_value(mode, !atom->is_ff(), index, value)) {
        vesk_print_message(2, "Skew: %s keeps its clock-delay setting %d, which has no value; it takes no part",
                           VESK_DESIGN::Get()->get_iterm_name(sink).c_str(), index);
        continue;
      }
      if (m_skew_mode == SKEW_MODE_GLOBAL) {
        const std::vector<int>& list = atom->is_ff() ? m_ideal_flop_skews : m_ideal_block_skews;
        if (std::find(list.begin(), list.end(), value) == list.end()) {
          vesk_print_message(2, "Skew: %s keeps its clock delay %d ps, which is no candidate value; it takes no part",
                             VESK_DESIGN::Get()->get_iterm_name(sink).c_str(), value);
          continue;
        }
      }
      m_flop_cell_type.insert(sink, mode);
      m_clock_skew_values.insert(sink, value);
      // Only registers keep their setting index; blocks store 0 beside their row clock.
      m_run_start_pins.insert(sink, {atom->is_ff() ? index : 0, rowclock, value});
    }
  }
  return participants;
}

LCHIP_VIMO_MANAGER* VESK_SKEW_CORE::vimo_manager() const {
  // The incremental flow reads the change manager's legality view, which may be absent.
  if (m_incr_flow) {
    VESK_AMU* amu = VESK_AMU::Get();
    return amu && amu->m_vcm ? amu->m_vcm->get_vimo_legality() : nullptr;
  }
  return m_tdb_api->m_vimo_manager.get();
}

void VESK_SKEW_CORE::prepare_run() {
  // Racad mode never uses the incremental flow.
  if (m_skew_mode == SKEW_MODE_RACAD) {
    m_incr_flow = false;
    m_racad_hold_mode = true;
  }
  if (ideal()) {
    m_min_skew_value = 20;
    m_setup_delta = 1;
    m_hold_delta = 1;
    if (m_skew_mode == SKEW_MODE_RACAD && s_racad_mode == 0) m_hold_delta = m_racad_hold_violate_limit;
  }
  // Only greedy mode maps the physical tables; every other mode maps the ideal lists.
  build_value_index_maps(m_skew_mode == SKEW_MODE_GREEDY);
  // Everything below runs on the first skew step only.
  if (!s_first_skew_step) return;
  s_run_prepared = true;
  VESK_WNS_MAP wns;
  m_tdb_api->get_wns_map(wns);
  s_run_start_cost = vesk_get_wns_cost(wns);
  // The ideal-flow flag set here steers get_skew_value_index and has_register_value from now on.
  s_ideal_clk_skew_flow = ideal();
  if (ideal()) shift_clock_edges(500, m_skew_mode == SKEW_MODE_GLOBAL && !m_idea_skew_positive_only);
  VESK_RTM_FLOP_MGR::reset_wns_cache(true);
  m_tdb_api->set_skew_commit_mode(true);
  const std::vector<CDB_ATOM_NODE*> atoms = collect_cell_modes();
  const bool row_clocks = m_skew_mode != SKEW_MODE_RACAD && (m_ram_dsp_row_clock_opt || m_dim_row_clock_opt);
  // Only the greedy flow outside the change manager measures delays.
  const bool measure = !s_ideal_clk_skew_flow && !m_incr_flow;
  if (row_clocks) setup_row_clocks(atoms);
  if (!measure) return;
  // Per sink and corner, what settings 1 to 3 change against setting 0;
  // registers start from 0 and end on the settings the run found.
  // Incremental timing stays off until the one full update that follows the
  // restore: the settings in between are only read, never timed.
  ZTL_HASH_LITE<CDB_ATOM_ITERM*, int> initial;
  bool nonzero = false;
  // Registers need moving to setting 0 only if any sink starts elsewhere.
  for (const auto& [sink, start] : m_run_start_pins) nonzero = nonzero || start.setting_index != 0;
  m_tdb_api->commit_changes();
  m_tdb_api->set_incremental_timing(false);
  if (nonzero) {
    // Row-clocked sinks stay where they are; registers go to setting 0.
    for (const auto& [sink, start] : m_run_start_pins) initial.insert(sink, start.rowclock);
    apply_setting_to_all(atoms, &initial, 0);
  }
  // Each setting is applied and then measured before the next is applied, in the order 0, 2, 3, 1.
  measure_clock_delays(atoms, 0);
  apply_setting_to_all(atoms, &initial, 2);
  measure_clock_delays(atoms, 2);
  apply_setting_to_all(atoms, &initial, 3);
  measure_clock_delays(atoms, 3);
  apply_setting_to_all(atoms, &initial, 1);
  measure_clock_delays(atoms, 1);
  apply_setting_to_all(atoms, &initial, 0, nonzero);
  // The single full update times the restored settings, after which incremental timing is turned
  // back on.
  sta_full_update_timing(m_tdb_api->full_update_option());
  m_tdb_api->set_incremental_timing(true);
}
