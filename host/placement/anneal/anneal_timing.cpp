/*
 * Measures the critical path delay, weights each data connection by how critical it is, and reruns
 * the annealer from the current placement with those weights. The refined locations are written
 * onto the atoms so that a fresh timing netlist can measure the new delay. The refined placement
 * is kept only if that delay is strictly lower; otherwise the old placement is written back. The
 * timing netlist is destroyed before returning.
 */
#include "anneal/anneal_timing.h"

#include <algorithm>
#include <cmath>

#include "cdb/cdb_atom_netlist.h"
#include "design/host_design.h"
#include "sta/sta.h"
#include "sta/sta_critical_path.h"
#include "tdb/tdb_netlist.h"
#include "tdc/tdc_accessories.h"

namespace {

// Criticality is raised to this power: only connections near the critical
// path pull their ends together.
constexpr double CRITICALITY_EXPONENT = 8.0;
constexpr double MIN_WEIGHT = 1e-3;
constexpr int NO_SLACK = 0x7fffffff;


// Data connections weighted by (1 - slack / cpd)^8.
std::vector<ANNEAL_CONNECTION> critical_connections(const CDB_ATOM_NETLIST& netlist,
                                                    const TDB_NETLIST& tdb, int cpd) {
  std::vector<ANNEAL_CONNECTION> connections;
  // A zero or negative delay would make the division below meaningless, so the annealer gets no
  // timing term at all.
  if (cpd <= 0) return connections;
  for (const CDB_ATOM_NODE* atom : netlist.nodes())
    for (const CDB_ATOM_ITERM* iterm : atom->iterms()) {
      const CDB_ATOM_OTERM* source = iterm->get_source();
      TDB_NODE* node = source ? tdb.get_tdb_node_from_iterm(iterm) : nullptr;
      // Skips undriven inputs, inputs without a timing node, and global-network inputs such as
      // clocks.
      if (!node || iterm->is_global()) continue;
      const int slack = sta_get_node_worst_setup_slack(node);
      if (slack == NO_SLACK) continue;
      // Example: slack 100 with cpd 1000 gives 0.9, and 0.9^8 is about 0.43. Negative slack clamps
      // to 1, and slack of at least cpd clamps to 0.
      const double criticality = std::clamp(1.0 - static_cast<double>(slack) / cpd, 0.0, 1.0);
      const double weight = std::pow(criticality, CRITICALITY_EXPONENT);
      // With exponent 8, a criticality under about 0.42 falls below the floor and the connection
      // is dropped.
      if (weight >= MIN_WEIGHT) connections.push_back({source->get_my_node(), atom, weight});
    }
  return connections;
}

}  // namespace

ANNEAL_TIMING_RESULT anneal_for_timing(HOST_DESIGN& design, const PACK_RESULT& packed,
                                       ANNEAL_RESULT& placement, const ANNEAL_OPTIONS& options) {
  ANNEAL_TIMING_RESULT result;
  TDB_NETLIST* tdb = tdc_create_timing_netlist(design);
  result.cpd_before_ps = sta_critical_path_delay(tdb);
  ANNEAL_OPTIONS refine = options;
  refine.start = &placement;
  refine.timing = critical_connections(*design.netlist(), *tdb, result.cpd_before_ps);
  const ANNEAL_RESULT refined = anneal_place(packed, *design.device(), refine);
  // The second timing netlist is built from the atoms, so they must hold the refined positions
  // first.
  anneal_write_locations(packed, refined, *design.device());
  result.cpd_after_ps = sta_critical_path_delay(tdc_create_timing_netlist(design));
  // Strictly lower: an equal delay keeps the old placement.
  result.kept = result.cpd_after_ps < result.cpd_before_ps;
  if (result.kept)
    placement = refined;
  else
    anneal_write_locations(packed, placement, *design.device());
  tdc_destroy_timing_netlist();
  return result;
}
