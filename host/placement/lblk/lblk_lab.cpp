/*
 * apply describes the transaction's atoms, places them with a ten-ALE placer, then copies its
 * reasons, unplaced atoms and per-slot atoms. Each ALE is checked on its own to build the per-ALE
 * views. check_only runs the feasibility test on fresh descriptions and touches no member.
 */
#include "lblk/lblk_lab.h"

#include "lblk/lblk_geometry.h"
#include "lblk/lblk_placer.h"

namespace {

std::vector<LBLK_CELL> describe_all(const LBLK_TX_ON_ATOMS& tx) {
  std::vector<LBLK_CELL> cells;
  for (CDB_ATOM_NODE* atom : tx.atoms()) cells.push_back(lblk_describe(atom));
  return cells;
}

}  // namespace

bool LBLK_LAB::apply(const LBLK_TX_ON_ATOMS& tx, const LBLK_OPTS& opts) {
  const std::vector<LBLK_CELL> cells = describe_all(tx);
  LBLK_PLACER placer(LBLK_ALES_PER_LAB, lblk_limits_for_family(opts.m_family));
  placer.run(tx, cells);

  m_reasons = placer.reasons();
  m_unplaced = placer.unplaced();
  // Filling all 60 slots makes m_atoms non-empty, so is_legal then depends on the reasons alone.
  m_atoms.assign(LBLK_SLOTS_PER_LAB, nullptr);
  for (int s = 0; s < LBLK_SLOTS_PER_LAB; ++s)
    if (placer.slots()[s]) m_atoms[s] = placer.slots()[s]->m_atom;
  m_ales.clear();
  const LBLK_LIMITS limits = lblk_limits_for_family(opts.m_family);
  for (int ale = 0; ale < LBLK_ALES_PER_LAB; ++ale) {
    LBLK_REASONS ale_reasons;
    // An ALE's legality comes from its own check, so a LAB can be illegal while every ALE is
    // legal.
    lblk_check_ale(placer.slots(), ale, limits, ale_reasons);
    m_ales.emplace_back(placer.slots(), ale, ale_reasons.empty());
  }
  return is_legal();
}

bool LBLK_LAB::check_only(const LBLK_TX_ON_ATOMS& tx, const LBLK_OPTS& opts,
                          LBLK_ILLEGALITY_REASON& reason) const {
  return lblk_feasible(tx, describe_all(tx), LBLK_ALES_PER_LAB,
                       lblk_limits_for_family(opts.m_family), reason);
}
