// "ALM FF Reschedule Forward": a copy of an ALM register goes onto the line
// from the register toward its critical load (or the centre of all its
// loads), and the loads move onto the copy; the old register goes when it
// keeps no load. The solution runs its own loop over candidate locations,
// each implemented and judged against one checkpoint, and returns with the
// first acceptable one in place for the apply engine to judge.
#pragma once

#include <set>
#include <utility>
#include <vector>

#include "apply/vesk_apply_post_route.h"

class CDB_ATOM_NODE;

// Load-time settings of the solution (with the incr_route generator's).
void vesk_read_alm_ff_forward_options();

class VESK_RESCHEDULE_ALM_FF_FORWARD_SOLN : public VESK_APPLY_POST_ROUTE_SOLN {
 public:
  explicit VESK_RESCHEDULE_ALM_FF_FORWARD_SOLN(int msg_level) : m_msg_level(msg_level) {}
  const char* name() const override { return "ALM FF Reschedule Forward"; }
  VESK_SOLN_KIND kind() const override { return VESK_SOLN_KIND::RESCHEDULE_ALM_FF_FORWARD; }
  bool implement() override;
  // Chooses the mode (the critical load alone, or every load of a register
  // with secondary signals) and reports.
  bool retime_forward();
  bool try_forward_retime(CDB_ATOM_NODE*& new_reg, bool bypass);
  bool try_forward_reg(const std::set<std::pair<int, int>>& points, CDB_ATOM_NODE* reg,
                       const std::vector<CDB_ATOM_ITERM*>& loads, bool bypass, CDB_ATOM_NODE*& new_reg);
  // A copy of the register with its inputs, feeding `loads`; the register
  // goes when it keeps no load.
  CDB_ATOM_NODE* move_loads_to_copy(CDB_ATOM_NODE* reg, const std::vector<CDB_ATOM_ITERM*>& loads);

  int m_msg_level;
};

// The points at 0, 1/3, 2/3 and 1 of the way from (x0, y0) to (x1, y1), each
// rounded by truncating value + 0.5 in single precision; in x, then y order.
std::set<std::pair<int, int>> vesk_line_points(int x0, int y0, int x1, int y1);
// A free site for the atom at or nearest to each point, in point order (the
// same gid may come twice); points without one give none.
std::vector<unsigned> vesk_find_locations_at_points(const std::set<std::pair<int, int>>& points,
                                                    const CDB_ATOM_NODE* atom);
