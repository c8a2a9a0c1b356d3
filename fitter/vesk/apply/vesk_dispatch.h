// VESK_DISPATCH, the algorithm "Flow Dispatch": picks the recipe of its
// flow's strategy and carries it out, trick lists at chosen crit ranges
// interleaved with stages (late retiming, high-fanout duplication, duplicate
// rewiring, rolling the critical cones, LAB legality checks). Every recipe
// has built-in trick lists chosen by a flow number, and keys that replace them.
#pragma once

#include <string>
#include <vector>

#include "core/vesk_algorithm.h"

class VESK_SOLN_GENERATOR;

class VESK_DISPATCH : public VESK_ALGORITHM_BASE {
 public:
  VESK_DISPATCH(VESK_FLOW* flow, const TDC_INCR_WNS_DOMAIN& domain);

  VESK_ALGORITHM_KIND kind() const override { return VESK_ALGORITHM_KIND::DISPATCH; }
  // Always true.
  bool run() override;

  // --- recipes (vesk_dispatch_recipes.cpp)
  void run_interleave_flow();
  void run_apl_flow();
  void run_post_quench_flow();
  void run_post_route_flow();
  void run_post_route_vimo_flow();

  // --- trick lists (vesk_dispatch_tricks.cpp). Below crit range 1 the
  // critical-path mode runs over `domain` (null: every domain), else one
  // iteration of the TNS mode with that bound.
  virtual void run_tricks(std::string tricks, int crit_range, const TDC_INCR_WNS_DOMAIN* domain);
  // The first number after the word `name` in the token's blank-separated
  // words, clamped into int; `default_value` when the word is missing or last.
  static int get_int_option(const std::string& token, const char* name, int default_value);
  static bool has_option(const std::string& token, const char* name);
  // The generators of a list, in list order; false (with a warning naming the
  // token and the list) when a token names no trick. A trick that cannot run
  // in this call (on the other side of routing, or after routing without the
  // change manager) is left out with a warning, once per keyword and call.
  static bool parse_tricks(const std::string& tricks, std::vector<VESK_SOLN_GENERATOR*>& out);

  // --- stages (vesk_dispatch.cpp); each may be recorded instead by a test
  // Type 1 the early stage, 2 the late one.
  virtual void run_rdup_stage(int type);
  virtual bool run_retime_stage(int crit_range);
  // The LAB legality check of the post-quench recipe by vesk_dispatch_check_legal.
  virtual void check_legality(int mode);
  // Rolls the critical cones in post-order, accepting by legality alone.
  virtual void run_pre_roll();
  // One TNS iteration of the roller at `crit_range`.
  virtual void run_roll_tns(int crit_range, bool new_tns);
  virtual void run_dup_rewire();

  bool m_run_post_quench;
  bool m_run_post_route;
  bool m_run_post_ble;
  bool m_run_pre_apl;
  bool m_post_route_vimo;
  bool m_post_route_early_vimo;
};
