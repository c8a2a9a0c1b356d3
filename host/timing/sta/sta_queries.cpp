// Queries: domains, WNS maps, margins, hold slacks, clock network.
#include <algorithm>

#include "cdb/cdb_atom_node.h"
#include "sta/sta.h"
#include "sta/sta_state.h"

namespace {
// Each domain is a single clock, with that clock in all four fields.
TDC_INCR_WNS_DOMAIN domain_key(int clock) { return {clock, clock, clock, clock}; }

void add_all_domains_entry(STA_WNS_MAP& map) {
  // Added only when the shared state asks for it. The entry is keyed by the default domain and
  // holds the smallest WNS (index 1) of the entries present.
  if (!sta_state().all_domains_entry) return;
  int worst = TDB_NOTHING_MEASURED;
  for (const auto& [key, values] : map) worst = std::min(worst, values[1]);
  map[TDC_INCR_WNS_DOMAIN{}] = {0, worst, 0};
}

// Null and deleted nodes give empty or unmeasured results.
bool usable(const TDB_NODE* node) { return node && !node->is_deleted(); }

int margin_against(const STA_ANALYSIS& analysis, const TDB_NODE& node, const STA_WNS_MAP& map,
                   const TDC_INCR_WNS_DOMAIN* only) {
  // The margin is the smallest of (node setup slack - domain WNS) over the map's clocks, or only
  // `only`. Example: slack 5 against WNS -3 gives 8, and a node on the worst path gives 0.
  int margin = TDB_NOTHING_MEASURED;
  for (int k = 0; k < analysis.num_clocks(); ++k) {
    const TDC_INCR_WNS_DOMAIN key = domain_key(k);
    if (only && !(key == *only)) continue;
    auto it = map.find(key);
    if (it == map.end()) continue;
    const int slack = analysis.node_slacks(node, k).setup;
    if (slack == TDB_NOTHING_MEASURED) continue;
    margin = std::min(margin, slack - it->second[1]);
  }
  return margin;
}
}  // namespace

std::vector<TDC_INCR_WNS_DOMAIN> sta_get_wns_domains() {
  std::vector<TDC_INCR_WNS_DOMAIN> out;
  for (const auto& [key, values] : sta_get_wns_map()) out.push_back(key);
  return out;
}

STA_WNS_MAP sta_get_wns_map(TDB_NETLIST* netlist) {
  STA_ANALYSIS& analysis = sta_updated_analysis(netlist);
  STA_WNS_MAP map;
  for (int k = 0; k < analysis.num_clocks(); ++k) {
    int wns = TDB_NOTHING_MEASURED;
    long long tns = 0;
    // Values are {WNS capped at 0, WNS, TNS}. TNS sums only negative slacks and is limited below
    // at -0x7fffffff to fit an int.
    if (analysis.clock_setup_summary(k, wns, tns))
      map[domain_key(k)] = {std::min(0, wns), wns, static_cast<int>(std::max<long long>(tns, -0x7fffffff))};
  }
  add_all_domains_entry(map);
  return map;
}

STA_WNS_MAP sta_get_node_wns_map(TDB_NODE* node, bool) {
  STA_WNS_MAP map;
  // An unusable node gets an empty map.
  if (!usable(node)) return map;
  const STA_ANALYSIS& analysis = sta_updated_analysis(node->get_netlist());
  for (int k = 0; k < analysis.num_clocks(); ++k) {
    const int slack = analysis.node_slacks(*node, k).setup;
    if (slack != TDB_NOTHING_MEASURED) map[domain_key(k)] = {std::min(0, slack), slack, 0};
  }
  // The all-domains entry is added only when the node has at least one clock.
  if (!map.empty()) add_all_domains_entry(map);
  return map;
}

int sta_get_min_margin(const STA_WNS_MAP& map, TDB_NODE* node, bool) {
  if (!usable(node)) return TDB_NOTHING_MEASURED;
  return margin_against(sta_updated_analysis(node->get_netlist()), *node, map, nullptr);
}

std::vector<TDB_NODE*> sta_get_min_margin_nodes(TDB_NETLIST* netlist, const STA_WNS_MAP& map,
                                                const TDC_INCR_WNS_DOMAIN* domain) {
  const STA_ANALYSIS& analysis = sta_updated_analysis(netlist);
  std::vector<TDB_NODE*> out;
  int best = TDB_NOTHING_MEASURED;
  for (TDB_NODE* node : netlist->get_valid_nodes()) {
    const int margin = margin_against(analysis, *node, map, domain);
    // Nodes with a larger margin are skipped, a smaller one restarts the list, and ties are all
    // kept.
    if (margin == TDB_NOTHING_MEASURED || margin > best) continue;
    if (margin < best) out.clear();
    best = margin;
    out.push_back(node);
  }
  return out;
}

void sta_get_crit_range_nodes(TDB_NETLIST* netlist, const STA_WNS_MAP& map, int crit,
                              std::vector<std::pair<TDB_NODE*, int>>& out) {
  const STA_ANALYSIS& analysis = sta_updated_analysis(netlist);
  for (TDB_NODE* node : netlist->get_valid_nodes()) {
    const int margin = margin_against(analysis, *node, map, nullptr);
    // Appends to out without clearing it first.
    if (margin != TDB_NOTHING_MEASURED && margin <= crit) out.emplace_back(node, margin);
  }
}

int sta_get_node_worst_hold_slack(TDB_NODE* node, bool) {
  if (!usable(node)) return TDB_NOTHING_MEASURED;
  const STA_ANALYSIS& analysis = sta_updated_analysis(node->get_netlist());
  int worst = TDB_NOTHING_MEASURED;
  // The minimum hold slack over every clock and every active corner.
  for (int k = 0; k < analysis.num_clocks(); ++k) worst = std::min(worst, analysis.node_slacks(*node, k).hold);
  return worst;
}

std::vector<unsigned> sta_get_loop_atoms(TDB_NETLIST* netlist) {
  const STA_ANALYSIS& analysis = sta_updated_analysis(netlist);
  std::vector<unsigned> out;
  if (!analysis.has_loops()) return out;
  // A null netlist means the current one.
  const TDB_NETLIST* timing = netlist ? netlist : sta_get_current_netlist();
  for (int id = 0; id < timing->get_node_count(); ++id)
    if (const TDB_NODE* node = timing->get_node(id); node && analysis.on_loop(id) && node->get_atom())
      out.push_back(node->get_atom()->get_id());
  // Several nodes can share an atom, so ids are sorted and duplicates removed.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<TDC_INCR_WNS_DOMAIN> sta_tdb_node_get_domain_vec(TDB_NODE* node) {
  std::vector<TDC_INCR_WNS_DOMAIN> out;
  for (const auto& [key, values] : sta_get_node_wns_map(node, true))
    if (!key.is_all_domains()) out.push_back(key);
  return out;
}

bool sta_tdb_node_has_domain(TDB_NODE* node, const TDC_INCR_WNS_DOMAIN* domain, bool) {
  const auto domains = sta_tdb_node_get_domain_vec(node);
  // With no domain given, the answer is whether the node has any domain.
  if (!domain) return !domains.empty();
  return std::find(domains.begin(), domains.end(), *domain) != domains.end();
}

// Looks the node up in a set held in the shared state.
bool sta_tdb_node_has_max_skew(TDB_NODE* node) { return sta_state().max_skew_nodes.count(node) != 0; }

bool sta_slack_can_be_updated_incrementally(TDB_NODE* node) {
  return sta_state().not_incremental_nodes.count(node) == 0;
}

bool sta_is_node_in_clock_network(TDB_NODE* node) {
  if (!usable(node)) return false;
  return sta_updated_analysis(node->get_netlist()).in_clock_network(node->get_id());
}

std::vector<TDB_NODE*> sta_get_timing_endpoints() {
  TDB_NETLIST* netlist = sta_get_current_netlist();
  std::vector<TDB_NODE*> sources, keepers;
  if (!netlist) return sources;
  for (TDB_NODE* node : netlist->get_valid_nodes()) {
    // Clock sources come first, then keepers, then output-delay nodes that are not keepers.
    if (node->is_clock_source()) sources.push_back(node);
    else if (node->is_keeper()) keepers.push_back(node);
  }
  sources.insert(sources.end(), keepers.begin(), keepers.end());
  for (int id : netlist->output_delay_nodes())
    if (TDB_NODE* node = netlist->get_node(id); node && !node->is_keeper()) sources.push_back(node);
  return sources;
}

STA_ENDPOINT_COUNT sta_count_endpoints(TDB_NETLIST* netlist) {
  // The analysis is brought up to date first; a null netlist then resolves to the current one.
  const STA_ANALYSIS& analysis = sta_updated_analysis(netlist);
  netlist = netlist ? netlist : sta_get_current_netlist();
  STA_ENDPOINT_COUNT count;
  for (const TDB_NODE* node : netlist->get_valid_nodes()) {
    const CDB_ATOM_NODE* atom = node->get_atom();
    // Input pins of I/O pad atoms count as endpoints alongside keepers.
    const bool output = node->is_input_pin() && atom && atom->is_io_pad();
    if (!node->is_keeper() && !output) continue;
    ++count.endpoints;
    bool timed = false;
    // An endpoint counts as timed once any clock gives it a measured setup slack.
    for (int k = 0; k < analysis.num_clocks() && !timed; ++k)
      timed = analysis.node_slacks(*node, k).setup != TDB_NOTHING_MEASURED;
    count.unconstrained += !timed;
  }
  return count;
}
