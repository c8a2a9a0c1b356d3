// Test-only controls of the analyser, for results that come from outside
// events. The module never calls these.
#pragma once

#include "tdb/tdb_types.h"

namespace host_test {
// The next sta_incr_check_slack calls answer false while set.
void sta_force_check_slack_failure(bool on);
// sta_get_incremental_updatability answers `value` until reset.
void sta_force_incremental_updatability(int value);
// WNS maps and the domain list gain an all-domains entry (cost 0).
void sta_add_all_domains_entry(bool on);
// sta_full_update_timing calls since the process (or its last reset) began.
int sta_full_update_count();
void sta_set_node_max_skew(const TDB_NODE* node, bool on);
void sta_set_node_not_incremental(const TDB_NODE* node, bool on);
}  // namespace host_test
