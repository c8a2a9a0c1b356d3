// "Incremental Route": reroute one critical connection, and the loads on its
// routed pin, under a delay budget that asks the incremental router for a
// route at least as fast as the present one without breaking hold.
#pragma once

#include "apply/vesk_apply_post_route.h"
#include "orvik/orvik_delay_budget.h"
#include "timing/vesk_timing_types.h"

class VESK_INCR_ROUTE_SOLN : public VESK_APPLY_POST_ROUTE_SOLN {
 public:
  VESK_INCR_ROUTE_SOLN(int msg_level, bool vimo, bool shared_iterms)
      : m_msg_level(msg_level), m_vimo(vimo), m_shared_iterms(shared_iterms) {}
  const char* name() const override { return "Incremental Route"; }
  VESK_SOLN_KIND kind() const override { return VESK_SOLN_KIND::INCR_ROUTE; }
  // False before any edit when no budget can be computed.
  bool implement() override;
  // The try up to its implementation: budgets into `request`, begin_change,
  // the reroutes queued. False, with nothing changed, without a budget.
  bool queue_reroutes(VCM_IMPLEMENT_ARGS& request);

  int m_msg_level;
  bool m_vimo;            // the Vimo budget rule
  bool m_shared_iterms;   // the loads on the same routed pin go along
};

// The budget of a segment into `iterm` (starting at its routed delays): the
// maximum no slower than the faster corner's maximum of its fan-in edge,
// scaled by the stress factor, the minimum loosened by positive hold slack.
// Always true.
bool vesk_connection_budget_rule(CDB_ATOM_ITERM* iterm, ORVIK::DELAY_BUDGET& budget, int msg_level);
// With in-routing registers: a segment at zero margin is squeezed by the
// stress factor when its hold slack allows; one with more than 300 ps of
// margin may grow by 50 ps; any other segment is refused (false).
bool vesk_vimo_connection_budget_rule(CDB_ATOM_ITERM* iterm, ORVIK::DELAY_BUDGET& budget, const VESK_WNS_MAP& map);
