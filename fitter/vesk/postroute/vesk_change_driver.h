// "Change driver": the critical sink moves onto another atom that computes
// the driver's function from the same inputs (EQUAL), or its inverse
// (OPPOSITE, the sink's input then inverted), which may sit where the router
// finds a faster route. The candidates are tried from one checkpoint, in
// search order, until one passes the post-route check.
#pragma once

#include <vector>

#include "apply/vesk_apply_post_route.h"
#include "postroute/vesk_incr_route_checks.h"

class VESK_CHANGE_DRIVER_SOLN : public VESK_APPLY_POST_ROUTE_SOLN {
 public:
  VESK_CHANGE_DRIVER_SOLN(std::vector<VESK_CHANGE_DRIVER_CANDIDATE> candidates, int msg_level)
      : m_candidates(std::move(candidates)), m_msg_level(msg_level) {}
  const char* name() const override { return "Change driver"; }
  VESK_SOLN_KIND kind() const override { return VESK_SOLN_KIND::CHANGE_DRIVER; }
  bool implement() override;

  std::vector<VESK_CHANGE_DRIVER_CANDIDATE> m_candidates;
  int m_msg_level;
};
