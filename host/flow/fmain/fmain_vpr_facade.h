// The placer facade: the placer's LAB database and its answers about where
// atoms and terminals sit while the design is being placed.
#pragma once

#include <memory>

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class FMAIN_LAB_MANAGER;
class FITCC_DESIGN;

class FMAIN_VPR_FACADE {
 public:
  FMAIN_VPR_FACADE(int family, const FITCC_DESIGN& design);
  ~FMAIN_VPR_FACADE();
  FMAIN_VPR_FACADE(const FMAIN_VPR_FACADE&) = delete;
  FMAIN_VPR_FACADE& operator=(const FMAIN_VPR_FACADE&) = delete;

  FMAIN_LAB_MANAGER* get_lab_mgr() { return m_lab_mgr.get(); }

  // Where the placer has the terminal's atom: its LAB's location when the atom
  // is in a LAB that has one, else its estimated position. False (x, y
  // untouched) when the placer has neither.
  bool get_term_position(const CDB_ATOM_ITERM* iterm, float& x, float& y) const;
  bool get_term_position(const CDB_ATOM_OTERM* oterm, float& x, float& y) const;
  // The delay of a connection inside one LAB, in seconds.
  float intra_lab_delay() const;
  // The eight delays of the LUT arc from data input `input` (0 = A) to
  // `output`, in seconds: edges 0..3 of the slow corner, then of the fast
  // one. False (nothing written) when the LUT has no such input.
  bool get_lut_arc_delays(unsigned input, unsigned output, float delays[8]) const;
  // The region index of the atom's location constraint; -1 when none.
  int get_atom_constraint_region(const CDB_ATOM_NODE* atom) const;

 private:
  bool get_atom_position(const CDB_ATOM_NODE* atom, float& x, float& y) const;

  int m_family;
  std::unique_ptr<FMAIN_LAB_MANAGER> m_lab_mgr;
  const FITCC_DESIGN& m_design;
};
