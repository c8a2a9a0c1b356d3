// A legality transaction: the atoms a LAB (or ALE) state is built from.
#pragma once

#include <vector>

class CDB_ATOM_NODE;

class LBLK_TX_ON_ATOMS {
 public:
  struct FIXED {
    CDB_ATOM_NODE* m_atom;
    int m_slot;
  };
  // A LUT with the registers its output feeds through the dedicated path;
  // either register may be null (the first goes after the LUT, the second after that).
  struct HALF_ALE {
    CDB_ATOM_NODE* m_lut;
    CDB_ATOM_NODE* m_first;
    CDB_ATOM_NODE* m_second;
  };

  void add_atom(CDB_ATOM_NODE* atom, int slot);
  // Placed anywhere the rules allow.
  void add_atom(CDB_ATOM_NODE* atom);
  void add_half_ale(CDB_ATOM_NODE* lut, CDB_ATOM_NODE* first, CDB_ATOM_NODE* second);

  const std::vector<FIXED>& fixed() const { return m_fixed; }
  const std::vector<CDB_ATOM_NODE*>& free_atoms() const { return m_free; }
  const std::vector<HALF_ALE>& half_ales() const { return m_halves; }
  // Every atom once, in the order given: fixed, half-ALE members, free.
  std::vector<CDB_ATOM_NODE*> atoms() const;

 private:
  std::vector<FIXED> m_fixed;
  std::vector<CDB_ATOM_NODE*> m_free;
  std::vector<HALF_ALE> m_halves;
};
