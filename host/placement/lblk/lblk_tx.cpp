/*
 * Collects a legality transaction's atoms in three lists (fixed, half-ALE and free), each in the
 * order added, and atoms() merges them without repeats.
 */
#include "lblk/lblk_tx.h"

#include <algorithm>

#include "msg/msg.h"

// A null atom trips the assertion. The slot is stored unchecked and judged later by the placer.
void LBLK_TX_ON_ATOMS::add_atom(CDB_ATOM_NODE* atom, int slot) {
  MSG_ASSERT(atom, "LBLK");
  m_fixed.push_back({atom, slot});
}

void LBLK_TX_ON_ATOMS::add_atom(CDB_ATOM_NODE* atom) {
  MSG_ASSERT(atom, "LBLK");
  m_free.push_back(atom);
}

void LBLK_TX_ON_ATOMS::add_half_ale(CDB_ATOM_NODE* lut, CDB_ATOM_NODE* first,
                                    CDB_ATOM_NODE* second) {
  MSG_ASSERT(lut, "LBLK");
  m_halves.push_back({lut, first, second});
}

// A duplicate within or across the lists keeps its first position, and null half-ALE registers are
// skipped.
std::vector<CDB_ATOM_NODE*> LBLK_TX_ON_ATOMS::atoms() const {
  std::vector<CDB_ATOM_NODE*> result;
  auto add = [&result](CDB_ATOM_NODE* atom) {
    if (atom && std::find(result.begin(), result.end(), atom) == result.end())
      result.push_back(atom);
  };
  for (const FIXED& fixed : m_fixed) add(fixed.m_atom);
  for (const HALF_ALE& half : m_halves) {
    add(half.m_lut);
    add(half.m_first);
    add(half.m_second);
  }
  for (CDB_ATOM_NODE* atom : m_free) add(atom);
  return result;
}
