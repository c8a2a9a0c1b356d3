// Debugging aids of the skew commit: the value dump "vesk_dump_skew_values.txt"
// (written at a stage's end from what the netlist holds, so that a stage
// whose trick alone changed settings is in it too), the per-LAB check of a
// run's committed settings and the check of the delays the timing model
// shows against those the steps assumed.
#include <algorithm>
#include <set>
#include <string>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cga/cga.h"
#include "core/vesk_exports.h"
#include "skew/vesk_skew_core.h"
#include "skew/vesk_skew_state.h"
#include "tdb/tdb_netlist.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"
#include "fio/fio.h"

namespace {

// Lutram, RAM and MAC atoms count as blocks: their clock pins come from collect_block_clock_iterms
// and their setting from the routed row clock, not from the register datum.
bool is_block(const CDB_ATOM_NODE* atom) { return atom->is_lutram() || atom->is_ram() || atom->is_mac(); }

// Reads the atom's clock-delay enum datum through the current interface and maps it to a setting
// index with cga_clock_delay_index; the datum has to exist.
int datum_index(const CDB_ATOM_NODE* atom) {
  int datum = 0;
  VESK_ASSERT(cga_current_interface()->get_enum_data(atom, CGA_ENUM_DATA_CLOCK_DELAY, datum));
  return cga_clock_delay_index(datum);
}

}  // namespace

// Works from the flattened design netlist alone, not from a run's tables, so it can run after the
// tables are emptied; s_skew_log_active is forced on for the dump and put back before the file is
// written.
void VESK_SKEW_CORE::dump_skew_values() {
  if (!s_skew_flop_value_debug) return;
  const bool log_active = s_skew_log_active;
  s_skew_log_active = true;
  // The second argument is false only when s_racad_mode is 3.
  vesk_netlist_statistics(true, s_racad_mode != 3);
  const bool has_4skew = vesk_device_has_4skew();
  std::string text;
  for (CDB_ATOM_NODE* atom : VESK_DESIGN::Get()->m_atom_netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
    std::vector<CDB_ATOM_ITERM*> pins;
    if (atom->is_ff()) {
      if (CDB_ATOM_ITERM* clock = atom->get_input_term_by_type(DB_CLOCK)) pins.push_back(clock);
    } else if (is_block(atom)) {
      collect_block_clock_iterms(atom, pins);
    }
    // Atoms that are neither registers nor blocks, or that have no clock pin, print no Seq_Node
    // line.
    if (pins.empty()) continue;
    const VESK_CELL_MODE mode = VESK_DESIGN::Get()->get_node_kind(atom);
    vesk_print_rtm_message(3, "Seq_Node ID = %d", atom->get_id());
    for (CDB_ATOM_ITERM* p : pins) {
      // What the netlist holds: a register's datum 72, the row-clock setting
      // of a block pin or a DIM_FF register.
      const bool by_row_clock = !atom->is_ff() || mode == DIM_FF;
      // A value of -1 (unrouted or on no row clock) and setting 0 are both left out; e.g. a
      // register whose datum maps to index 2 on the three-value table is written with real_value
      // 225.
      const int k = by_row_clock ? vesk_routed_rowclock_setting(p).second : datum_index(atom);
      if (k <= 0) continue;  // no setting, or on no row clock
      int r = 0;
      // Blocks pass `block` so that they look up the row and block tables; a setting past the end
      // of its table is reported at level 2 and left out of the file.
      if (!vesk_skew_setting_value(mode, !atom->is_ff(), has_4skew, k, r)) {
        vesk_print_message(2, "Skew dump: %s has clock-delay setting %d, beyond its table",
                           VESK_DESIGN::Get()->get_iterm_name(p).c_str(), k);
        continue;
      }
      const std::string name = VESK_DESIGN::Get()->get_iterm_name(p);
      const std::string first = vesk_format("clock-name:%s, flop-ID:%d", name.c_str(), static_cast<int>(atom->get_id()));
      const std::string second = vesk_format("skew-value:%u,  real_value:%d,  cell-mode:%s", static_cast<unsigned>(k),
                                             r, vesk_cell_mode_name(mode));
      vesk_print_rtm_message(1, "%s", first.c_str());
      vesk_print_rtm_message(1, "%s", second.c_str());
      text += first + "\n" + second + "\n";
    }
  }
  s_skew_log_active = log_active;
  // The collected text is handed over even when no pin held a setting; a failed write only gives a
  // level-2 message.
  if (std::string error; !fio_write_file("vesk_dump_skew_values.txt", text, error))
    vesk_print_message(2, "Skew value dump not written: %s", error.c_str());
}

void VESK_SKEW_CORE::check_lab_locations() {
  // Runs only in greedy flows with skew debug on and the message level at 1.
  if (!s_skew_flop_value_debug || s_ideal_clk_skew_flow || m_msg_level != 1) return;
  std::vector<long long> keys;
  for (CDB_ATOM_NODE* atom : m_atom_netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
    std::vector<CDB_ATOM_ITERM*> pins;
    skew_clock_pins(atom, pins);
    if (pins.empty()) continue;
    const long long key = get_loc_key(atom);
    // Keeps each location key once, in netlist order.
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
  }
  int found = 0, missing = 0;
  for (long long key : keys) {
    if (m_clk_root_sink_cache.contains(key)) {
      check_lab_skew_values(key);
      ++found;
    } else {
      ++missing;
    }
  }
  // vec_size is the number of distinct locations, yes_size those checked, no_size those without a
  // cached sink list.
  vesk_print_rtm_message(1, "###### vec_size: %d, yes_size: %d, no_size: %d", static_cast<int>(keys.size()), found,
                         missing);
}

// The key must be in m_clk_root_sink_cache, as check_lab_locations makes sure before calling.
void VESK_SKEW_CORE::check_lab_skew_values(long long location_key) {
  const std::array<std::vector<CDB_ATOM_ITERM*>, 2>& lists = m_clk_root_sink_cache.find(location_key)->second;
  std::set<int> skew_value_map;
  std::vector<std::array<int, 3>> records;  // list number, index, atom id
  std::set<const CDB_ATOM_NODE*> met;
  int leim_skew_value = 0;
  // In list 1, every non-zero index has to equal the first non-zero index met there.
  for (int list = 0; list < 2; ++list)
    for (CDB_ATOM_ITERM* s : lists[size_t(list)]) {
      auto skew_iter = m_clock_skew_values.find(s);
      VESK_ASSERT(skew_iter != m_clock_skew_values.end());
      auto mode_iter = m_flop_cell_type.find(s);
      VESK_ASSERT(mode_iter != m_flop_cell_type.end());
      const VESK_CELL_MODE m = mode_iter->second;
      const CDB_ATOM_NODE* atom = s->get_my_node();
      // The index is derived from the value the run recorded, through the same value maps the
      // tries use; the assert below requires the netlist datum to hold that same index.
      const int index =
          get_skew_value_index(skew_iter->second, has_register_value(atom, m), m_has_4skew && vesk_is_four_value_mode(m));
      if (list == 1 && index != 0) {
        if (leim_skew_value == 0) leim_skew_value = index;
        VESK_ASSERT(leim_skew_value == 0 || index == leim_skew_value);
      }
      const int skew_int = datum_index(atom);
      VESK_ASSERT(skew_int == index);
      // An atom whose sinks are in both lists is counted once in the set and in the records, but
      // each of its sinks is still checked.
      if (!met.insert(atom).second) continue;
      skew_value_map.insert(index);
      if (index != 0) records.push_back({list, index, static_cast<int>(atom->get_id())});
    }
  // A LAB may use one to three distinct indexes, and with three of them 0 must be the smallest;
  // e.g. {0,1,3} passes, {1,2,3} fails.
  VESK_ASSERT(skew_value_map.size() == 1 || skew_value_map.size() == 2 || skew_value_map.size() == 3);
  const std::vector<int> skew_values(skew_value_map.begin(), skew_value_map.end());
  VESK_ASSERT(skew_value_map.size() < 3 || skew_values[0] == 0);
  // Prints the values and records whenever two non-zero indexes are in use, e.g. {0,2,3} or {1,2}.
  if (skew_values.size() == 3 || (skew_values.size() == 2 && skew_values[0] != 0)) {
    for (size_t i = 0; i < skew_values.size(); ++i)
      vesk_print_rtm_message(1, "The %d-th skew value = %d", static_cast<int>(i), skew_values[i]);
    for (const std::array<int, 3>& record : records)
      vesk_print_rtm_message(1, "type = %d,  skew = %d, flop-ID:%d", record[0], record[1], record[2]);
  }
}

// With `record`, the delays of each pin at a non-zero index are stored under its atom id, so the
// pins of one block share an entry; without it, they are compared against those stored delays,
// which must already exist.
void VESK_SKEW_CORE::check_zero_delay_cache(ZTL_HASH_LITE<unsigned, std::vector<VESK_EDGE_DELAY>>& cache, bool record) {
  const TDB_NETLIST* tdb = m_tdb_api->m_tdb_netlist;
  for (CDB_ATOM_NODE* atom : m_atom_netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
    std::vector<CDB_ATOM_ITERM*> pins;
    skew_clock_pins(atom, pins);
    for (CDB_ATOM_ITERM* p : pins) {
      auto mode_iter = m_flop_cell_type.find(p);
      // Pins the run never gave a cell mode to took no part and are skipped.
      if (mode_iter == m_flop_cell_type.end()) continue;  // took no part
      const VESK_CELL_MODE m = mode_iter->second;
      if (!is_skew_capable(atom, m)) continue;
      auto value_iter = m_clock_skew_values.find(p);
      VESK_ASSERT(value_iter != m_clock_skew_values.end());
      const int k = get_skew_value_index(value_iter->second, has_register_value(atom, m),
                                         m_has_4skew && vesk_is_four_value_mode(m));
      // Index 0 carries no added delay, so there is nothing to record or compare.
      if (k == 0) continue;
      std::vector<VESK_EDGE_DELAY> delays;
      bool succ = true;
      // SEQ_BYPASS reads its data arc and IO_LEIM the pin's hop delays (their success is not
      // checked); the row-clock and block modes read the interconnect edge into the pin, passing
      // whether the edge's sense is 1; all others read the clock arc.
      switch (m) {
        case SEQ_BYPASS: succ = m_tdb_api->get_flop_data_arc_delays(atom, delays); break;
        case IO_LEIM: m_tdb_api->get_iterm_hop_delays(p, delays); break;
        case DIM_FF:
        case TAV_LATRAM:
        case TAV_RAM:
        case TAV_DSP:
        case FP_MAC:
          if (const TDB_EDGE* edge = tdb->get_ic_edge_to_iterm(p))
            m_tdb_api->get_corner_edge_delays(edge, delays, edge->get_sense() == 1);
          else
            succ = false;
          break;
        default: succ = m_tdb_api->get_flop_clock_delays(atom, delays);  // the clock arc, also of COMB_BYPASS
      }
      VESK_ASSERT(succ);
      if (record) {
        cache.insert(atom->get_id(), delays);
        continue;
      }
      // A pin without a measured delta for k (not measured in an ideal run;
      // setting 4 of a four-value device) has nothing to compare.
      auto clk_iter = m_flop_clk_delay_cache.find(is_block(atom) ? p : atom->get_input_term_by_type(DB_CLOCK));
      // Entry k-1 holds setting k's measured delta; e.g. k 3 needs at least three entries and
      // reads entry 2.
      if (clk_iter == m_flop_clk_delay_cache.end() || clk_iter->second.size() < size_t(k)) continue;
      auto zero_iter = cache.find(atom->get_id());
      VESK_ASSERT(zero_iter != cache.end());
      const std::vector<VESK_EDGE_DELAY>& expected = clk_iter->second[size_t(k - 1)];
      // Only the corners present in all three vectors are compared.
      for (size_t i = 0; i < expected.size() && i < delays.size() && i < zero_iter->second.size(); ++i) {
        const VESK_EDGE_DELAY& now = delays[i];
        const VESK_EDGE_DELAY& was = zero_iter->second[i];
        const VESK_EDGE_DELAY& want = expected[i];
        // Each difference is zero when the delay equals the stored one plus the expected delta;
        // e.g. was 500 and want 110 give 0 for now 610, but 10 for now 620.
        const int d_max_rise = now.max_rise - was.max_rise - want.max_rise;
        const int d_max_fall = now.max_fall - was.max_fall - want.max_fall;
        const int d_min_rise = now.min_rise - was.min_rise - want.min_rise;
        const int d_min_fall = now.min_fall - was.min_fall - want.min_fall;
        // Each mismatching corner is printed at level 1; is_leim is 1 for the LAB, IO and WB LEIM
        // modes.
        if (d_max_rise || d_max_fall || d_min_rise || d_min_fall)
          vesk_print_rtm_message(1,
                                 "Type-%d, Corner-%d, delta_max_rise %d, delta_max_max_fall %d, delta_max_min_rise %d, "
                                 "delta_max_min_fall %d, is_leim:%d, flop: %s, flop_id: %d",
                                 k, static_cast<int>(i), d_max_rise, d_max_fall, d_min_rise, d_min_fall,
                                 m == LAB_LEIM || m == IO_LEIM || m == WB_LEIM ? 1 : 0, atom->get_string_hpath().c_str(),
                                 static_cast<int>(atom->get_id()));
      }
    }
  }
}
