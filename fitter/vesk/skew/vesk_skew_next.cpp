// The next skew value of a register within the clock lines its LAB location
// can still carry, and the line-sharing byte that tells the margin check
// which registers move with it.
#include <cstdlib>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "h/vesk_amu.h"
#include "lchip/lchip_vimo_manager.h"
#include "place/place_db.h"
#include "retime/vesk_rtm_flop.h"
#include "skew/vesk_skew_core.h"
#include "util/vesk_message.h"

uint8_t VESK_SKEW_CORE::next_ideal_skew_index(long long key, uint8_t current, bool forward, uint8_t& line,
                                              uint8_t& share, bool margin_reversed) const {
  const uint8_t org_index = current;
  share = static_cast<uint8_t>(current | (current << 4));
  VESK_ASSERT(!margin_reversed || org_index > 0);
  const int next = margin_reversed ? current - 1 : current + 1;
  const int org_s = forward ? -current : current;
  const int next_s = forward ? -next : next;
  line = 255;
  auto iter_type = m_clock_skew_type.find(key);
  VESK_ASSERT(iter_type != m_clock_skew_type.end());
  const VESK_SKEW_VECTOR& lines = iter_type->second;
  auto scan = [&](auto match, bool keep_share) -> bool {
    for (size_t k = 0; k < lines.size(); ++k)
      if (match(lines[k])) {
        line = static_cast<uint8_t>(k);
        if (!keep_share) share &= 0x0f;
        return true;
      }
    return false;
  };
  if (scan([&](const VESK_SKEW_LINE& l) { return l.index == next_s; }, false) ||
      scan([&](const VESK_SKEW_LINE& l) { return l.users < 2 && l.index == org_s; }, false) ||
      scan([&](const VESK_SKEW_LINE& l) { return l.index == 0; }, false) ||
      scan([&](const VESK_SKEW_LINE& l) { return l.index == org_s; }, true))
    return static_cast<uint8_t>(next);
  // No free line and neither value on one: the nearest value beyond the
  // current one in the step's direction. A step back gets here only when
  // its register's value is on no line: there is no line for it.
  if (margin_reversed) return static_cast<uint8_t>(next);
  int best = -1;
  for (size_t k = 0; k < lines.size(); ++k) {
    const int value = lines[k].index;
    const bool beyond = forward ? value < 0 && value < org_s : value > 0 && value > org_s;
    if (!beyond) continue;
    if (best < 0 || (forward ? value > lines[size_t(best)].index : value < lines[size_t(best)].index))
      best = static_cast<int>(k);
  }
  if (best < 0) return static_cast<uint8_t>(next);
  line = static_cast<uint8_t>(best);
  return static_cast<uint8_t>(std::abs(lines[size_t(best)].index));
}

void VESK_SKEW_CORE::collect_lab_skew_values(const VESK_SKEW_FLOP_ENTRY& entry, std::vector<int>& values,
                                             std::map<int, int>& value_flags) const {
  auto iter = m_clk_root_sink_cache.find(entry.clk_loc_key);
  VESK_ASSERT(iter != m_clk_root_sink_cache.end());
  std::vector<const CDB_ATOM_NODE*> sink_atoms;
  for (const std::vector<CDB_ATOM_ITERM*>& list : iter->second)
    for (CDB_ATOM_ITERM* sink : list) {
      auto skew_iter = m_flop_cell_type.find(sink);
      VESK_ASSERT(skew_iter != m_flop_cell_type.end());
      auto value_iter = m_clock_skew_values.find(sink);
      VESK_ASSERT(value_iter != m_clock_skew_values.end());
      if (skew_iter->second == LAB_LEIM)
        value_flags[value_iter->second] = 1;
      else
        value_flags.emplace(value_iter->second, 2);
      sink_atoms.push_back(sink->get_my_node());
    }
  for (const CDB_ATOM_NODE* atom : entry.partners) {
    if (std::find(sink_atoms.begin(), sink_atoms.end(), atom) != sink_atoms.end()) continue;
    CDB_ATOM_ITERM* clock = atom->get_input_term_by_type(DB_CLOCK);
    if (auto value = m_clock_skew_values.find(clock); value != m_clock_skew_values.end())
      value_flags.emplace(value->second, 2);
  }
  const int lab_clk_limit = 2;
  if (entry.flop->m_cell_kind == DIM_FF) {
    VESK_ASSERT(value_flags.size() == 1);
  } else {
    VESK_ASSERT(value_flags.size() <= lab_clk_limit + 1);
  }
  for (const auto& [value, flag] : value_flags)
    if (value != 0) values.push_back(value);
  VESK_ASSERT(values.size() <= lab_clk_limit);
}

uint8_t VESK_SKEW_CORE::next_flop_skew_index(const VESK_SKEW_FLOP_ENTRY& entry, uint8_t current, uint8_t& share,
                                             uint8_t& line) {
  std::vector<int> skew_values;
  std::map<int, int> skew_value_map;
  collect_lab_skew_values(entry, skew_values, skew_value_map);
  const VESK_CELL_MODE mode = static_cast<VESK_CELL_MODE>(entry.flop->m_cell_kind);
  share = static_cast<uint8_t>(current | 0x80 | (mode == ALM_FF ? 0x20 : 0x10));
  line = 0;
  if (skew_values.empty()) return static_cast<uint8_t>(current + 1);
  if (mode == DIM_FF) VESK_ASSERT(skew_values.size() == 1);
  VESK_ASSERT(skew_values.size() == 1 || skew_values.size() == 2);
  auto flag_iter = m_lab_key_flags.find(entry.clk_loc_key);
  const bool marked = flag_iter != m_lab_key_flags.end() && (flag_iter->second & 0x0f);
  if (s_activate_2clock_flow && mode == ALM_FF && !marked) {
    const auto [x, y] = PLACE_DB::get()->get_xy_from_gid(entry.flop->m_atom->get_location_index());
    const LCHIP_VIMO_MANAGER* vimo = vimo_manager();
    if (vimo && vimo->get_num_unused_labclks(x, y) != 0)
      share &= 0x2f;
    else
      m_lab_key_flags[entry.clk_loc_key] |= 1;
  }
  const bool four = m_has_4skew && vesk_is_four_value_mode(mode);
  auto index_of = [&](int value) -> int {
    const ZTL_HASH_LITE<int, int>& map = mode == DIM_FF ? m_dsp_skew_value_index_map
                                         : four         ? m_flop_4skew_value_index_map
                                                        : m_flop_3skew_value_index_map;
    auto iter = map.find(value);
    VESK_ASSERT(iter != map.end());
    return iter->second;
  };
  int next_index = 0;
  if (skew_values.size() == 1) {
    const int e = index_of(skew_values[0]);
    next_index = current == e ? e + 1 : e;
  } else {
    // A LAB already on two settings (the skew-opt trick and design files
    // make them too, not only the two-clock flow): join one of them, or move
    // the larger one's registers one setting on; the LAB keeps two.
    const int e = index_of(skew_values[0]);
    const int g = index_of(skew_values[1]);
    if (current >= e && current >= g) {
      VESK_ASSERT(current == g);
      next_index = current + 1;
    } else if (current >= e) {
      next_index = g;
    } else {
      VESK_ASSERT(current == 0);
      if (mode == ALM_FF) {
        next_index = e;
      } else {
        auto iter = skew_value_map.find(skew_values[1]);
        VESK_ASSERT(iter != skew_value_map.end());
        next_index = iter->second == 1 ? g : e;
      }
    }
  }
  // The line that carries the value, or the one the moving registers leave:
  // a free line is taken only when neither is on one.
  line = lab_line_for(entry.clk_loc_key, current, next_index);
  VESK_ASSERT(next_index > 0);
  return static_cast<uint8_t>(next_index);
}

uint8_t VESK_SKEW_CORE::lab_line_for(long long key, int current, int next) const {
  auto iter = m_clock_skew_type.find(key);
  if (iter == m_clock_skew_type.end()) return 0;
  const VESK_SKEW_VECTOR& lines = iter->second;
  for (int wanted : {next, current, 0})
    for (size_t k = 0; k < lines.size(); ++k)
      if (lines[k].index == wanted) return static_cast<uint8_t>(k);
  return 0;
}
