// Candidate LABs by a radius scan around the atom's LAB, with the filters
// every candidate must pass.
#include "dup/vesk_cluster_gen.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "cdb/cdb_atom_node.h"
#include "design/vesk_pulse_width.h"
#include "dup/vesk_loc_eval.h"
#include "fitcc/fitcc_env.h"
#include "fmain/fmain_constraint.h"
#include "fmain/fmain_vpr_facade.h"
#include "h/vesk_design.h"
#include "place/lab_manager.h"
#include "util/vesk_message.h"

namespace {
// Returns FMAIN_NO_REGION when the design has no facade to ask, so the atom then counts as
// unconstrained.
int region_of(const CDB_ATOM_NODE* atom) {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  return design->m_facade ? design->m_facade->get_atom_constraint_region(atom) : FMAIN_NO_REGION;
}

// The rectangles of the atom's region when there are several; null otherwise.
const std::vector<FMAIN_XR>* region_rectangles(const CDB_ATOM_NODE* atom) {
  // Returns null, not an empty list, for an unknown or floating region or one with fewer than two
  // polygons; callers then skip the rectangle test.
  const int region = region_of(atom);
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  const FMAIN_XACTO_REGION_LIST* regions = design->m_fitcc_env ? design->m_fitcc_env->get_xacto_region_list() : nullptr;
  if (region == FMAIN_NO_REGION || !regions || !regions->exists(region) || regions->is_floating(region) ||
      regions->get_polygon_count(region) < 2)
    return nullptr;
  return &regions->get_xr(region);
}

// All four sides are inclusive, and corners may come in either order: with rectangle (5,2)-(1,8),
// point (5,8) is inside.
bool inside_one(const std::vector<FMAIN_XR>& rectangles, int x, int y) {
  return std::any_of(rectangles.begin(), rectangles.end(), [x, y](const FMAIN_XR& r) {
    return x >= std::min(r.x1, r.x2) && x <= std::max(r.x1, r.x2) && y >= std::min(r.y1, r.y2) &&
           y <= std::max(r.y1, r.y2);
  });
}

// Both boxes at once: the tighter bounded side wins, -1 is unbounded.
struct BOX {
  int x1 = -1, y1 = -1, x2 = -1, y2 = -1;
  // Example: mine 3 and other 7 give 7; mine -1 and other 7 give 7; both -1 stay -1.
  // intersect_upper is the same but takes the minimum.
  void intersect_lower(int& mine, int other) { mine = mine == -1 ? other : other == -1 ? mine : std::max(mine, other); }
  void intersect_upper(int& mine, int other) { mine = mine == -1 ? other : other == -1 ? mine : std::min(mine, other); }
  // A -1 side lets every coordinate through, so a default box contains every point.
  bool contains(int x, int y) const {
    return (x1 == -1 || x >= x1) && (y1 == -1 || y >= y1) && (x2 == -1 || x <= x2) && (y2 == -1 || y <= y2);
  }
};

// Null when the register has no input of that port type or the input has no source.
const CDB_ATOM_OTERM* source_of(const CDB_ATOM_NODE* reg, int port) {
  const CDB_ATOM_ITERM* iterm = reg->get_input_term_by_type(port);
  return iterm ? iterm->get_source() : nullptr;
}
}  // namespace

// Tallies the distinct (clock, enable) pairs among the LAB's registers by pulse width. It rejects
// a second width-3 pair, a third width-2 pair, one pair seen with two widths, or a width-3 pair
// beside two width-2 pairs. When any clocked register's clear source differs from reg's, at most
// one width-2 pair and no width-3 pair is allowed, reg's own pair included. Example: reg width 2
// and LAB pairs of width 3 and 2 give three=1, two=2, so the LAB is rejected.
bool vesk_cluster_accepts_register(const CDB_ATOM_NODE* reg, int lab) {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  // Non-registers, registers without a clock source, and runs outside the recompile fix-up all
  // pass without looking at the LAB.
  if (!reg->is_ff() || !design->m_recompile_place_fixup || !source_of(reg, DB_CLOCK)) return true;
  using PAIR = std::pair<const CDB_ATOM_OTERM*, const CDB_ATOM_OTERM*>;
  const PAIR own(source_of(reg, DB_CLOCK), source_of(reg, DB_ENA));
  const int own_width = vesk_read_ff_pulse_width(reg);
  std::map<PAIR, int> widths;
  // Seeding the map means a LAB register with reg's own pair must match reg's width but adds
  // nothing to the tallies.
  const auto p = widths.emplace(own, own_width);
  VESK_ASSERT(p.second);
  int three = own_width == 3 ? 1 : 0;
  int two = own_width == 2 ? 1 : 0;
  bool clear_differs = false;
  std::vector<CDB_ATOM_NODE*> atoms;
  design->m_lab_mgr->lab_atoms(lab, atoms);
  for (const CDB_ATOM_NODE* other : atoms) {
    if (!other->is_ff() || !source_of(other, DB_CLOCK)) continue;
    const PAIR pair(source_of(other, DB_CLOCK), source_of(other, DB_ENA));
    const int width = vesk_read_ff_pulse_width(other);
    const auto [it, added] = widths.emplace(pair, width);
    if (added) {
      if (width == 3) {
        if (++three > 1) return false;
      } else if (width == 2 && ++two > 2) {
        return false;
      }
    }
    // One pair, one width; the register's own pair is in the map from the start.
    if (it->second != width) return false;
    if (source_of(other, DB_ACLR) != source_of(reg, DB_ACLR)) clear_differs = true;
  }
  if (clear_differs) return two <= 1 && three == 0;
  return !(three == 1 && two > 1);
}

// Candidates are built here, once, from the options read at construction.
VESK_CLUSTER_GEN::VESK_CLUSTER_GEN(CDB_ATOM_NODE* atom, CDB_ATOM_NODE* partner)
    : m_atom(atom),
      m_partner(partner),
      m_max_distance(vesk_loc_eval_options().cluster_gen_max_distance),
      m_use_convex_hull(vesk_loc_eval_options().cluster_gen_use_convex_hull) {
  generate();
}

// Returns a pointer into m_candidates and advances; after the end, every later call returns null.
const VESK_CLUSTER_CANDIDATE* VESK_CLUSTER_GEN::next() {
  return m_next < static_cast<int>(m_candidates.size()) ? &m_candidates[m_next++] : nullptr;
}

void VESK_CLUSTER_GEN::generate() {
  // The convex-hull switch only produces a message; the radius scan below runs either way.
  if (m_use_convex_hull)
    vesk_print_message(2, "Cluster generator: the convex-hull walk is not available, radius scan used");
  m_candidates.clear();
  m_next = 0;
  // An atom with no placement yields no candidates.
  if (m_atom->m_eplace_x < 0.0f || m_atom->m_eplace_y < 0.0f) return;
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  const FMAIN_LAB_MANAGER* labs = design->m_lab_mgr;
  const int src_lab = labs->lab_of_atom(m_atom);
  float x = 0.0f, y = 0.0f;
  if (src_lab == -1 || !labs->get_lab_location(src_lab, x, y)) return;
  const int region = region_of(m_atom);
  if (m_partner) {
    const int partner_region = region_of(m_partner);
    // When either region is non-negative the two must be equal: regions 4 and 7 give no
    // candidates, while two unconstrained atoms go on.
    if ((region >= 0 || partner_region >= 0) && region != partner_region) return;
  }
  BOX box;
  design->get_location_constraint_box(m_atom, box.x1, box.y1, box.x2, box.y2);
  if (m_partner) {
    BOX other;
    design->get_location_constraint_box(m_partner, other.x1, other.y1, other.x2, other.y2);
    // For each side, a bounded value beats -1, and of two bounds the tighter wins: atom x1 -1 and
    // partner x1 5 give 5; atom x2 20 and partner x2 15 give 15.
    box.intersect_lower(box.x1, other.x1);
    box.intersect_lower(box.y1, other.y1);
    box.intersect_upper(box.x2, other.x2);
    box.intersect_upper(box.y2, other.y2);
  }
  const std::vector<FMAIN_XR>* rectangles = region_rectangles(m_atom);
  const std::vector<FMAIN_XR>* partner_rectangles = m_partner ? region_rectangles(m_partner) : nullptr;
  // When both atoms share one rectangle list, one test is enough.
  if (partner_rectangles == rectangles) partner_rectangles = nullptr;

  std::vector<CDB_ATOM_NODE*> atoms;
  for (int lab = 0; lab < labs->num_labs(); ++lab) {
    float lx = 0.0f, ly = 0.0f;
    if (lab == src_lab || !labs->is_lab_modifiable(lab) || !labs->get_lab_location(lab, lx, ly)) continue;
    // Manhattan distance between LAB locations, which is also the sort key. Example: source (10,4)
    // and LAB (13,2) give 5.
    const float distance = std::fabs(lx - x) + std::fabs(ly - y);
    if (distance > static_cast<float>(m_max_distance)) continue;
    // Truncated to whole numbers for the box and rectangle tests, so a LAB at (3.7,2) is tested as
    // (3,2).
    const int px = static_cast<int>(lx), py = static_cast<int>(ly);
    if (!box.contains(px, py)) continue;
    if ((rectangles && !inside_one(*rectangles, px, py)) ||
        (partner_rectangles && !inside_one(*partner_rectangles, px, py)))
      continue;
    labs->lab_atoms(lab, atoms);
    // A LAB holding any LUT-RAM is refused. When the atom has a region, so is a LAB holding any
    // atom outside that region, unconstrained atoms included.
    const bool region_clash = std::any_of(atoms.begin(), atoms.end(), [region](const CDB_ATOM_NODE* a) {
      return a->is_lutram() || (region >= 0 && region_of(a) != region);
    });
    if (region_clash || !vesk_cluster_accepts_register(m_atom, lab) ||
        (m_partner && !vesk_cluster_accepts_register(m_partner, lab)))
      continue;
    m_candidates.push_back({lab, distance, lx, ly});
  }
  // The sort is stable, so LABs at equal distance keep ascending LAB order.
  std::stable_sort(m_candidates.begin(), m_candidates.end(),
                   [](const VESK_CLUSTER_CANDIDATE& a, const VESK_CLUSTER_CANDIDATE& b) { return a.key < b.key; });
}
