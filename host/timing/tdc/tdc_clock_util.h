// Clocks as the analyser sees them: period, the minimum period its analysis
// supports (Tmin) and the user-constrained period.
#pragma once

#include <string>
#include <vector>

#include "tdb/tdb_types.h"

struct TDC_CLOCK_RECORD {
  int id;
  std::string name;
  int period;             // ps
  int tmin;               // period - WNS over the reported corners; 0 without timed paths
  int constraint_period;  // ps
};

class TDC_CLOCK_UTIL {
 public:
  std::vector<TDC_CLOCK_RECORD> get_clocks() const;
  std::vector<int> get_clock_ids() const;
  // The record of `id`; false when there is no such clock.
  bool get_clock(int id, TDC_CLOCK_RECORD& out) const;
  // Ids of the clocks whose arrivals reach the node, ascending.
  std::vector<int> get_clocks_of_node(const TDB_NODE* node) const;
};

TDC_CLOCK_UTIL* tdc_get_clock_util();
