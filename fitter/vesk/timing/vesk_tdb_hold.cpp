// Hold-slack queries around what a change touched.
#include <algorithm>

#include "cdb/cdb_atom_node.h"
#include "timing/vesk_tdb_api.h"
#include "timing/vesk_tdb_walks.h"
#include "sta/sta.h"
#include "tdb/tdb_netlist.h"

int VESK_TDB_API::get_atom_worst_hold_slack(const CDB_ATOM_NODE* atom, bool flag, int threshold) const {
  const TDB_NETLIST_CELL* cell = m_tdb_netlist->get_cell_from_atom_id(atom->get_id());
  int worst = TDB_NOTHING_MEASURED;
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
  for (const auto& [id, atom] : flops) {
    if (!atom) continue;
    worst = std::min(worst, get_atom_worst_hold_slack(atom, flag, threshold));
    if (worst < threshold) break;
  }
  return worst;
}
