// Process-wide analyser settings, shared by the sta_* functions.
#pragma once

#include <set>
#include <string>

#include "sta/sta_analysis.h"

struct STA_STATE {
  TDB_NETLIST* current = nullptr;
  bool force_check_failure = false;
  int forced_updatability = 0;
  bool all_domains_entry = false;
  bool ie_on_unsupported = false;
  int full_updates = 0;  // sta_full_update_timing calls
  std::set<const TDB_NODE*> max_skew_nodes;
  std::set<const TDB_NODE*> not_incremental_nodes;
  std::set<std::string> warned;  // warnings given once per process
};

STA_STATE& sta_state();
// Prints the warning unless this text was already given.
void sta_warn_once(const std::string& text);
// The analysis of `netlist` (the current one for null), brought up to date.
STA_ANALYSIS& sta_updated_analysis(TDB_NETLIST* netlist);
