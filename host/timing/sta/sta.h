// The static timing analyser's interface. Functions without a netlist
// argument work on the current timing netlist (the one the timing accessories
// hold). Updates only propagate the delays stored on the edges.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "sta/sta_types.h"
#include "tdb/tdb_types.h"

void sta_set_current_netlist(TDB_NETLIST* netlist);
TDB_NETLIST* sta_get_current_netlist();

// Updates. The all-corners switch makes queries report the worst over all
// loaded corners instead of the current corner alone.
void sta_full_update_timing(bool all_corners);
void sta_increm_update_timing();
// Undo marks on the current netlist (STA_ANALYSIS::open_mark): the update
// after the edits since the mark are undone takes the mark's results back.
void sta_open_undo_mark();
void sta_close_undo_mark();
// As sta_increm_update_timing; true when it took the mark's results back.
bool sta_update_timing_to_mark();
void sta_invalidate_node(TDB_NODE* node);
void sta_nodes_update_slack(const std::vector<TDB_NODE*>& nodes);
// True when the incrementally kept results equal a fresh full analysis.
bool sta_incr_check_slack();
void sta_enable_all_corners(TDB_NETLIST* netlist, bool on);

// Domains and WNS maps: one domain per capture clock, key {clk, clk, clk, clk};
// values {min(0, WNS), WNS, TNS}.
std::vector<TDC_INCR_WNS_DOMAIN> sta_get_wns_domains();
STA_WNS_MAP sta_get_wns_map(TDB_NETLIST* netlist = nullptr);
// Per domain of the node: {min(0, slack), the node's worst setup slack, 0}.
STA_WNS_MAP sta_get_node_wns_map(TDB_NODE* node, bool flag);
// min over the node's domains of (its slack - that domain's WNS in `map`);
// 0x7fffffff when none of its domains is in the map.
int sta_get_min_margin(const STA_WNS_MAP& map, TDB_NODE* node, bool flag);
// Nodes whose margin is the smallest of the domain (all domains for null).
std::vector<TDB_NODE*> sta_get_min_margin_nodes(TDB_NETLIST* netlist, const STA_WNS_MAP& map,
                                                const TDC_INCR_WNS_DOMAIN* domain);
void sta_get_crit_range_nodes(TDB_NETLIST* netlist, const STA_WNS_MAP& map, int crit,
                              std::vector<std::pair<TDB_NODE*, int>>& out);
// Worst hold slack over domains and reported corners; 0x7fffffff when none.
int sta_get_node_worst_hold_slack(TDB_NODE* node, bool flag);
// The ids of the atoms whose timing nodes lie on a combinational loop, which
// the analysis breaks (and warns about); ascending, each once.
std::vector<unsigned> sta_get_loop_atoms(TDB_NETLIST* netlist = nullptr);
std::vector<TDC_INCR_WNS_DOMAIN> sta_tdb_node_get_domain_vec(TDB_NODE* node);
bool sta_tdb_node_has_domain(TDB_NODE* node, const TDC_INCR_WNS_DOMAIN* domain, bool flag);
bool sta_tdb_node_has_max_skew(TDB_NODE* node);
bool sta_slack_can_be_updated_incrementally(TDB_NODE* node);
bool sta_is_node_in_clock_network(TDB_NODE* node);
// Clock sources first, then keepers, then nodes with an output delay, each in
// id order.
std::vector<TDB_NODE*> sta_get_timing_endpoints();
// Endpoints are registers and the inputs of I/O pads (design outputs); one is
// unconstrained when no timed path ends there (no setup slack for any clock).
struct STA_ENDPOINT_COUNT {
  int endpoints = 0;
  int unconstrained = 0;
};
STA_ENDPOINT_COUNT sta_count_endpoints(TDB_NETLIST* netlist = nullptr);

// Changed registers: keepers whose setup or hold slack changed in an update,
// or whose cell was edited, since the last reset while tracking is on.
void sta_incr_track_changed_flops(bool on, bool flag);
std::map<int, CDB_ATOM_NODE*>* sta_incr_get_changed_flops();
void sta_incr_reset_changed_flops();
void sta_incr_restore_changed_flops(const std::map<int, CDB_ATOM_NODE*>& flops);
void sta_incr_note_edited_atom(int atom_id, CDB_ATOM_NODE* atom);

STA_INCREMENTAL_UPDATABILITY sta_get_incremental_updatability();
void sta_reset_incremental_updatability();
void sta_dont_ie_if_changes_unsupported_by_increm_update(bool on);
bool sta_ie_on_unsupported_changes();
void sta_disable_edge_delay_callback_i_know_what_im_doing();
void sta_reenable_edge_delay_callback();
int sta_option(int option);

// Reports. The command subset knows "report_timing" (WNS and TNS per
// domain); false for any other command.
bool sta_tcl_cmd(const std::string& command);
// The worst setup path from its launching keeper to its endpoint, one node a
// line, under `tag`.
void sta_report_critical_path(const char* tag, bool all_corners);
// "<title>", then the fmax of each clock at each loaded corner.
void sta_print_fmax(TDB_NETLIST* netlist, const std::string& title);
