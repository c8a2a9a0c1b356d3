// The repairs of a kept in-routing move that the engine's members share with
// the move builders and the router: LUT placement near a point, the launch of
// a hold violation, the delay budget of a rerouted pin, and the neighbour scan
// of the setup chain.
#pragma once

#include <vector>

#include "cdb/cdb_atom_logical_port.h"
#include "orvik/orvik_delay_budget.h"
#include "timing/vesk_tdb_api.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class TDB_NODE;
struct IRTM_MOVE;

// Places the atom at the first free site on the square rings 0 .. rings - 1
// around (x, y); false when none has one.
bool irtm_place_near(CDB_ATOM_NODE* atom, int x, int y, int rings);
// The (x, y) positions of ring `r` around (x, y), in the order they are tried.
std::vector<std::pair<int, int>> irtm_ring_positions(int x, int y, int r);

// The node's worst hold slack; when it is negative and `launch` is given, the
// start of the violating path (null when the walk loses it).
int irtm_hold_slack_and_launch(TDB_NODE* node, TDB_NODE** launch);
// The budget rule of a rerouted pin from its hold slack and setup margin:
// slower by what hold lacks (at most the margin), or faster when the pin is
// on the critical path (margin 0). True when the budget changed.
bool irtm_hold_budget_rule(int hold, int margin, ORVIK::DELAY_BUDGET& budget);
// The callback of a pin reroute: the rule on the terminal's timing.
bool irtm_hold_delay_budget(VESK_TDB_API* api, const VESK_WNS_MAP& map, CDB_ATOM_ITERM* iterm,
                            ORVIK::DELAY_BUDGET& budget);

// The neighbours whose setup slack fell below the reference after a rejected
// move: the loads of the affected registers after a forward move, their
// drivers after any other.
class IRTM_SETUP_SCAN {
 public:
  IRTM_SETUP_SCAN(VESK_TDB_API* api, const IRTM_MOVE& move, int ref_min_slack,
                  std::vector<CDB_ATOM_LOGICAL_PORT>& degraded);
  void scan(const std::vector<CDB_ATOM_NODE*>& registers);
  void visit(TDB_NODE* node);

 private:
  // Not set counts as below the reference.
  bool below_reference(TDB_NODE* node) const;

  VESK_TDB_API* m_api;
  bool m_forward;
  int m_ref_min_slack;
  std::vector<CDB_ATOM_LOGICAL_PORT>& m_degraded;
};
