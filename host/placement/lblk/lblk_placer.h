// Places the atoms of a transaction into a region of whole ALEs and checks the
// outcome against every rule. Shared by LBLK_LAB (10 ALEs) and LBLK_ALE (one).
#pragma once

#include <unordered_map>
#include <vector>

#include "lblk/lblk_rules.h"
#include "lblk/lblk_tx.h"

class LBLK_PLACER {
 public:
  LBLK_PLACER(int num_ales, const LBLK_LIMITS& limits);

  // `cells` describes every atom of `tx`. Fixed atoms go first, then half-ALE
  // pairs into the first free half that keeps the rules, then free LUTs
  // (carry chains in chain order), then free registers (next to the LUT that
  // feeds them when possible).
  void run(const LBLK_TX_ON_ATOMS& tx, const std::vector<LBLK_CELL>& cells);

  bool is_legal() const { return m_reasons.empty(); }
  const LBLK_SLOTS& slots() const { return m_slots; }
  const LBLK_REASONS& reasons() const { return m_reasons; }
  const std::vector<CDB_ATOM_NODE*>& unplaced() const { return m_unplaced; }

 private:
  const LBLK_CELL* cell_of(const CDB_ATOM_NODE* atom) const;
  int slot_of(const CDB_ATOM_NODE* atom) const;
  // Rules touched by the cell at `slot`: its ALE and the carry links into and out of it.
  LBLK_REASONS positional_reasons(int slot) const;
  // Puts the cells at the slots when all are empty and the rules hold.
  bool try_put(const std::vector<std::pair<int, const LBLK_CELL*>>& placement);
  void place_fixed(const LBLK_TX_ON_ATOMS::FIXED& fixed);
  void place_half_ale(const LBLK_TX_ON_ATOMS::HALF_ALE& half);
  void refuse_half_ale(const LBLK_TX_ON_ATOMS::HALF_ALE& half, LBLK_ILLEGALITY_REASON reason);
  void place_free(const LBLK_CELL* cell);
  std::vector<int> register_candidates(const LBLK_CELL* cell) const;
  // Free LUTs in transaction order, except that a carry chain's cells follow
  // the cell that feeds them.
  std::vector<const LBLK_CELL*> chain_order(const std::vector<CDB_ATOM_NODE*>& atoms) const;
  void refuse(CDB_ATOM_NODE* atom, LBLK_ILLEGALITY_REASON reason);

  LBLK_LIMITS m_limits;
  LBLK_SLOTS m_slots;
  std::unordered_map<const CDB_ATOM_NODE*, const LBLK_CELL*> m_cells;
  LBLK_REASONS m_reasons;
  LBLK_REASONS m_blocked;  // rules that turned candidate slots down
  std::vector<CDB_ATOM_NODE*> m_unplaced;
};

// The check-only feasibility test: capacity, slot ranges, atom kinds, LAB
// lines and clock/enable pairs of the whole transaction, without placing.
bool lblk_feasible(const LBLK_TX_ON_ATOMS& tx, const std::vector<LBLK_CELL>& cells, int num_ales,
                   const LBLK_LIMITS& limits, LBLK_ILLEGALITY_REASON& reason);
