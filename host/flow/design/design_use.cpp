/*
 * Measures how much of the device a design occupies. design_labs_used counts distinct LAB
 * positions that hold a placed atom. design_device_use then scans every grid tile, counting all
 * wires and, on LAB sites only, the input lines. When the design is routed it checks each of these
 * against an element bitmap gathered by walking the routing trees. design_device_use_text turns
 * the counts into rounded percentages.
 */
#include "design/design_use.h"

#include <fmt/format.h>

#include <set>
#include <vector>

#include "cdb/cdb_atom_netlist.h"
#include "design/host_design.h"
#include "dev/dev_device.h"
#include "dev/dygr_die_info.h"
#include "dev/dygr_place_info.h"
#include "dev/dygr_route_info.h"
#include "redb/cdb_re_routing.h"

namespace {

bool is_lab_site(const DYGR_PLACE_INFO& place, int x, int y) {
  // A tile counts as a LAB site when slot 0 of its LAB has a legal global id.
  return place.get_lab_slot_gid(x, y, 0) != DEV_ILLEGAL_GLOBAL_ID;
}

// The elements the routes of every net run on, by element index.
std::vector<bool> used_elements(const CDB_RE_ROUTING& routing, size_t elements) {
  std::vector<bool> used(elements, false);
  std::vector<int> stack;
  for (int source : routing.get_sources()) {
    // The stack is reset for each source, so each net's tree is walked depth-first on its own.
    stack.assign(1, source);
    while (!stack.empty()) {
      const int record = stack.back();
      stack.pop_back();
      if (routing.is_element(record)) {
        const size_t index = DYGR_ROUTE_INFO::index_of(static_cast<unsigned>(routing.get_id(record)));
        // Indices at or past `elements` are dropped, so the bitmap keeps its size.
        if (index < elements) used[index] = true;
      }
      // Children are a linked list through first_child and next_sibling, and a negative index ends
      // it.
      for (int child = routing.get_record(record).first_child; child >= 0;
           child = routing.get_record(child).next_sibling)
        stack.push_back(child);
    }
  }
  return used;
}

std::string percent(long part, long whole) {
  // Adds half the whole before dividing, so the result rounds half up: 98 of 198 gives (9800 + 99)
  // / 198 = 49, printed as "49 %". A zero whole gives "-".
  return whole > 0 ? fmt::format("{} %", (100 * part + whole / 2) / whole) : "-";
}

}  // namespace

int design_labs_used(const HOST_DESIGN& design) {
  const DYGR_PLACE_INFO& place = *design.device()->get_die_info()->get_place_info();
  // A set of (x, y) pairs, so several atoms in one LAB count it only once.
  std::set<std::pair<int, int>> labs;
  for (const CDB_ATOM_NODE* node : design.netlist()->nodes(CDB_TRAVERSE::FLATTEN)) {
    const DYGR_PLACE_BLOCK* block = place.get_place_block(node->get_location_index());
    // Atoms with no place block, or whose block is not a LAB sublocation, are not counted.
    if (block && place.get_lab_sublocation(block->get_gid())) labs.insert({block->get_x(), block->get_y()});
  }
  return static_cast<int>(labs.size());
}

DESIGN_DEVICE_USE design_device_use(const HOST_DESIGN& design) {
  DESIGN_DEVICE_USE use;
  const DEV_DEVICE& device = *design.device();
  const DYGR_PLACE_INFO& place = *device.get_die_info()->get_place_info();
  const DYGR_ROUTE_INFO& route = *device.get_die_info()->get_route_info();
  use.labs_used = design_labs_used(design);
  const CDB_RE_ROUTING* routing = design.routing();
  // Both the routed flag and a non-null routing database are needed. Otherwise `used` stays empty,
  // and the `use.routed &&` tests below keep it from being indexed.
  use.routed = design.is_routed() && routing;
  const std::vector<bool> used = use.routed ? used_elements(*routing, route.get_num_elements()) : std::vector<bool>{};
  for (int x = 0; x < device.get_nx(); ++x)
    for (int y = 0; y < device.get_ny(); ++y) {
      const DYGR_ROUTE_TILE& tile = *route.get_tile(x, y);
      // The w >= 0 test ends the loop at once for a tile whose first_wire is negative.
      for (int w = tile.first_wire; w >= 0 && w < tile.first_wire + tile.num_wires; ++w) {
        ++use.wires;
        use.wires_used += use.routed && used[size_t(w)];
      }
      // Wires are counted on every tile, but input lines only on LAB sites.
      if (!is_lab_site(place, x, y)) continue;
      ++use.labs;
      for (int l = tile.first_line; l >= 0 && l < tile.first_line + tile.num_lines; ++l) {
        ++use.lab_lines;
        use.lab_lines_used += use.routed && used[size_t(l)];
      }
    }
  return use;
}

std::string design_device_use_text(const DESIGN_DEVICE_USE& use) {
  std::string text = fmt::format("{} of {} LABs ({})", use.labs_used, use.labs, percent(use.labs_used, use.labs));
  if (use.routed)
    text += fmt::format(", wires {} of {} ({}), LAB input lines {} of {} ({})", use.wires_used, use.wires,
                        percent(use.wires_used, use.wires), use.lab_lines_used, use.lab_lines,
                        percent(use.lab_lines_used, use.lab_lines));
  return text;
}
