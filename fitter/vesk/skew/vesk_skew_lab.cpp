// Flop skew candidates and LAB clock bookkeeping: a register becomes the
// flop queue's entry after its LAB's clock delays are accounted for; per LAB
// location the clock sinks behind its clock root and the lines of its clock
// delays; the consistency checks of both.
#include <algorithm>
#include <cstdlib>
#include <set>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cga/cga.h"
#include "place/place_db.h"
#include "retime/vesk_rtm_flop.h"
#include "skew/vesk_skew_core.h"
#include "skew/vesk_skew_state.h"
#include "util/vesk_message.h"

namespace {

// Count-table flags of a LAB value.
constexpr uint8_t REGISTER_VALUE = 1;
// Set together with REGISTER_VALUE for a value first seen on a four-value sink.
constexpr uint8_t FOUR_VALUE = 2;
// Set alone for a value first seen on a sink that has no register value.
constexpr uint8_t ROW_CLOCKED = 4;

// Distinct non-zero clock-delay settings a LAB's registers can use.
constexpr size_t LAB_SETTING_LIMIT = 2;

// Holds, per distinct non-zero skew value in a LAB, how many sinks use it and the flags of the
// first sink seen with it.
struct VALUE_COUNT {
  uint8_t count = 0;
  uint8_t flags = 0;
};

// The slot of a value index in a LAB clock-skew vector; -1 when none.
int SkewVecGetValidSlopIdx(const VESK_SKEW_VECTOR& vector, int index) {
  // A linear search in which the first matching slot wins. make_flop_entry searches for index 0
  // when a value has no line of its own.
  for (size_t k = 0; k < vector.size(); ++k)
    if (vector[k].index == index) return static_cast<int>(k);
  return -1;
}

// Computed in 64 bits so the gap cannot overflow int; for example, a=2147483647 and b=-1 give
// 2147483648.
int64_t margin_gap(int a, int b) { return std::llabs(static_cast<int64_t>(a) - static_cast<int64_t>(b)); }

}  // namespace

// Copies the stored record into info and returns true, or returns false and leaves info untouched.
// Table and key follow the same rule optimize_flops uses when storing.
bool VESK_SKEW_CORE::GetSkewOptInfo(long long clk_loc_key, const VESK_RTM_FLOP* flop, VESK_SKEW_OPT_INFO& info) const {
  const ZTL_HASH_LITE<long long, VESK_SKEW_OPT_INFO>& table = m_skew_opt_info_attr[flop->m_cell_kind == ALM_FF ? 1 : 0];
  const long long key = s_ideal_clk_skew_flow ? static_cast<long long>(flop->m_atom->get_id()) : clk_loc_key;
  auto iter = table.find(key);
  if (iter == table.end()) return false;
  info = iter->second;
  return true;
}

// Sink lists and value counts are built once per key and cached, and the counts fill the key's
// skew vector. The margins are then tightened over the group and the room between them is tested
// before the entry is pushed. Each early return leaves the queue untouched and, before caching,
// lets the key be retried later.
void VESK_SKEW_CORE::make_flop_entry(VESK_RTM_FLOP* flop, const std::vector<CDB_ATOM_NODE*>& partners, int clock_node,
                                     long long clk_loc_key, std::vector<VESK_SKEW_FLOP_ENTRY>& queue) {
  if (m_skew_group.empty()) return;
  const VESK_CELL_MODE mode = static_cast<VESK_CELL_MODE>(flop->m_cell_kind);
  // True when the device has 4-skew and the register's own mode allows four values.
  const bool four = m_has_4skew && vesk_is_four_value_mode(mode);
  std::array<std::vector<CDB_ATOM_ITERM*>, 2> lists;
  // A cached key reuses its sink lists and skips counting, so its skew vector is not rewritten.
  if (auto cached = m_clk_root_sink_cache.find(clk_loc_key); cached != m_clk_root_sink_cache.end()) {
    lists = cached->second;
  } else {
    ZTL_HASH_LITE<int, VALUE_COUNT> counts;
    int lab_clk_count = 0;
    // A row-clocked register counts only its group's own clock pins, all of which go to list 0.
    if (mode == DIM_FF) {
      for (const VESK_RTM_FLOP* member : m_skew_group) {
        CDB_ATOM_ITERM* clock = member->m_pins[VESK_RTM_PIN::CLOCK];
        const int value = get_clock_skew_value(clock);
        if (value != 0) counts.insert(value, {1, has_register_value(member->m_atom, mode) ? REGISTER_VALUE : uint8_t(0)});
        lists[0].push_back(clock);
      }
    } else {
      const PLACE_DB* place_db = PLACE_DB::get();
      // Other kinds take every register at the register's LAB x, y.
      for (CDB_ATOM_NODE* atom :
           place_db->get_atoms_at(place_db->get_xy_from_gid(flop->m_atom->get_location_index()), CDB_ATOM_FF)) {
        if (!atom->is_ff()) continue;
        CDB_ATOM_ITERM* clock = atom->get_input_term_by_type(DB_CLOCK);
        auto mode_iter = clock ? m_flop_cell_type.find(clock) : m_flop_cell_type.end();
        if (mode_iter == m_flop_cell_type.end()) {
          // A register of the location that takes no part holds a setting
          // nobody tracks: its LAB offers nothing to count on.
          if (VESK_DESIGN::Get()->get_node_kind(atom) != DIM_FF) return;
          continue;
        }
        const VESK_CELL_MODE sink_mode = mode_iter->second;
        const int value = get_clock_skew_value(clock);
        // A zero value is not counted, but its sink still goes on a list.
        if (value != 0) {
          if (auto count = counts.find(value); count != counts.end()) {
            ++count->second.count;
          } else {
            // The first sink seen with a value decides its flags: four-value mode first, then
            // row-clocked when the sink has no register value, else register value.
            const uint8_t flags = m_has_4skew && vesk_is_four_value_mode(sink_mode) ? REGISTER_VALUE | FOUR_VALUE
                                  : !has_register_value(atom, sink_mode)            ? ROW_CLOCKED
                                                                                    : REGISTER_VALUE;
            counts.insert(value, {1, flags});
            if (sink_mode != DIM_FF) ++lab_clk_count;
          }
        }
        // ALM sinks go to list 0 and other LAB kinds to list 1. Row-clocked sinks at the location
        // are counted but not listed.
        if (sink_mode == ALM_FF)
          lists[0].push_back(clock);
        else if (sink_mode != DIM_FF)
          lists[1].push_back(clock);
      }
    }
    // Outside the ideal flow a LAB has two clock lines; the ideal flow uses m_lab_clk_limit
    // instead.
    const int lab_clk_limit = s_ideal_clk_skew_flow ? m_lab_clk_limit : 2;
    VESK_ASSERT(lab_clk_count <= lab_clk_limit);
    // Uncounted row-clocked values beyond the LAB's lines: no place for them.
    if (static_cast<int>(counts.size()) > lab_clk_limit) return;
    m_clk_root_sink_cache.insert(clk_loc_key, lists);
    auto type_iter = m_clock_skew_type.find(clk_loc_key);
    // A key's vector is created once with limit-many lines, then only rewritten line by line.
    if (type_iter == m_clock_skew_type.end())
      type_iter = m_clock_skew_type.insert(clk_loc_key, VESK_SKEW_VECTOR(size_t(lab_clk_limit))).first;
    VESK_SKEW_VECTOR& vector = type_iter->second;
    for (const auto& [value, count] : counts) {
      // The sign is kept in the index: a negative value whose table index is 2 is stored as -2.
      int index = get_skew_value_index(value, count.flags & REGISTER_VALUE, count.flags & FOUR_VALUE);
      if (value < 0) index = -index;
      int vec_index = SkewVecGetValidSlopIdx(vector, index);
      // A value without a line of its own takes the first line whose index is 0, and the assert
      // requires such a line to exist.
      if (vec_index < 0) vec_index = SkewVecGetValidSlopIdx(vector, 0);
      VESK_ASSERT(vec_index >= 0);
      vector[size_t(vec_index)] = {static_cast<int8_t>(index), count.count};
    }
  }
  CDB_ATOM_ITERM* clock = flop->m_pins[VESK_RTM_PIN::CLOCK];
  auto iter_enum = m_clock_skew_values.find(clock);
  VESK_ASSERT(iter_enum != m_clock_skew_values.end());
  // The register's current value, turned into a skew-table index; m_clock_skew_values must hold
  // its clock pin.
  const uint8_t ref_index = get_skew_value_index(iter_enum->second, has_register_value(flop->m_atom, mode), four);
  int output_margin = flop->m_out_margin;
  int input_margin = flop->m_in_margin;
  // For an ALM group, the margins become the minima over its skew-capable members, so the entry
  // carries the group's tightest margins.
  if (mode == ALM_FF)
    for (const VESK_RTM_FLOP* member : m_skew_group) {
      if (member == flop) continue;
      auto member_mode = m_flop_cell_type.find(member->m_pins[VESK_RTM_PIN::CLOCK]);
      if (member_mode == m_flop_cell_type.end() || !is_skew_capable(member->m_atom, member_mode->second)) continue;
      output_margin = std::min(output_margin, static_cast<int>(member->m_out_margin));
      input_margin = std::min(input_margin, static_cast<int>(member->m_in_margin));
    }
  // Outside the ideal flow, the group's input margin must also lie within the crit range.
  if (!s_ideal_clk_skew_flow && m_crit_range > 0 && input_margin > m_crit_range) return;
  // For example, input margin 50 and output margin 20 give room 30. With held registers, the room
  // is instead one side's margin: the input side in the ideal flow when the register's own input
  // margin is larger, else the output side.
  int64_t room = margin_gap(input_margin, output_margin);
  if (m_held_regs_present)
    room = s_ideal_clk_skew_flow && flop->m_in_margin > flop->m_out_margin ? input_margin : output_margin;
  // Less room than m_min_skew_value produces no entry.
  if (room < m_min_skew_value) return;
  VESK_SKEW_OPT_INFO info;
  // With input 50 and output 20, the entry is output-side and its worst margin is 20.
  info.output_side = input_margin > output_margin;
  info.worst_margin = info.output_side ? output_margin : input_margin;
  // Clamped to INT_MAX, since two int margins can differ by as much as 4294967295.
  info.margin_gap = static_cast<int>(std::min<int64_t>(margin_gap(input_margin, output_margin), 2147483647));
  // Outside the ideal flow, asserts that the LAB's sinks map to an allowed number of distinct
  // delays before the entry is queued.
  if (!s_ideal_clk_skew_flow) check_lab_skew_count(lists, flop);
  queue.push_back({clock_node, clk_loc_key, flop, info, partners, output_margin, input_margin, ref_index});
}

// Asserts how many distinct delays the sinks' current values map to: exactly one for a row-clocked
// candidate, one to three otherwise. A sink without a stored value counts as delay 0.
void VESK_SKEW_CORE::check_lab_skew_count(const std::array<std::vector<CDB_ATOM_ITERM*>, 2>& lists,
                                          const VESK_RTM_FLOP* flop) const {
  const bool dim_candidate = flop->m_cell_kind == DIM_FF;
  std::set<int> skew_values;
  for (const std::vector<CDB_ATOM_ITERM*>& list : lists)
    for (CDB_ATOM_ITERM* clock : list) {
      auto value_iter = m_clock_skew_values.find(clock);
      if (value_iter == m_clock_skew_values.end()) {
        skew_values.insert(0);
        continue;
      }
      auto mode_iter = m_flop_cell_type.find(clock);
      const VESK_CELL_MODE mode = mode_iter == m_flop_cell_type.end() ? INVALID_VESK_CELL_MODE : mode_iter->second;
      const bool four = m_has_4skew && vesk_is_four_value_mode(mode);
      // Here the register-value flag means any mode other than row-clocked. The table is chosen by
      // four-value mode and by whether the candidate is row-clocked.
      const int index = get_skew_value_index(value_iter->second, mode != DIM_FF, four);
      const std::vector<int>& table = four ? (dim_candidate ? vesk_skew_row5_values : vesk_skew_four_values)
                                           : (dim_candidate ? vesk_skew_row_values : vesk_skew_three_values);
      // The index must fall inside the chosen table.
      VESK_ASSERT(index >= 0 && index < static_cast<int>(table.size()));
      skew_values.insert(table[size_t(index)]);
    }
  if (dim_candidate) {
    VESK_ASSERT(skew_values.size() == 1);
  } else {
    VESK_ASSERT(skew_values.size() == 1 || skew_values.size() == 2 || skew_values.size() == 3);
  }
}

// Checks each key whose flags have any bit of 0xf0 set. Its distinct non-zero values must not
// exceed the LAB limit, and each sink's signed index must have a line in its vector. The flag map
// is cleared afterwards, so a key is checked once per flagging.
void VESK_SKEW_CORE::check_lab_skew_vectors() {
  for (const auto& [key, flags] : m_lab_key_flags) {
    if (!(flags & 0xf0)) continue;
    auto iter_vec = m_clk_root_sink_cache.find(key);
    // A flagged key must have both cached sink lists and a skew vector.
    VESK_ASSERT(iter_vec != m_clk_root_sink_cache.end());
    auto iter_type = m_clock_skew_type.find(key);
    VESK_ASSERT(iter_type != m_clock_skew_type.end());
    const VESK_SKEW_VECTOR& clk_skew_vec = iter_type->second;
    std::vector<std::pair<int, int>> skew_values;  // non-zero value -> count, in first-seen order
    for (const std::vector<CDB_ATOM_ITERM*>& list : iter_vec->second)
      for (CDB_ATOM_ITERM* clock : list) {
        const int value = get_clock_skew_value(clock);
        auto mode_iter = m_flop_cell_type.find(clock);
        VESK_ASSERT(mode_iter != m_flop_cell_type.end());
        const VESK_CELL_MODE mode = mode_iter->second;
        // The ideal flow always reads four-value indices here.
        const bool four = s_ideal_clk_skew_flow || (m_has_4skew && vesk_is_four_value_mode(mode));
        int index = get_skew_value_index(value, has_register_value(clock->get_my_node(), mode), four);
        if (value < 0) index = -index;
        if (value != 0) {
          auto it = std::find_if(skew_values.begin(), skew_values.end(), [&](const auto& p) { return p.first == value; });
          if (it == skew_values.end())
            skew_values.emplace_back(value, 1);
          else
            ++it->second;
        }
        // A zero index needs no line; any other index must match a line of the vector.
        VESK_ASSERT(index == 0 || SkewVecGetValidSlopIdx(clk_skew_vec, index) >= 0);
      }
    const size_t skew_limit = s_ideal_clk_skew_flow ? static_cast<size_t>(m_lab_clk_limit) : 2;
    VESK_ASSERT(skew_values.size() <= skew_limit);
    // The dump runs only at message level 1 with the value-debug switch on.
    if (m_msg_level == 1 && s_skew_flop_value_debug) dump_skew_vector(clk_skew_vec, &skew_values, 0, 0, 0, 0, key, true);
  }
  m_lab_key_flags.clear();
}

// Returns false only when committing would leave more than LAB_SETTING_LIMIT distinct non-zero
// settings among the LAB's cached sinks. A LAB with no cached lists, or a run that commits
// nothing, passes.
bool VESK_SKEW_CORE::lab_carries_settings(const VESK_SKEW_FLOP_ENTRY& entry, const std::vector<CDB_ATOM_NODE*>& group,
                                          int value) const {
  // A row-clocked register's key is its own, not a LAB's.
  if (!commits_settings() || entry.flop->m_cell_kind == DIM_FF) return true;
  auto iter = m_clk_root_sink_cache.find(entry.clk_loc_key);
  if (iter == m_clk_root_sink_cache.end()) return true;
  // Each register's setting as the commit would leave it: the one it holds
  // while its value is the run's start value, else the nearest below.
  std::set<int> settings;
  for (const std::vector<CDB_ATOM_ITERM*>& list : iter->second)
    for (CDB_ATOM_ITERM* clock : list) {
      CDB_ATOM_NODE* atom = clock->get_my_node();
      // Group members are predicted at the new value and every other sink at its current value.
      const bool moves = std::find(group.begin(), group.end(), atom) != group.end();
      const int v = moves ? value : get_clock_skew_value(clock);
      auto start = m_run_start_pins.find(clock);
      auto mode = m_flop_cell_type.find(clock);
      // A sink without a run-start record, or without a known mode, also keeps its current delay
      // index.
      const int setting = start == m_run_start_pins.end() || mode == m_flop_cell_type.end() || v == start->second.value
                              ? cga_get_clock_delay_index(atom)
                              : nearest_setting(mode->second, false, v);
      if (setting != 0) settings.insert(setting);
    }
  // For example, settings {1, 3} pass and {1, 2, 3} fail.
  return settings.size() <= LAB_SETTING_LIMIT;
}

// Prints the vector's lines. When values are given in the ideal flow, each non-zero line's delay,
// looked up by its absolute index in the flop or block table chosen by sign, must appear among the
// values with an equal user count.
void VESK_SKEW_CORE::dump_skew_vector(const VESK_SKEW_VECTOR& vector, const std::vector<std::pair<int, int>>* values,
                                      int org_index, int next_index, int vec_index, int node_id, long long clk_loc_key,
                                      bool register_tables) const {
  vesk_print_rtm_message(1, "org_index = %d, next_index = %d, vec_index = %d, loc_key: %lld", org_index, next_index,
                         vec_index, clk_loc_key);
  if (values)
    for (const auto& [value, count] : *values) {
      // The values hold only the non-zero entries that check_lab_skew_vectors collects.
      VESK_ASSERT(value != 0);
      vesk_print_rtm_message(1, "skew_value: %d,  skew_ref: %d,  value_size: %d", value, count,
                             static_cast<int>(values->size()));
    }
  size_t index_cnt = 0;
  for (const VESK_SKEW_LINE& line : vector) {
    vesk_print_rtm_message(1, "skew_index: %d, ref: %d, node_id: %d", line.index, line.users, node_id);
    if (!values || line.index == 0) continue;
    ++index_cnt;
    const std::vector<int>& table = register_tables ? (line.index < 0 ? m_ideal_flop_neg_skews : m_ideal_flop_skews)
                                                    : (line.index < 0 ? m_ideal_block_neg_skews : m_ideal_block_skews);
    const size_t position = static_cast<size_t>(std::abs(line.index));
    // Indices past the table's end still count, but are not looked up; outside the ideal flow,
    // lines are only printed.
    if (!s_ideal_clk_skew_flow || position >= table.size()) continue;
    const int delay = table[position];
    auto iter = std::find_if(values->begin(), values->end(), [&](const auto& p) { return p.first == delay; });
    VESK_ASSERT(iter != values->end());
    VESK_ASSERT(iter->second == line.users);
  }
  // Zero lines are not counted, so the number of non-zero lines must equal the number of distinct
  // values.
  if (values && s_ideal_clk_skew_flow) VESK_ASSERT(index_cnt == values->size());
}
