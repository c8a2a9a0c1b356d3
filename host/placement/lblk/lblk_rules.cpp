/*
 * Implements the legality rules over a slot vector of cell records. lblk_check_ale judges one ALE
 * by where its cells sit: fragment kinds, column placement, outside data sources, sync clears per
 * half and dedicated connections. lblk_check_carry judges one carry link. lblk_check_contents
 * judges the set of cells wherever they sit: atom kinds, LAB lines, clock/enable pairs, clocks,
 * clock delays and column sharing. lblk_check_region runs all three over a region. Every check
 * only appends through lblk_add_reason, so a list holds each reason once, in the order first
 * found.
 */
#include "lblk/lblk_rules.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "lblk/lblk_geometry.h"

namespace {

// A column's enables, write address and write enable come on its ALE's
// control pins, shared by all columns of the LAB (but the write enable).
bool is_column_control(int port) {
  return port == LBLK_PORT_COLUMN_ENA0 || port == LBLK_PORT_COLUMN_ENA1 || port == LBLK_PORT_WRITE_ADDRESS ||
         port == LBLK_PORT_COLUMN_WE;
}

// Decides which inputs count toward an ALE's outside sources. Global inputs never count. Columns
// count their data and read address, LUTs their ports from DATAA through DATAH as one enumerator
// range, and registers D and sync data. Any other kind counts nothing.
bool is_data_input(const LBLK_CELL& cell, const LBLK_INPUT& in) {
  if (in.m_global) return false;
  if (cell.is_column()) return in.m_port_type == LBLK_PORT_COLUMN_DATA || in.m_port_type == LBLK_PORT_READ_ADDRESS;
  if (cell.is_lut()) return in.m_port_type >= LBLK_PORT_DATAA && in.m_port_type <= LBLK_PORT_DATAH;
  if (cell.is_register())
    return in.m_port_type == LBLK_PORT_D || in.m_port_type == LBLK_PORT_SDATA;
  return false;
}

// Clocks come on the LAB's clock lines and carries on the chain, not on input lines.
bool is_clock(int port) { return port == LBLK_PORT_CLK || port == LBLK_PORT_CLK0 || port == LBLK_PORT_CLK1; }

// Every non-global input other than a clock or carry-in takes a LAB line, enables and clears
// included, when its source lies outside the LAB.
bool uses_lab_line(const LBLK_INPUT& in) {
  return !in.m_global && !is_clock(in.m_port_type) && in.m_port_type != LBLK_PORT_CARRY_IN;
}

// What the columns of a LAB share: clocks, enables and write address bits.
bool is_shared_column_input(int port) {
  return is_clock(port) || port == LBLK_PORT_COLUMN_ENA0 || port == LBLK_PORT_COLUMN_ENA1 ||
         port == LBLK_PORT_WRITE_ADDRESS;
}

// A column alone in its ALE, at fragment 0, with its control pins enough.
void check_column_ale(const LBLK_SLOTS& slots, int first, const LBLK_LIMITS& limits, LBLK_REASONS& reasons) {
  // A second column in the ALE, or a column at any fragment but the first, gives a COLUMN reason.
  // So does a non-column cell that shares the ALE with a column, which is judged after the scan so
  // slot order does not matter. Control sources count distinct driving terminals, so two pins on
  // one terminal count once.
  bool column = false, other = false;
  for (int s = first; s < first + LBLK_FRAGS_PER_ALE; ++s) {
    const LBLK_CELL* cell = slots[s];
    if (!cell) continue;
    if (!cell->is_column()) {
      other = true;
      continue;
    }
    if (column || s != first) lblk_add_reason(reasons, LBLK_REASON_COLUMN);
    column = true;
    std::set<const CDB_ATOM_OTERM*> controls;
    for (const LBLK_INPUT& in : cell->m_inputs)
      if (!in.m_global && is_column_control(in.m_port_type)) controls.insert(in.m_source);
    if (static_cast<int>(controls.size()) > limits.m_column_control_sources)
      lblk_add_reason(reasons, LBLK_REASON_COLUMN);
  }
  if (column && other) lblk_add_reason(reasons, LBLK_REASON_COLUMN);
}

// Whether the atom sits in the half that starts at lut_slot; such a source feeds the ALE from
// inside and takes no input pin.
bool atom_in_half(const LBLK_SLOTS& slots, int lut_slot, const CDB_ATOM_NODE* atom) {
  for (int s = lut_slot; s < lut_slot + LBLK_FRAGS_PER_HALF; ++s)
    if (slots[s] && slots[s]->m_atom == atom) return true;
  return false;
}

// The same scan as the placer's slot_of, on a bare slot vector.
int slot_of(const LBLK_SLOTS& slots, const CDB_ATOM_NODE* atom) {
  for (size_t s = 0; s < slots.size(); ++s)
    if (slots[s] && slots[s]->m_atom == atom) return static_cast<int>(s);
  return -1;
}

const CDB_ATOM_NODE* atom_at(const LBLK_SLOTS& slots, int slot) {
  return slots[slot] ? slots[slot]->m_atom : nullptr;
}

}  // namespace

// A linear search keeps the reasons unique and in first-found order; a list holds at most the
// seventeen enumerators.
void lblk_add_reason(LBLK_REASONS& reasons, LBLK_ILLEGALITY_REASON reason) {
  if (std::find(reasons.begin(), reasons.end(), reason) == reasons.end()) reasons.push_back(reason);
}

void lblk_check_ale(const LBLK_SLOTS& slots, int ale, const LBLK_LIMITS& limits,
                    LBLK_REASONS& reasons) {
  // ALE number ale covers the fragments from ale times the fragments per ALE up to the next ALE;
  // the caller keeps ale inside the region.
  const int first = ale * LBLK_FRAGS_PER_ALE;
  check_column_ale(slots, first, limits, reasons);
  std::set<const CDB_ATOM_OTERM*> outside_sources;
  for (int s = first; s < first + LBLK_FRAGS_PER_ALE; ++s) {
    const LBLK_CELL* cell = slots[s];
    if (!cell) continue;
    if ((cell->is_lut() && !lblk_is_lut_slot(s)) || (cell->is_register() && lblk_is_lut_slot(s)))
      lblk_add_reason(reasons, LBLK_REASON_WRONG_FRAGMENT);
    const int half = lblk_half_lut_slot(s);
    // A source in the same half is free, but a source in the ALE's other half still counts as
    // outside.
    for (const LBLK_INPUT& in : cell->m_inputs)
      if (is_data_input(*cell, in) && !atom_in_half(slots, half, in.m_source_atom))
        outside_sources.insert(in.m_source);
  }
  // Example: with the default limit of 8, nine distinct outside terminals feeding one ALE's LUTs
  // and registers give ALE_INPUTS.
  if (static_cast<int>(outside_sources.size()) > limits.m_ale_input_sources)
    lblk_add_reason(reasons, LBLK_REASON_ALE_INPUTS);

  // Only the register fragments after each half's LUT are compared. Two different non-null sync
  // clear sources in one half break the rule, and a register with none agrees with all.
  for (int half = first; half < first + LBLK_FRAGS_PER_ALE; half += LBLK_FRAGS_PER_HALF) {
    const CDB_ATOM_OTERM* sclr = nullptr;
    for (int s = half + 1; s < half + LBLK_FRAGS_PER_HALF; ++s) {
      const CDB_ATOM_OTERM* mine = slots[s] ? slots[s]->source_of(LBLK_PORT_SCLR) : nullptr;
      if (!mine) continue;
      if (sclr && sclr != mine) lblk_add_reason(reasons, LBLK_REASON_SCLR);
      sclr = mine;
    }
  }
  // Counts the register inputs fed through dedicated paths, not distinct sources.
  if (static_cast<int>(lblk_dedicated_connections(slots, ale).size()) >
      limits.m_dedicated_connections)
    lblk_add_reason(reasons, LBLK_REASON_DEDICATED_CONNECTIONS);
}

// A carry source placed in the region must sit at a LUT slot exactly one half before this slot. A
// source not in the region is allowed only into slot 0. Example with three fragments per half: a
// LUT at 0 carrying into a LUT at 3 is linked, but carrying into one at 6 is not.
void lblk_check_carry(const LBLK_SLOTS& slots, int slot, LBLK_REASONS& reasons) {
  const LBLK_CELL* cell = slots[slot];
  const LBLK_INPUT* carry = cell ? cell->input(LBLK_PORT_CARRY_IN) : nullptr;
  if (!carry) return;
  const int from = slot_of(slots, carry->m_source_atom);
  const bool linked = from >= 0 ? lblk_is_lut_slot(from) && slot == from + LBLK_FRAGS_PER_HALF
                                : slot == 0;
  if (!linked) lblk_add_reason(reasons, LBLK_REASON_CARRY_CHAIN);
}

void lblk_check_contents(const std::vector<const LBLK_CELL*>& cells, const LBLK_LIMITS& limits,
                         LBLK_REASONS& reasons) {
  // inside holds every atom of cells, so a driver that is itself among them takes no LAB line,
  // wherever it sits.
  std::set<const CDB_ATOM_NODE*> inside;
  for (const LBLK_CELL* cell : cells) inside.insert(cell->m_atom);
  std::set<const CDB_ATOM_OTERM*> lab_lines;
  std::set<std::pair<const CDB_ATOM_OTERM*, const CDB_ATOM_OTERM*>> clock_enables;
  std::set<const CDB_ATOM_OTERM*> clocks;
  // Each shared column input (port, index) and the one driver all columns give it.
  std::map<std::pair<int, unsigned>, const CDB_ATOM_OTERM*> column_inputs;
  for (const LBLK_CELL* cell : cells) {
    if (cell->m_kind == LBLK_CELL_KIND::OTHER) lblk_add_reason(reasons, LBLK_REASON_UNSUPPORTED_ATOM);
    for (const LBLK_INPUT& in : cell->m_inputs)
      if (uses_lab_line(in) && !inside.count(in.m_source_atom))
        lab_lines.insert(in.m_source);
    // Every register adds its (clock, enable) pair even when both are null, so registers with
    // neither share the pair (null, null).
    if (cell->is_register())
      clock_enables.emplace(cell->source_of(LBLK_PORT_CLK), cell->source_of(LBLK_PORT_ENA));
    // The CLK source counts for any cell kind; columns also add the sources of their other clock
    // ports in the loop below.
    if (const CDB_ATOM_OTERM* clock = cell->source_of(LBLK_PORT_CLK)) clocks.insert(clock);
    if (!cell->is_column()) continue;
    // A column adds its first clock and first enable as one more pair.
    clock_enables.emplace(cell->source_of(LBLK_PORT_CLK0), cell->source_of(LBLK_PORT_COLUMN_ENA0));
    for (const LBLK_INPUT& in : cell->m_inputs) {
      if (is_clock(in.m_port_type)) clocks.insert(in.m_source);
      if (!is_shared_column_input(in.m_port_type)) continue;
      // The first column to drive a (port, index) sets the expected driver; any later, different
      // driver gives COLUMN_SHARING.
      const auto [it, first] = column_inputs.emplace(std::make_pair(in.m_port_type, in.m_port_index), in.m_source);
      if (!first && it->second != in.m_source) lblk_add_reason(reasons, LBLK_REASON_COLUMN_SHARING);
    }
  }
  // An input one column leaves open and another drives differs too.
  for (const LBLK_CELL* cell : cells)
    if (cell->is_column())
      for (const auto& [key, source] : column_inputs) {
        bool driven = false;
        for (const LBLK_INPUT& in : cell->m_inputs)
          driven |= in.m_port_type == key.first && in.m_port_index == key.second;
        if (!driven) lblk_add_reason(reasons, LBLK_REASON_COLUMN_SHARING);
      }
  // Each limit is a strict maximum: a count equal to the limit is still legal.
  if (static_cast<int>(lab_lines.size()) > limits.m_lab_input_lines)
    lblk_add_reason(reasons, LBLK_REASON_TOO_MANY_LAB_LINES);
  if (static_cast<int>(clock_enables.size()) > limits.m_clock_enable_pairs)
    lblk_add_reason(reasons, LBLK_REASON_CLOCK_ENABLE_PAIRS);
  if (static_cast<int>(clocks.size()) > limits.m_lab_clocks) lblk_add_reason(reasons, LBLK_REASON_LAB_CLOCKS);
  if (lblk_count_clock_delays(cells) > limits.m_lab_clock_delays)
    lblk_add_reason(reasons, LBLK_REASON_LAB_CLOCK_DELAYS);
}

// Counts distinct non-zero delay settings of registers, since zero takes no setting. Example:
// delays 0, 2, 2 and 5 count 2.
int lblk_count_clock_delays(const std::vector<const LBLK_CELL*>& cells) {
  std::set<int> settings;
  for (const LBLK_CELL* cell : cells)
    if (cell->is_register() && cell->m_clock_delay) settings.insert(cell->m_clock_delay);
  return static_cast<int>(settings.size());
}

// The set rules run on the placed cells only, so an unplaced atom is left out of them. A slot
// count that is not a whole number of ALEs would leave its tail slots without an ALE check.
void lblk_check_region(const LBLK_SLOTS& slots, const LBLK_LIMITS& limits, LBLK_REASONS& reasons) {
  std::vector<const LBLK_CELL*> cells;
  for (const LBLK_CELL* cell : slots)
    if (cell) cells.push_back(cell);
  lblk_check_contents(cells, limits, reasons);
  const int ales = static_cast<int>(slots.size()) / LBLK_FRAGS_PER_ALE;
  for (int ale = 0; ale < ales; ++ale) lblk_check_ale(slots, ale, limits, reasons);
  for (int s = 0; s < static_cast<int>(slots.size()); ++s) lblk_check_carry(slots, s, reasons);
}

// Returns one input terminal per dedicated input, in slot order. Example: a first-half register
// with D from the first LUT and sync data from the second LUT yields both terminals, while D from
// the second LUT is not dedicated.
std::vector<CDB_ATOM_ITERM*> lblk_dedicated_connections(const LBLK_SLOTS& slots, int ale) {
  const int first = ale * LBLK_FRAGS_PER_ALE;
  const CDB_ATOM_NODE* luts[2] = {atom_at(slots, first), atom_at(slots, first + LBLK_FRAGS_PER_HALF)};
  std::vector<CDB_ATOM_ITERM*> result;
  for (int s = first; s < first + LBLK_FRAGS_PER_ALE; ++s) {
    const LBLK_CELL* cell = slots[s];
    if (!cell || !cell->is_register() || lblk_is_lut_slot(s)) continue;
    // (s - first) / LBLK_FRAGS_PER_HALF picks the register's half: 0 for the first, 1 for the
    // second.
    const CDB_ATOM_NODE* own_lut = luts[(s - first) / LBLK_FRAGS_PER_HALF];
    for (const LBLK_INPUT& in : cell->m_inputs) {
      const bool dedicated =
          (in.m_port_type == LBLK_PORT_D && own_lut && in.m_source_atom == own_lut) ||
          (in.m_port_type == LBLK_PORT_SDATA && in.m_source_atom &&
           (in.m_source_atom == luts[0] || in.m_source_atom == luts[1]));
      if (dedicated) result.push_back(in.m_iterm);
    }
  }
  return result;
}
