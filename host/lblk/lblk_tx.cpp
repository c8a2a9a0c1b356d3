/*
 * Collects the transaction's atoms once each, in first-seen order: fixed atoms, then each half
 * ALE's LUT, first and second atom, then the free atoms.
 */
#include "lblk/lblk_tx.h"

#include <algorithm>

std::vector<CDB_ATOM_NODE*> LBLK_TX_ON_ATOMS::atoms() const {
  std::vector<CDB_ATOM_NODE*> result;
  auto add = [&result](CDB_ATOM_NODE* atom) {
    // Null entries are skipped, and a repeat is dropped by a linear search, so the cost grows with
    // the square of the atom count.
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
