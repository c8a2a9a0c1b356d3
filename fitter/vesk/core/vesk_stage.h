// The main body of a stage: builds the strategy's flow and runs it, with the
// optional netlist dumps and fmax reports around it and, for the post-route
// stage, re-runs while the WNS cost improves.
#pragma once

// The design's WNS cost: the sum of the negative per-domain costs, so 0 is
// best and greater is better. 0 without a timing netlist.
int vesk_stage_wns_cost();

// Where the main body takes the WNS cost before and between the runs.
class VESK_WNS_COST_SOURCE {
 public:
  virtual ~VESK_WNS_COST_SOURCE() = default;
  virtual int wns_cost() { return vesk_stage_wns_cost(); }
};

// Runs while the singletons exist; false only when a run of the flow failed.
bool vesk_run_stage(VESK_WNS_COST_SOURCE& costs);
bool vesk_run_stage();
