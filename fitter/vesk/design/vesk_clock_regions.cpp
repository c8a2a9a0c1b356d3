// Clock-region constraints after routing: an atom fed by a global signal
// stays, for the rest of the stage, inside the bounding box of the LABs that
// the same signal reaches.
#include <algorithm>
#include <map>
#include <vector>

#include "cdb/cdb_atom_node.h"
#include "fitcc/fitcc_design.h"
#include "fmain/fmain_constraint.h"
#include "h/vesk_design.h"
#include "place/lab_manager.h"

namespace {

struct BOX {
  float xmin, ymin, xmax, ymax;
};

bool is_global_input(const CDB_ATOM_ITERM* iterm) {
  const int type = iterm->get_global_type();
  return type != CDB_ATOM_ITERM_GLOBAL_NONE && type != CDB_ATOM_ITERM_GLOBAL_LOCAL;
}

int rounded(float value) { return static_cast<int>(value + 0.5f); }

}  // namespace

void VESK_DESIGN::infer_clock_region_constraints() {
  FMAIN_LAB_MANAGER* labs = lab_view();
  if (!labs) return;  // no LABs to box
  // The global inputs of atoms in placed LABs, in LAB order, and the box of
  // LAB locations each global source reaches.
  std::vector<const CDB_ATOM_ITERM*> inputs;
  std::map<const CDB_ATOM_OTERM*, BOX> boxes;
  std::vector<CDB_ATOM_NODE*> atoms;
  for (int lab = 0; lab < labs->num_labs(); ++lab) {
    float x = 0.0f, y = 0.0f;
    if (!labs->get_lab_location(lab, x, y)) continue;
    atoms.clear();
    labs->lab_atoms(lab, atoms);
    for (const CDB_ATOM_NODE* atom : atoms)
      for (const CDB_ATOM_ITERM* iterm : atom->iterms()) {
        const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
        if (!is_global_input(iterm) || !source) continue;
        inputs.push_back(iterm);
        auto [it, fresh] = boxes.try_emplace(source, BOX{x, y, x, y});
        if (fresh) continue;
        BOX& box = it->second;
        box = {std::min(box.xmin, x), std::min(box.ymin, y), std::max(box.xmax, x), std::max(box.ymax, y)};
      }
  }
  for (const CDB_ATOM_ITERM* iterm : inputs) {
    const BOX& box = boxes.at(iterm->get_source(CDB_TRAVERSE::FLATTEN));
    FMAIN_LOCKED_CONSTRAINT locked(rounded(box.xmin), rounded(box.ymin), rounded(box.xmax), rounded(box.ymax));
    const CDB_ATOM_NODE* atom = iterm->get_my_node();
    if (!m_fitcc_design->may_add_atom_location_constraint(atom, locked, FMAIN_CONSTRAINT_SOURCE_PHYSYN)) {
      // A second global input narrows the box this step gave; a constraint of
      // anyone else stays as it is.
      const FMAIN_LOCATION_CONSTRAINT existing = m_fitcc_design->get_atom_location_constraint(atom->get_id());
      const FMAIN_LOCKED_CONSTRAINT own = existing.get_locked_constraint(FMAIN_CONSTRAINT_SOURCE_PHYSYN);
      if (existing.get_source() != FMAIN_CONSTRAINT_SOURCE_PHYSYN || !own.has_constraint()) continue;
      locked = {std::max(own.xmin, locked.xmin), std::max(own.ymin, locked.ymin), std::min(own.xmax, locked.xmax),
                std::min(own.ymax, locked.ymax)};
      if (locked.xmin > locked.xmax || locked.ymin > locked.ymax) continue;
      m_fitcc_design->clear_atom_constraints(atom);
    }
    m_fitcc_design->add_atom_location_constraint(atom, locked, FMAIN_CONSTRAINT_SOURCE_PHYSYN);
  }
}
