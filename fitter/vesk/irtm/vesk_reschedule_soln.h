// "Reschedule Backward" and "Reschedule Forward": post-route solutions that
// move an in-routing register along the routed net of a critical connection
// (the one it receives, or the one it drives) instead of rerouting it.
#pragma once

#include "apply/vesk_apply_post_route.h"
#include "irtm/vesk_vimo_scheduling.h"

class VESK_RESCHEDULE_VIMO_BACKWARD_SOLN : public VESK_APPLY_POST_ROUTE_SOLN, public VESK_VIMO_SCHEDULING {
 public:
  explicit VESK_RESCHEDULE_VIMO_BACKWARD_SOLN(int msg_level) : VESK_VIMO_SCHEDULING(msg_level) {}
  const char* name() const override { return "Reschedule Backward"; }
  VESK_SOLN_KIND kind() const override { return VESK_SOLN_KIND::RESCHEDULE_VIMO_BACKWARD; }
  bool implement() override;
};

class VESK_RESCHEDULE_VIMO_FORWARD_SOLN : public VESK_APPLY_POST_ROUTE_SOLN, public VESK_VIMO_SCHEDULING {
 public:
  explicit VESK_RESCHEDULE_VIMO_FORWARD_SOLN(int msg_level) : VESK_VIMO_SCHEDULING(msg_level) {}
  const char* name() const override { return "Reschedule Forward"; }
  VESK_SOLN_KIND kind() const override { return VESK_SOLN_KIND::RESCHEDULE_VIMO_FORWARD; }
  // Every register the move creates gets the driver's c-cycle count plus one.
  bool implement() override;
};
