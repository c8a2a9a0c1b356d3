// The TNS modes, which work on every node within a crit range so that total
// negative slack falls, and the post-DFS mode, which walks the near-critical
// cones in post-order and keeps whatever implements and legalises.
#include <boost/signals2/connection.hpp>

#include "apply/vesk_apply.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_notifier.h"
#include "cfg/cfg.h"
#include "design/vesk_node_kind.h"
#include "diag/vesk_fmax.h"
#include "h/vesk_atom_attr.h"
#include "h/vesk_design.h"
#include "sta/sta.h"
#include "tdb/tdb_node.h"
#include "timing/vesk_tdb_api.h"
#include "timing/vesk_tdb_walks.h"
#include "util/vesk_message.h"
#include "util/vesk_profile.h"

namespace {

// Sweeps of the source-based pass without WNS gain, counted in total, that end it.
constexpr int MAX_NO_GAIN_SWEEPS = 5;
// The largest int, so a source whose critical fanout has no timing node is always above any crit
// range and is skipped.
constexpr int NO_MARGIN = 0x7fffffff;

// An atom counts as in the set only when the attribute holds a value for it and that value is
// nonzero; an atom without a value is outside.
bool in_set(const VESK_MARKED_ATTR& attr, const CDB_ATOM_NODE* atom) {
  int value = 0;
  return attr.get(atom, value) && value != 0;
}

// Nodes within the crit range of a fresh whole-netlist map.
std::vector<std::pair<TDB_NODE*, int>> crit_range_nodes(VESK_TDB_API* tdb, int crit_range) {
  VESK_WNS_MAP fresh;
  tdb->get_wns_map(fresh);
  std::vector<std::pair<TDB_NODE*, int>> nodes;
  sta_get_crit_range_nodes(tdb->m_tdb_netlist, fresh, crit_range, nodes);
  return nodes;
}

// A node within the crit range is worked on unless `vesk_tns_only_neg` asks
// for failing nodes only.
bool passes_only_neg(const VESK_APPLY& engine, TDB_NODE* node) {
  // With the option off every node passes, a null one included; with it on, a null node fails and
  // a node passes only when its WNS cost is below zero.
  if (engine.m_tns_only_neg == 0) return true;
  return node && vesk_get_wns_cost(sta_get_node_wns_map(node, true)) < 0;
}

}  // namespace

void VESK_APPLY::apply_tns(std::vector<VESK_SOLN_GENERATOR*>& generators, int crit_range, int max_iterations,
                           bool new_tns) {
  // The engine's map is brought up to date before the first margin test; the outer loop itself
  // never refreshes it.
  refresh_wns_map();
  vesk_print_fmax(m_tdb_api, "Before VESK_APPLY::apply_tns");
  apply_tns_outer(generators, crit_range, max_iterations, new_tns);
  vesk_print_fmax(m_tdb_api, "After VESK_APPLY::apply_tns");
}

void VESK_APPLY::apply_tns_one(VESK_SOLN_GENERATOR* generator, int crit_range, int max_iterations, bool new_tns) {
  std::vector<VESK_SOLN_GENERATOR*> generators = {generator};
  apply_tns(generators, crit_range, max_iterations, new_tns);
}

bool VESK_APPLY::apply_tns_outer(std::vector<VESK_SOLN_GENERATOR*>& generators, int crit_range,
                                 int max_iterations, bool new_tns) {
  VESK_PROFILE_SCOPE bin("VESK_APPLY::apply_tns_outer", "VESK");
  bool any = false;
  // Each round runs every generator; the loop stops after max_iterations rounds or the first round
  // in which no generator accepts, so run_tricks, passing 1, gets exactly one round.
  for (int iteration = 1; iteration <= max_iterations && !generators.empty(); ++iteration) {
    bool accepted = false;
    // The pass call stands first in the `||` so that short-circuiting never skips a generator once
    // an earlier one has accepted.
    for (VESK_SOLN_GENERATOR* generator : generators)
      accepted = (new_tns ? apply_tns_by_source(generator, crit_range) : apply_tns_by_node(generator, crit_range)) ||
                 accepted;
    any = any || accepted;
    if (!accepted) break;
  }
  return any;
}

bool VESK_APPLY::apply_tns_by_source(VESK_SOLN_GENERATOR* generator, int crit_range) {
  // Marks live only for this pass: each call starts with no atom marked.
  VESK_MARKED_ATTR marked("marked", m_mod_util);
  m_marked = &marked;
  m_generator = generator;
  // An accepted try may delete a listed source.
  boost::signals2::scoped_connection deleted = CDB_ATOM_NODE::get_notifier().m_oterm_deleted.connect(
      [this](const CDB_ATOM_NODE&, const CDB_ATOM_OTERM& oterm) {
        // Entries are nulled rather than erased so the indices of the loop below stay valid; the
        // scoped connection drops the handler when the function returns.
        for (CDB_ATOM_OTERM*& source : m_sources)
          if (source == &oterm) source = nullptr;
      });

  bool any = false;
  int no_gain = 0;
  for (;;) {
    // Rebuilt every sweep: within one sweep an atom is listed at most once, but it may be listed
    // again in the next sweep.
    VESK_MARKED_ATTR seen("seen", m_mod_util);
    // Kept to judge this sweep's WNS gain below.
    const int cost_before = vesk_get_wns_cost(m_wns_map);
    for (const auto& [node, value] : crit_range_nodes(m_tdb_api, crit_range)) {
      const CDB_ATOM_ITERM* iterm = vesk_node_iterm(node);
      CDB_ATOM_OTERM* source = iterm ? iterm->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
      CDB_ATOM_NODE* atom = source ? source->get_my_node() : nullptr;
      if (!atom || is_marked(atom) || in_set(seen, atom) || !(atom->is_lcell_comb() || atom->is_ff())) continue;
      m_sources.push_back(source);
      seen.set(atom, 1);
    }
    bool accepted = false;
    // By index: an accepted try may null later entries.
    for (size_t i = 0; i < m_sources.size(); ++i) {
      CDB_ATOM_OTERM* source = m_sources[i];
      if (!source) continue;
      TDB_NODE* node = nullptr;
      // The driver is built on the source's critical fanout, not on the node that listed it;
      // `node` receives that fanout's timing node.
      CDB_ATOM_ITERM* critical = m_tdb_api->get_critical_fanout_iterm(source, node, m_wns_map);
      if (!critical) continue;
      const int margin = node ? sta_get_min_margin(m_wns_map, node, true) : NO_MARGIN;
      // For crit range 200, a margin of 250 drops the source and one of 150 keeps it.
      if (margin > crit_range || !passes_only_neg(*this, node)) continue;
      add_driver(source, critical);
      for (VESK_APPLY_DRIVER* driver : m_drivers) {
        generate_solns(driver);
        // The first driver whose solutions are accepted ends the tries for this source.
        if (try_solns(false)) {
          accepted = true;
          break;
        }
      }
      clear_drivers();
    }
    m_sources.clear();
    any = any || accepted;
    // A sweep counts as no gain when the cost did not rise; the count is never reset, so the fifth
    // such sweep ends the pass even if gaining sweeps came between.
    if (vesk_get_wns_cost(m_wns_map) <= cost_before) ++no_gain;
    if (!accepted || no_gain >= MAX_NO_GAIN_SWEEPS) break;
  }
  end_pass();
  return any;
}

bool VESK_APPLY::apply_tns_by_node(VESK_SOLN_GENERATOR* generator, int crit_range) {
  // Unlike the source-based pass, `seen` spans all sweeps, so a source atom given a driver once is
  // never given another in this pass.
  VESK_MARKED_ATTR seen("seen", m_mod_util);
  VESK_MARKED_ATTR marked("marked", m_mod_util);
  m_marked = &marked;
  m_generator = generator;
  bool any = false;
  // No sweep limit: the pass runs while sweeps accept.
  for (bool accepted = true; accepted;) {
    accepted = false;
    for (const auto& [node, value] : crit_range_nodes(m_tdb_api, crit_range)) {
      if (!vesk_node_iterm(node)) continue;
      if (sta_get_min_margin(m_wns_map, node, true) > crit_range || !passes_only_neg(*this, node)) continue;
      add_node_drivers(node, seen);
      for (VESK_APPLY_DRIVER* driver : m_drivers) {
        generate_solns(driver);
        // Every driver of the node is tried, with no stop after an acceptance.
        accepted = try_solns(false) || accepted;
      }
      clear_drivers();
    }
    any = any || accepted;
  }
  end_pass();
  return any;
}

// Up to two drivers: an unmarked flip-flop owning the input, with a single fanout output, is
// paired with that input (without a `seen` test); then the input's source, unless marked or
// already seen.
void VESK_APPLY::add_node_drivers(TDB_NODE* node, VESK_MARKED_ATTR& seen) {
  CDB_ATOM_ITERM* iterm = vesk_node_iterm(node);
  if (!iterm) return;
  const CDB_ATOM_NODE* owner = iterm->get_my_node();
  if (owner->is_ff() && !is_marked(owner))
    if (CDB_ATOM_OTERM* out = vesk_single_fanout_oterm(owner)) add_driver(out, iterm);
  CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
  CDB_ATOM_NODE* atom = source ? source->get_my_node() : nullptr;
  if (!atom || is_marked(atom) || in_set(seen, atom)) return;
  add_driver(source, iterm);
  seen.set(atom, 1);
}

void VESK_APPLY::apply_post_dfs(VESK_SOLN_GENERATOR* generator) {
  VESK_PROFILE_SCOPE bin("vesk_apply_post_dfs", "vesk_opto");
  VESK_MARKED_ATTR marked("marked", m_mod_util);
  m_marked = &marked;
  m_generator = generator;
  // The key sets the limit handed to the cone collection, 1600 when unset.
  const int limit = cfg_get_int_value("vesk_apply_dfs_cr", 1600);
  std::vector<TDB_NODE*> nodes;
  vesk_collect_critical_cones(m_tdb_api->m_tdb_netlist, *m_tdb_api, nodes, limit, &m_wns_map);
  vesk_print_message(2, "Found %zu post-dfs nodes", nodes.size());
  int accepted = 0;
  for (TDB_NODE* node : nodes) {
    CDB_ATOM_OTERM* oterm = node->get_oterm();
    if (!oterm) continue;
    // Drivers here have no target input; try_solns(true) decides acceptance, and the count printed
    // is of drivers with an accepted solution.
    add_driver(oterm, nullptr);
    for (VESK_APPLY_DRIVER* driver : m_drivers) {
      generate_solns(driver);
      accepted += try_solns(true) ? 1 : 0;
    }
    clear_drivers();
  }
  vesk_print_message(2, "Accepted %d post-dfs tricks", accepted);
  end_pass();
}
