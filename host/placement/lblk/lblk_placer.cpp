/*
 * LBLK_PLACER fills a vector of slots, one per fragment of the region's ALEs, with the cell
 * records of a transaction's atoms, and collects every rule the result breaks. run indexes the
 * cells by atom and checks the contents as a set. It then places, in order, fixed atoms, half-ALE
 * pairs, column cells, free LUTs in chain order and the remaining free cells. Each free cell goes
 * to the first candidate slot where try_put finds that its ALE and carry links still keep the
 * rules. Reasons that turned candidates down wait in m_blocked and join the result only if some
 * atom stays unplaced. The whole-region check runs last. lblk_feasible answers the same question
 * by counting alone, without placing.
 */
#include "lblk/lblk_placer.h"

#include <algorithm>

#include "lblk/lblk_geometry.h"

// Every slot starts empty. A region of n ALEs has n times the fragments per ALE slots, so a LAB of
// 10 ALEs has 60.
LBLK_PLACER::LBLK_PLACER(int num_ales, const LBLK_LIMITS& limits)
    : m_limits(limits), m_slots(num_ales * LBLK_FRAGS_PER_ALE, nullptr) {}

// Null for an atom that the cells given to run do not describe.
const LBLK_CELL* LBLK_PLACER::cell_of(const CDB_ATOM_NODE* atom) const {
  auto it = m_cells.find(atom);
  return it == m_cells.end() ? nullptr : it->second;
}

// Linear scan that gives -1 while the atom is unplaced. The place_ methods refuse an atom that
// already holds a slot, so the first match is its only one.
int LBLK_PLACER::slot_of(const CDB_ATOM_NODE* atom) const {
  for (size_t s = 0; s < m_slots.size(); ++s)
    if (m_slots[s] && m_slots[s]->m_atom == atom) return static_cast<int>(s);
  return -1;
}

// Checks only what a cell at slot can change: its own ALE, its own carry input, and the carry
// input of any placed cell whose carry comes from this slot's atom, since where a chain's source
// sits decides whether the link into its successor holds. Expects m_slots[slot] to be filled.
LBLK_REASONS LBLK_PLACER::positional_reasons(int slot) const {
  LBLK_REASONS reasons;
  lblk_check_ale(m_slots, lblk_ale_of(slot), m_limits, reasons);
  lblk_check_carry(m_slots, slot, reasons);
  for (size_t s = 0; s < m_slots.size(); ++s) {
    const LBLK_INPUT* carry = m_slots[s] ? m_slots[s]->input(LBLK_PORT_CARRY_IN) : nullptr;
    if (carry && carry->m_source_atom == m_slots[slot]->m_atom)
      lblk_check_carry(m_slots, static_cast<int>(s), reasons);
  }
  return reasons;
}

// All or nothing. A target past the end or already taken refuses the whole placement before
// anything changes. Otherwise all the cells go in at once, so a half-ALE's LUT and registers are
// checked together; if any rule breaks, every one of them is taken out again.
bool LBLK_PLACER::try_put(const std::vector<std::pair<int, const LBLK_CELL*>>& placement) {
  for (const auto& [slot, cell] : placement)
    if (slot >= static_cast<int>(m_slots.size()) || m_slots[slot]) return false;
  for (const auto& [slot, cell] : placement) m_slots[slot] = cell;
  LBLK_REASONS reasons;
  for (const auto& [slot, cell] : placement)
    for (LBLK_ILLEGALITY_REASON r : positional_reasons(slot)) lblk_add_reason(reasons, r);
  if (reasons.empty()) return true;
  // Kept apart from m_reasons: a refused candidate only matters if the atom ends up with no slot
  // at all.
  for (LBLK_ILLEGALITY_REASON r : reasons) lblk_add_reason(m_blocked, r);
  for (const auto& [slot, cell] : placement) m_slots[slot] = nullptr;
  return false;
}

// Records the reason once; a null atom adds nothing to the unplaced list.
void LBLK_PLACER::refuse(CDB_ATOM_NODE* atom, LBLK_ILLEGALITY_REASON reason) {
  lblk_add_reason(m_reasons, reason);
  if (atom) m_unplaced.push_back(atom);
}

// Fixed slots are taken without checking any rule here; lblk_check_region at the end of run
// reports what they break. A taken slot, or an atom that already has a slot, is a conflict.
void LBLK_PLACER::place_fixed(const LBLK_TX_ON_ATOMS::FIXED& fixed) {
  if (fixed.m_slot < 0 || fixed.m_slot >= static_cast<int>(m_slots.size()))
    return refuse(fixed.m_atom, LBLK_REASON_SLOT_OUT_OF_RANGE);
  if (m_slots[fixed.m_slot] || slot_of(fixed.m_atom) >= 0)
    return refuse(fixed.m_atom, LBLK_REASON_SLOT_CONFLICT);
  m_slots[fixed.m_slot] = cell_of(fixed.m_atom);
}

// Members that already hold a slot, such as a fixed LUT or register, stay placed; only the others
// are reported unplaced.
void LBLK_PLACER::refuse_half_ale(const LBLK_TX_ON_ATOMS::HALF_ALE& half,
                                  LBLK_ILLEGALITY_REASON reason) {
  lblk_add_reason(m_reasons, reason);
  for (CDB_ATOM_NODE* atom : {half.m_lut, half.m_first, half.m_second})
    if (atom && slot_of(atom) < 0) m_unplaced.push_back(atom);
}

// Each given register must have a D input whose source is the LUT, or the whole pair is refused.
// If the LUT or a register is already placed, only that member's half is tried. Otherwise every
// half is tried from slot 0 upward, and the first that try_put accepts wins.
void LBLK_PLACER::place_half_ale(const LBLK_TX_ON_ATOMS::HALF_ALE& half) {
  const LBLK_CELL* lut = cell_of(half.m_lut);
  const LBLK_CELL* regs[2] = {cell_of(half.m_first), cell_of(half.m_second)};
  for (const LBLK_CELL* reg : regs) {
    const LBLK_INPUT* d = reg ? reg->input(LBLK_PORT_D) : nullptr;
    if (reg && (!d || d->m_source_atom != half.m_lut))
      return refuse_half_ale(half, LBLK_REASON_DEDICATED_SOURCE);
  }
  // Fixed members decide the half; the others must fit around them.
  int lut_slot = slot_of(half.m_lut);
  // The LUT's own slot wins. Failing that, the first placed register names the half through its
  // half's LUT slot.
  for (int i = 0; i < 2 && lut_slot < 0; ++i)
    if (regs[i] && slot_of(regs[i]->m_atom) >= 0)
      lut_slot = lblk_half_lut_slot(slot_of(regs[i]->m_atom));
  std::vector<int> halves;
  if (lut_slot >= 0) {
    halves = {lut_slot};
  } else {
    for (int h = 0; h < static_cast<int>(m_slots.size()); h += LBLK_FRAGS_PER_HALF) halves.push_back(h);
  }
  for (int h : halves) {
    std::vector<std::pair<int, const LBLK_CELL*>> placement;
    bool fits = true;
    // Queues a member not yet placed for its slot in this half. A member already placed at another
    // slot means the fixed members do not line up as LUT, first register and second register.
    auto want = [&](const LBLK_CELL* cell, int slot) {
      if (!cell) return;
      const int at = slot_of(cell->m_atom);
      if (at < 0)
        placement.emplace_back(slot, cell);
      else if (at != slot)
        fits = false;
    };
    want(lut, h);
    want(regs[0], h + 1);
    want(regs[1], h + 2);
    // A misfit is refused at once without trying other halves, since the fixed members cannot
    // move.
    if (!fits) return refuse_half_ale(half, LBLK_REASON_HALF_ALE);
    // An empty placement means every member was already in its place, which counts as success.
    if (placement.empty() || try_put(placement)) return;
  }
  refuse_half_ale(half, LBLK_REASON_NO_FREE_SLOT);
}

// The two register slots right after the LUT that drives D come first, then every non-LUT slot of
// the region from slot 0. The list may repeat those two slots, and try_put then refuses them as
// taken.
std::vector<int> LBLK_PLACER::register_candidates(const LBLK_CELL* cell) const {
  std::vector<int> slots;
  const LBLK_INPUT* d = cell->input(LBLK_PORT_D);
  const int lut = d ? slot_of(d->m_source_atom) : -1;
  if (lut >= 0 && lblk_is_lut_slot(lut)) slots = {lut + 1, lut + 2};
  for (int s = 0; s < static_cast<int>(m_slots.size()); ++s)
    if (!lblk_is_lut_slot(s)) slots.push_back(s);
  return slots;
}

// Registers try the candidates above, column cells only fragment 0 of each ALE, and LUTs the first
// slot of each half; the first slot that try_put accepts wins. An atom that is already placed only
// adds a conflict and is not reported unplaced.
void LBLK_PLACER::place_free(const LBLK_CELL* cell) {
  if (slot_of(cell->m_atom) >= 0) return lblk_add_reason(m_reasons, LBLK_REASON_SLOT_CONFLICT);
  if (cell->m_kind == LBLK_CELL_KIND::OTHER) return refuse(cell->m_atom, LBLK_REASON_UNSUPPORTED_ATOM);
  std::vector<int> candidates;
  if (cell->is_register()) {
    candidates = register_candidates(cell);
  } else if (cell->is_column()) {
    for (int s = 0; s < static_cast<int>(m_slots.size()); s += LBLK_FRAGS_PER_ALE) candidates.push_back(s);
  } else {
    for (int s = 0; s < static_cast<int>(m_slots.size()); s += LBLK_FRAGS_PER_HALF)
      candidates.push_back(s);
  }
  for (int slot : candidates)
    if (try_put({{slot, cell}})) return;
  refuse(cell->m_atom, LBLK_REASON_NO_FREE_SLOT);
}

// Repeatedly picks the first waiting LUT whose carry-in does not come from another waiting LUT, so
// a chain's head goes before the cells it feeds. Example: with free LUTs B then A, where B's carry
// comes from A, the first pass picks A and the second picks B. Non-LUT atoms are dropped.
std::vector<const LBLK_CELL*> LBLK_PLACER::chain_order(const std::vector<CDB_ATOM_NODE*>& atoms) const {
  std::vector<const LBLK_CELL*> waiting, ordered;
  for (CDB_ATOM_NODE* atom : atoms)
    if (cell_of(atom)->is_lut()) waiting.push_back(cell_of(atom));
  auto feeds_a_waiting_lut = [&waiting](const LBLK_CELL* lut) {
    const LBLK_INPUT* carry = lut->input(LBLK_PORT_CARRY_IN);
    for (const LBLK_CELL* other : waiting)
      if (carry && other->m_atom == carry->m_source_atom) return true;
    return false;
  };
  while (!waiting.empty()) {
    auto ready = std::find_if(waiting.begin(), waiting.end(),
                              [&](const LBLK_CELL* lut) { return !feeds_a_waiting_lut(lut); });
    if (ready == waiting.end()) ready = waiting.begin();  // a carry loop: the rules refuse it anyway
    ordered.push_back(*ready);
    waiting.erase(ready);
  }
  return ordered;
}

// cells must outlive the placer, because m_cells and m_slots keep pointers into it.
void LBLK_PLACER::run(const LBLK_TX_ON_ATOMS& tx, const std::vector<LBLK_CELL>& cells) {
  for (const LBLK_CELL& cell : cells) m_cells.emplace(cell.m_atom, &cell);
  std::vector<const LBLK_CELL*> contents;
  for (CDB_ATOM_NODE* atom : tx.atoms()) contents.push_back(cell_of(atom));
  // Set-wide rules are checked here on the transaction's atoms, and again by lblk_check_region on
  // what got placed; lblk_add_reason keeps each reason once.
  lblk_check_contents(contents, m_limits, m_reasons);

  // Fixed atoms go first so that every later step builds around them.
  for (const auto& fixed : tx.fixed()) place_fixed(fixed);
  for (const auto& half : tx.half_ales()) place_half_ale(half);
  // Columns take whole ALEs: before the LUTs spread over them.
  for (CDB_ATOM_NODE* atom : tx.free_atoms())
    if (cell_of(atom)->is_column()) place_free(cell_of(atom));
  // LUTs go before registers so that register_candidates can find the LUT that feeds each
  // register's D.
  for (const LBLK_CELL* lut : chain_order(tx.free_atoms())) place_free(lut);
  for (CDB_ATOM_NODE* atom : tx.free_atoms())
    if (!cell_of(atom)->is_lut() && !cell_of(atom)->is_column()) place_free(cell_of(atom));

  // The blocked reasons explain a NO_FREE_SLOT refusal, so they are added only when some atom
  // stayed out.
  if (!m_unplaced.empty())
    for (LBLK_ILLEGALITY_REASON r : m_blocked) lblk_add_reason(m_reasons, r);
  lblk_check_region(m_slots, m_limits, m_reasons);
}

// Checks capacity by counting: columns take whole ALEs, and the rest split into LUT and register
// fragments. Example with 6 fragments per ALE and 3 per half: 10 ALEs and 2 columns leave 8 free
// ALEs, 16 LUT slots and 48 − 16 = 32 register slots. Only the first reason found is returned
// through reason, which is left untouched when the result is true.
bool lblk_feasible(const LBLK_TX_ON_ATOMS& tx, const std::vector<LBLK_CELL>& cells, int num_ales,
                   const LBLK_LIMITS& limits, LBLK_ILLEGALITY_REASON& reason) {
  LBLK_REASONS reasons;
  const int num_slots = num_ales * LBLK_FRAGS_PER_ALE;
  std::vector<bool> taken(num_slots, false);
  for (const auto& fixed : tx.fixed()) {
    if (fixed.m_slot < 0 || fixed.m_slot >= num_slots)
      lblk_add_reason(reasons, LBLK_REASON_SLOT_OUT_OF_RANGE);
    else if (taken[fixed.m_slot])
      lblk_add_reason(reasons, LBLK_REASON_SLOT_CONFLICT);
    else
      taken[fixed.m_slot] = true;
  }
  std::vector<const LBLK_CELL*> contents;
  int luts = 0, registers = 0, columns = 0;
  for (const LBLK_CELL& cell : cells) {
    contents.push_back(&cell);
    luts += cell.is_lut();
    registers += cell.is_register();
    columns += cell.is_column();
  }
  // A column takes a whole ALE.
  const int free_ales = num_ales - columns;
  const int lut_slots = free_ales * LBLK_FRAGS_PER_ALE / LBLK_FRAGS_PER_HALF;
  if (free_ales < 0 || luts > lut_slots || registers > free_ales * LBLK_FRAGS_PER_ALE - lut_slots)
    lblk_add_reason(reasons, LBLK_REASON_NO_FREE_SLOT);
  lblk_check_contents(contents, limits, reasons);
  if (reasons.empty()) return true;
  reason = reasons.front();
  return false;
}
