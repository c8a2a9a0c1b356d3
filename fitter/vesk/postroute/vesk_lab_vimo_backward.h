// "Reroute and Reschedule LAB ViMo Backward": the critical connection ends at
// an in-routing register in a LAB input slot; the registers on the same LAB
// input port (copies of the same data) merge into it, it leaves its slot for
// the change manager to place anew, and its loads are rerouted under a budget
// built from the connection's present delays.
#pragma once

#include <vector>

#include "apply/vesk_apply_post_route.h"
#include "orvik/orvik_delay_budget.h"

class VESK_REROUTE_AND_RESCHEDULE_LAB_VIMO_BACKWARD_SOLN : public VESK_APPLY_POST_ROUTE_SOLN {
 public:
  explicit VESK_REROUTE_AND_RESCHEDULE_LAB_VIMO_BACKWARD_SOLN(int msg_level) : m_msg_level(msg_level) {}
  const char* name() const override { return "Reroute and Reschedule LAB ViMo Backward"; }
  VESK_SOLN_KIND kind() const override { return VESK_SOLN_KIND::REROUTE_AND_RESCHEDULE_LAB_VIMO_BACKWARD; }
  // False with nothing edited when a register on the port cannot merge.
  bool implement() override;

  int m_msg_level;
};

// The budget of the sink's loads: the connection's segments with the last
// one tightened (min - 300, which may go negative: no lower bound; max -
// 100), then one more segment of at most max(150, hold - 150). Empty without
// present delays.
std::vector<ORVIK::DELAY_BUDGET> vesk_lab_vimo_budget(const std::vector<ORVIK::DELAY_BUDGET>& current, int hold);
