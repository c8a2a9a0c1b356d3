/*
 * Lists grid points ring by ring around a centre, nearest ring first, dropping any point the
 * atom's placement constraints forbid. `constraint_of` reads the atom's box and region rectangles
 * once, and `admits` then tests each generated point against them.
 */
#include "dup/vesk_ring_locations.h"

#include <algorithm>
#include <optional>

#include "cdb/cdb_atom_node.h"
#include "fitcc/fitcc_design.h"
#include "fitcc/fitcc_env.h"
#include "fmain/fmain_constraint.h"
#include "h/vesk_design.h"

namespace {

struct CONSTRAINT {
  bool has_box = false;
  int xmin = -1, ymin = -1, xmax = -1, ymax = -1;
  std::optional<std::vector<FMAIN_XR>> rectangles;

  bool admits(int x, int y) const {
    // A box edge of -1 for xmax or ymax leaves that side open; the lower bounds are checked
    // whenever a box exists.
    if (has_box && (x < xmin || y < ymin || (xmax != -1 && x > xmax) || (ymax != -1 && y > ymax))) return false;
    if (!rectangles) return true;
    // Rectangle corners may be stored in either order, so each side is compared against its min
    // and max.
    return std::any_of(rectangles->begin(), rectangles->end(), [x, y](const FMAIN_XR& r) {
      return x >= std::min(r.x1, r.x2) && x <= std::max(r.x1, r.x2) && y >= std::min(r.y1, r.y2) &&
             y <= std::max(r.y1, r.y2);
    });
  }
};

CONSTRAINT constraint_of(const CDB_ATOM_NODE* atom) {
  CONSTRAINT c;
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  // Without an atom or a design context, the constraint stays empty and admits every point.
  if (!atom || !design) return c;
  c.has_box = design->get_location_constraint_box(atom, c.xmin, c.ymin, c.xmax, c.ymax);
  if (!design->m_fitcc_design || !design->m_fitcc_env) return c;
  const int region = design->m_fitcc_design->get_atom_location_constraint(atom->get_id()).get_region_index();
  const FMAIN_XACTO_REGION_LIST* regions = design->m_fitcc_env->get_xacto_region_list();
  if (region == FMAIN_NO_REGION || !regions || regions->is_floating(region)) return c;
  // A single rectangle is the box already; an empty list admits nothing.
  const std::vector<FMAIN_XR>& list = regions->get_xr(region);
  if (list.size() != 1) c.rectangles = list;
  return c;
}

}  // namespace

std::vector<std::pair<int, int>> vesk_collect_ring_locations(int x, int y, int radius, const CDB_ATOM_NODE* atom) {
  std::vector<std::pair<int, int>> points;
  if (radius < 1) return points;
  const CONSTRAINT c = constraint_of(atom);
  auto add = [&](int px, int py) {
    if (c.admits(px, py)) points.emplace_back(px, py);
  };
  // Ring k yields 4k points when none are filtered: for k = 1 these are (x, y+1), (x, y-1), (x+1,
  // y) and (x-1, y). The sign checks keep an axis point from being added twice.
  for (int k = 1; k <= radius; ++k)
    for (int a = 0; a <= k; ++a) {
      const int b = k - a;
      add(x + a, y + b);
      if (a > 0) add(x - a, y + b);
      if (b > 0) add(x + a, y - b);
      if (a > 0 && b > 0) add(x - a, y - b);
    }
  return points;
}
