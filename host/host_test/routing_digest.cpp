/*
 * Writes a design's routing as text: the routed flag, then each route tree's elements with their
 * parent indices and its sinks, then a count of uses per element and the row clock settings. When
 * a timing netlist is given, it also lists each hop's parent, element and terminals, with four
 * delays for every loaded corner.
 */
#include "host_test/routing_digest.h"

#include <fmt/format.h>

#include <map>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "design/host_design.h"
#include "host_test/atom_netlist_digest.h"
#include "redb/cdb_re_routing.h"
#include "route/route_install.h"
#include "tdb/tdb_netlist.h"

namespace host_test {

std::string routing_digest(const HOST_DESIGN& design, TDB_NETLIST* tdb) {
  std::string text = fmt::format("routed {}\n", design.is_routed());
  // std::map keeps the counts ordered by element id, so they print in ascending order whatever
  // order the trees come in.
  std::map<int, int> occupancy;
  if (const CDB_RE_ROUTING* routing = design.routing()) {
    for (const ROUTE_TREE& tree : route_trees_of(*routing)) {
      text += fmt::format("net {}\n", term_text(tree.source));
      for (size_t k = 0; k < tree.gids.size(); ++k) {
        text += fmt::format("  {} <- {}\n", static_cast<int>(tree.gids[k]), tree.parents[k]);
        // An element that appears in two trees counts 2, which shows shared routing.
        ++occupancy[static_cast<int>(tree.gids[k])];
      }
      for (const auto& [iterm, node] : tree.sinks) text += fmt::format("  sink {} <- {}\n", term_text(iterm), node);
    }
  }
  for (const auto& [gid, count] : occupancy) text += fmt::format("occupancy {} {}\n", gid, count);
  if (const CDB_RE_ROUTING* routing = design.routing())
    for (const auto& [gid, setting] : routing->get_rowclock_settings()) text += fmt::format("row clock {} setting {}\n", gid, setting);
  if (!tdb) return text;
  const TDB_RE_HOP_MANAGER& hops = tdb->get_re_hop_manager();
  const auto& corners = tdb->get_corner_manager().models_and_corners();
  for (int hop = 0; hop < hops.get_num_hops(); ++hop) {
    text += fmt::format("hop {} <- {} at {} {} {}", hop, hops.get_parent(hop), static_cast<int>(hops.get_gid(hop)),
                        term_text(hops.get_iterm_for_re_hop(hop)), term_text(hops.get_oterm_for_re_hop(hop)));
    for (const auto& [model, corner] : corners) {
      // Delays are converted to edge order before printing, so each bracket holds max rise, min
      // rise, max fall and min fall.
      const TDB_4_DELAYS d = tdb_re_hop_to_edge_order(tdb->get_re_hop_delays(corner).get_re_hop(hop).delays);
      text += fmt::format(" [{} {} {} {}]", d.max_rise, d.min_rise, d.max_fall, d.min_fall);
    }
    text += "\n";
  }
  return text;
}

}  // namespace host_test
