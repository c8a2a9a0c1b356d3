/*
 * Records each atom's LAB, ALE, fragment, position and location gid, keyed by atom id. It also
 * counts the atoms whose LAB slot or gid differs between two such records, and averages the
 * positions of an atom's connected atoms. Only atoms present in both records are compared.
 */
#include <cmath>

#include "cdb/cdb_atom_netlist.h"
#include "design/host_design.h"
#include "fmain/fmain_vpr_facade.h"
#include "fstep/fstep.h"
#include "place/lab_manager.h"
#include "pti/pti_connection.h"
#include "route/route_netlist.h"

FSTEP_SNAPSHOT fstep_snapshot(const HOST_DESIGN& design) {
  FSTEP_SNAPSHOT snapshot;
  const FMAIN_LAB_MANAGER* labs = const_cast<HOST_DESIGN&>(design).facade().get_lab_mgr();
  for (const CDB_ATOM_NODE* atom : design.netlist()->nodes(CDB_TRAVERSE::FLATTEN)) {
    FSTEP_PLACEMENT& p = snapshot[atom->get_id()];
    // Without a LAB manager, lab, ale and frag keep their default values.
    if (labs) p.lab = labs->lab_of_atom(atom, &p.ale, &p.frag);
    p.x = atom->m_eplace_x;
    p.y = atom->m_eplace_y;
    p.gid = atom->get_location_index();
  }
  return snapshot;
}

int fstep_count_moved(const FSTEP_SNAPSHOT& before, const FSTEP_SNAPSHOT& after) {
  int moved = 0;
  for (const auto& [id, now] : after) {
    auto it = before.find(id);
    if (it == before.end()) continue;
    const FSTEP_PLACEMENT& was = it->second;
    // Position is not compared, so an atom that changed only its eplace x or y is not counted.
    moved += was.lab != now.lab || was.ale != now.ale || was.frag != now.frag || was.gid != now.gid;
  }
  return moved;
}

bool fstep_connection_centroid(const CDB_ATOM_NODE* atom, double& x, double& y) {
  double sx = 0, sy = 0;
  int n = 0;
  auto add = [&](const CDB_ATOM_NODE* other) {
    int ox, oy;
    // The atom itself, null nodes and atoms with no position are skipped. Each connection counts
    // separately, so a neighbour that both feeds and loads the atom is counted twice.
    if (other && other != atom && pti_atom_position(other, ox, oy)) sx += ox, sy += oy, ++n;
  };
  for (const CDB_ATOM_ITERM* iterm : atom->iterms())
    if (const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN))
      if (!route_is_global_sink(iterm)) add(source->get_my_node());
  for (const CDB_ATOM_OTERM* oterm : atom->oterms())
    for (const CDB_ATOM_ITERM* load : oterm->fanout(CDB_TRAVERSE::FLATTEN))
      if (!route_is_global_sink(load)) add(load->get_my_node());
  // When no neighbour has a position, this returns false and leaves x and y untouched. Otherwise
  // neighbours at (2,4) and (4,8) give (3,6).
  if (!n) return false;
  x = sx / n;
  y = sy / n;
  return true;
}
