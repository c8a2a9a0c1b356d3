// Hold-slack queries around what a change touched.
#include <algorithm>
#include <set>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "timing/vesk_tdb_api.h"
#include "timing/vesk_tdb_walks.h"
#include "sta/sta.h"
#include "tdb/tdb_netlist.h"
#include "vcm/vcm_util.h"

// Worst hold slack over the sources of the fanin edges into the atom's keeper nodes. It returns at
// the first value below threshold, so that result is only known to be below it.
int VESK_TDB_API::get_atom_worst_hold_slack(const CDB_ATOM_NODE* atom, bool flag, int threshold) const {
  const TDB_NETLIST_CELL* cell = m_tdb_netlist->get_cell_from_atom_id(atom->get_id());
  int worst = TDB_NOTHING_MEASURED;
  // An atom without a timing cell measures nothing.
  if (!cell) return worst;
  for (int id : cell->keeper_ids()) {
    const TDB_NODE* keeper = m_tdb_netlist->get_node(id);
    if (!keeper) continue;
    for (TDB_EDGE* edge : keeper->fanin_edges(vesk_keeper_fanin_filter(keeper))) {
      worst = std::min(worst, sta_get_node_worst_hold_slack(edge->get_src_node(), flag));
      if (worst < threshold) return worst;
    }
  }
  return worst;
}

int VESK_TDB_API::get_worst_hold_slack_of_flops(const VESK_FLOP_MAP& flops, bool flag, int threshold) const {
  int worst = TDB_NOTHING_MEASURED;
  // Null atoms are skipped, and the walk stops once the running worst falls below threshold.
  for (const auto& [id, atom] : flops) {
    if (!atom) continue;
    worst = std::min(worst, get_atom_worst_hold_slack(atom, flag, threshold));
    if (worst < threshold) break;
  }
  return worst;
}

int VESK_TDB_API::worst_reroute_hold_slack(const CDB_ATOM_OTERM* driver, bool flag) const {
  auto hold_of = [&](const CDB_ATOM_OTERM* oterm) {
    TDB_NODE* node = m_tdb_netlist->get_tdb_node_from_oterm(oterm);
    return node ? sta_get_node_worst_hold_slack(node, flag) : TDB_NOTHING_MEASURED;
  };
  // Besides the driver, each load in the reroute forest adds the hold slack of its flattened
  // source, with each source counted once.
  const ZGL::FOREST<int, CDB_ATOM_ITERM*> forest = VCM_UTIL::get_iterm_forest_for_reroute(driver);
  std::set<const CDB_ATOM_OTERM*> seen{driver};
  int worst = hold_of(driver);
  for (int id = 0; id < static_cast<int>(forest.size()); ++id) {
    if (forest.is_free(id)) continue;
    // A load without a source adds nothing.
    const CDB_ATOM_OTERM* source = forest.node(id).value->get_source(CDB_TRAVERSE::FLATTEN);
    if (source && seen.insert(source).second) worst = std::min(worst, hold_of(source));
  }
  // Capped at 0, so any positive value reads as 0.
  return std::min(worst, 0);
}

int VESK_TDB_API::get_atom_worst_reroute_hold_slack(const CDB_ATOM_NODE* atom, bool flag) const {
  int worst = TDB_NOTHING_MEASURED;
  // Outputs with flattened fanout count; of the inputs, all except clock inputs are followed to
  // their source.
  for (const CDB_ATOM_OTERM* oterm : atom->oterms())
    if (oterm->has_fanout(CDB_TRAVERSE::FLATTEN)) worst = std::min(worst, worst_reroute_hold_slack(oterm, flag));
  for (const CDB_ATOM_ITERM* iterm : atom->iterms()) {
    if (iterm->is_used_as(DB_CLOCK)) continue;
    if (const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN))
      worst = std::min(worst, worst_reroute_hold_slack(source, flag));
  }
  // Stays TDB_NOTHING_MEASURED when no terminal contributes, and is otherwise at most 0.
  return worst;
}
