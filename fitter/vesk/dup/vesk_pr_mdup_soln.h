// "Post-Route Move and Duplicate" (placement adjustment): after routing, the
// driver moves to the first grid point near it, inside the box of its
// critical neighbours, where the change manager can place and route it
// without a worse WNS cost or hold slack; every other point is undone.
#pragma once

#include <array>
#include <utility>
#include <vector>

#include "apply/vesk_apply_soln.h"
#include "timing/vesk_timing_types.h"

class CDB_ATOM_NODE;
class PLACE_DB;
struct VCM_IMPLEMENT_ARGS;

// An integer box over the placement grid, both corners inclusive; invalid
// until a point is added.
struct VESK_CRITICAL_BOX {
  std::array<int, 2> m_min_point{0, 0};
  std::array<int, 2> m_max_point{-1, -1};
  bool is_valid() const { return m_max_point[0] >= m_min_point[0] && m_max_point[1] >= m_min_point[1]; }
  void add(int x, int y);
  bool contains(int x, int y) const;
  long long area() const;
};

// The atom's own place widened by every neighbour whose connection has at
// most 25 ps of margin against `map`; the 3 x 3 square around the atom when
// none widens it.
VESK_CRITICAL_BOX vesk_critical_neighbor_box(const CDB_ATOM_NODE* atom, const VESK_WNS_MAP& map);

class VESK_PR_MDUP_SOLN : public VESK_APPLY_SOLN {
 public:
  VESK_PR_MDUP_SOLN(VESK_WNS_MAP* wns_map, int msg_level);
  const char* name() const override { return "Post-Route Move and Duplicate"; }
  VESK_SOLN_KIND kind() const override { return VESK_SOLN_KIND::PR_MDUP; }
  bool implement() override;

  // The ring points around the atom, inside the critical box when filtered.
  std::vector<std::pair<int, int>> collect_candidate_locations(const CDB_ATOM_NODE* atom,
                                                                const VESK_CRITICAL_BOX& box) const;
  void build_implement_args(const CDB_ATOM_NODE* atom, VCM_IMPLEMENT_ARGS& args) const;

  bool m_restore_checkpoint_check;
  bool m_filter_using_convex_hull;
  int m_max_manhattan_distance;
  int m_fanout_limit;
  int m_msg_level;
  PLACE_DB* m_place_db;
  VESK_WNS_MAP* m_wns_map;
};
