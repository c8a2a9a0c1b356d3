// The retiming utility: computes useful clock skew for registers and writes
// it onto their clock edges, until its finishing operation puts the delays it
// found back.
#pragma once

#include <map>

#include "tdb/tdb_netlist.h"

struct TDC_RTM_SETTINGS {
  // Set: hold is not modelled, so skew is not limited by hold slack.
  bool dont_model_sp = false;
  // Factor on the computed skew.
  double clk_soln_scaling = 1.0;
  // Set: only registers with failing input paths are skewed.
  bool failing_only = true;
};

class TDC_RTM_UTILITY {
 public:
  explicit TDC_RTM_UTILITY(TDB_NETLIST* tdb);
  TDC_RTM_SETTINGS get_settings() const { return m_settings; }
  // Takes the settings and writes the resulting skew onto the clock edges:
  // a register whose output paths have more setup slack than its input paths
  // gets half the difference (scaled) as extra clock delay, limited by its
  // hold slack unless hold is not modelled.
  void set_settings(const TDC_RTM_SETTINGS& settings);
  // With `restore`, the clock edges get back the delays found at creation.
  void finish(bool restore, int reserved);

 private:
  TDB_NETLIST* m_tdb;
  TDC_RTM_SETTINGS m_settings;
  std::map<int, std::vector<TDB_4_DELAYS>> m_original;  // clock edge id -> delays per corner
};
