/*
 * Answers position queries from the LAB manager it owns, falling back to each atom's estimated
 * coordinates. Delays come from the family's delay table and timing model. Constraint regions are
 * read from the referenced design record, which must outlive the facade.
 */
#include "fmain/fmain_vpr_facade.h"

#include "cdb/cdb_atom_node.h"
#include "fdi/fdi_timing_model.h"
#include "fitcc/fitcc_design.h"
#include "place/lab_manager.h"
#include "pti/pti_delay_model.h"

FMAIN_VPR_FACADE::FMAIN_VPR_FACADE(int family, const FITCC_DESIGN& design)
    : m_family(family), m_lab_mgr(std::make_unique<FMAIN_LAB_MANAGER>(family)), m_design(design) {}

FMAIN_VPR_FACADE::~FMAIN_VPR_FACADE() = default;

bool FMAIN_VPR_FACADE::get_atom_position(const CDB_ATOM_NODE* atom, float& x, float& y) const {
  const int lab = m_lab_mgr->lab_of_atom(atom);
  // If the atom's LAB has no location, this falls through to the estimate instead of failing.
  if (lab >= 0 && m_lab_mgr->get_lab_location(lab, x, y)) return true;
  // Either coordinate being negative counts as unplaced, and x and y are left unchanged.
  if (atom->m_eplace_x < 0 || atom->m_eplace_y < 0) return false;
  x = atom->m_eplace_x;
  y = atom->m_eplace_y;
  return true;
}

bool FMAIN_VPR_FACADE::get_term_position(const CDB_ATOM_ITERM* iterm, float& x, float& y) const {
  return iterm->get_my_node() && get_atom_position(iterm->get_my_node(), x, y);
}

bool FMAIN_VPR_FACADE::get_term_position(const CDB_ATOM_OTERM* oterm, float& x, float& y) const {
  return oterm->get_my_node() && get_atom_position(oterm->get_my_node(), x, y);
}

float FMAIN_VPR_FACADE::intra_lab_delay() const {
  // The table value is in picoseconds; for example, 150 becomes 1.5e-10 seconds.
  return static_cast<float>(pti_family_delays(m_family).intra_lab) * 1e-12f;
}

bool FMAIN_VPR_FACADE::get_lut_arc_delays(unsigned input, unsigned output, float delays[8]) const {
  const FDI_TIMING_MODEL model(m_family);
  const FDI_CELL_DELAY* arc = model.get_lut_arc_delay(input, output);
  if (!arc) return false;
  for (int point = 0; point < 2; ++point)
    for (int edge = 0; edge < 4; ++edge) delays[point * 4 + edge] = arc->get_delay(edge, point, 0);
  return true;
}

int FMAIN_VPR_FACADE::get_atom_constraint_region(const CDB_ATOM_NODE* atom) const {
  // An atom with no constraint yields -1 through the empty default.
  return m_design.get_atom_location_constraint(atom->get_id()).get_region_index();
}
