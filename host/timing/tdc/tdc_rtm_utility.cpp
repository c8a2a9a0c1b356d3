/*
 * Computes useful clock skew for the clock edges of registers from their setup and hold slacks and
 * writes it as extra delay, keeping the delays found at construction so they can be put back. The
 * constructor records every clock fanin edge of each keeper, per corner, in m_original.
 * set_settings always adds skew to those recorded delays, so a repeated call replaces earlier skew
 * instead of adding to it, and finish with restore writes the recorded delays back.
 */
#include "tdc/tdc_rtm_utility.h"

#include <algorithm>

#include "sta/sta_analysis.h"

namespace {
// Minimum setup slack over every corner and clock; stays TDB_NOTHING_MEASURED when no slack is
// lower.
int worst_setup(const STA_ANALYSIS& analysis, const TDB_NODE& node) {
  int worst = TDB_NOTHING_MEASURED;
  for (int c = 0; c < analysis.num_corners(); ++c)
    for (int k = 0; k < analysis.num_clocks(); ++k) worst = std::min(worst, analysis.node_slacks(node, c, k).setup);
  return worst;
}

// The same scan over hold slack.
int worst_hold(const STA_ANALYSIS& analysis, const TDB_NODE& node) {
  int worst = TDB_NOTHING_MEASURED;
  for (int c = 0; c < analysis.num_corners(); ++c)
    for (int k = 0; k < analysis.num_clocks(); ++k) worst = std::min(worst, analysis.node_slacks(node, c, k).hold);
  return worst;
}
}  // namespace

TDC_RTM_UTILITY::TDC_RTM_UTILITY(TDB_NETLIST* tdb) : m_tdb(tdb) {
  for (const TDB_NODE* node : tdb->get_valid_nodes()) {
    if (!node->is_keeper()) continue;
    for (const TDB_EDGE* e : node->fanin_edges(TDB_EDGE_FANIN_TYPE_CLOCK)) {
      auto& delays = m_original[e->get_id()];
      for (int c = 0; c < tdb->get_num_corners(); ++c) delays.push_back(e->get_4_delays(c));
    }
  }
}

void TDC_RTM_UTILITY::set_settings(const TDC_RTM_SETTINGS& settings) {
  m_settings = settings;
  STA_ANALYSIS& analysis = STA_ANALYSIS::of(m_tdb);
  // Slacks are read from the netlist as it stands when this is called.
  analysis.incremental_update();
  std::map<int, int> skews;  // clock edge id -> extra delay
  for (const auto& [edge_id, delays] : m_original) {
    const TDB_EDGE* edge = m_tdb->get_edge(edge_id);
    if (!edge) continue;
    const TDB_NODE& keeper = *edge->get_dst_node();
    // `in` is the keeper's own worst setup slack and `out` the worst over the nodes its fanout
    // edges reach.
    const int in = worst_setup(analysis, keeper);
    int out = TDB_NOTHING_MEASURED;
    for (const TDB_EDGE* q : keeper.fanout_edges()) out = std::min(out, worst_setup(analysis, *q->get_dst_node()));
    // Skipped when either side is unmeasured or the output side has no more slack: in -200 with
    // out 600 passes, in 300 with out 100 does not.
    if (in == TDB_NOTHING_MEASURED || out == TDB_NOTHING_MEASURED || out <= in) continue;
    // With failing_only, a keeper whose worst input slack is zero or positive gets no skew.
    if (settings.failing_only && in >= 0) continue;
    // Half the gap, then scaled: in -200, out 600, scaling 1.0 gives 400; the integer halving
    // happens before scaling, so a gap of 801 also gives 400.
    int skew = static_cast<int>((out - in) / 2 * settings.clk_soln_scaling);
    // Capped by the hold slack floored at 0: hold 150 cuts 400 to 150, and negative hold gives 0,
    // which the check below drops.
    if (!settings.dont_model_sp) skew = std::min(skew, std::max(0, worst_hold(analysis, keeper)));
    if (skew > 0) skews[edge_id] = skew;
  }
  // All skews are computed before any delay changes, so no keeper's slack reads reflect another
  // keeper's new skew.
  for (const auto& [edge_id, skew] : skews) {
    TDB_EDGE* edge = m_tdb->get_edge(edge_id);
    const auto& delays = m_original.at(edge_id);
    for (int c = 0; c < static_cast<int>(delays.size()); ++c) {
      const TDB_4_DELAYS& d = delays[c];
      // The same skew is added to all four delays at every corner.
      edge->set_4_delays({d.max_rise + skew, d.min_rise + skew, d.max_fall + skew, d.min_fall + skew}, c);
    }
  }
}

void TDC_RTM_UTILITY::finish(bool restore, int) {
  // Without restore, the skewed delays stay on the edges.
  if (!restore) return;
  for (const auto& [edge_id, delays] : m_original)
    if (TDB_EDGE* edge = m_tdb->get_edge(edge_id))
      for (int c = 0; c < static_cast<int>(delays.size()); ++c) edge->set_4_delays(delays[c], c);
}
