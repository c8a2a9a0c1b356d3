/*
 * Assigns clock-network resources to the nets that have global loads. One ASSIGNER serves all
 * nets, so the used global clocks, the row clocks taken per half-sector region and the clock lines
 * taken per LAB accumulate across nets. Per net it builds a tree from the source output element
 * through a global clock, one row clock per region and one clock tap per tile. For loads that ask,
 * it adds a LAB clock line, and each load hangs on its tap or line. The first failure stops the
 * whole assignment with its message in error.
 */
#include "route/route_clock.h"

#include <fmt/format.h>

#include <map>

#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "dev/dev_device.h"

namespace {

class ASSIGNER {
 public:
  ASSIGNER(const DEV_DEVICE& device, std::string& error)
      : m_device(device), m_routes(*device.get_die_info()->get_route_info()), m_error(error) {}

  bool assign(const ROUTE_NET& net, ROUTE_TREE& tree) {
    const std::string name = fmt::format("'{}'", net.source->get_my_node()->get_name());
    if (net.source_on_slot)
      return fail(fmt::format("{}: a register on an in-routing slot cannot drive a clock or global signal", name));
    // Global clocks are handed out in net order, one to each net with global loads.
    if (m_next_global >= DYGR_GLOBAL_CLOCKS)
      return fail(fmt::format("{}: more than {} clock and global signals, the device has {} global clocks", name,
                              DYGR_GLOBAL_CLOCKS, DYGR_GLOBAL_CLOCKS));
    // An empty tree gets the source's output element at index 0, which the global clock then takes
    // as its parent.
    if (tree.gids.empty()) add(tree, gid(net.source_element), -1);
    const int global = add(tree, m_routes.get_global_clock(m_next_global++), 0);
    std::map<int, int> row_of_region, tap_of_tile, line_of_tile;
    const CLK::BLOCK_DB& sectors = *m_device.get_clock_block_db();
    for (const ROUTE_SINK& sink : net.sinks) {
      if (sink.kind != ROUTE_SINK_KIND::GLOBAL) continue;
      const int region = sectors.get_half_sector_region_containing_device_coord(sink.x, sink.y);
      auto row = row_of_region.find(region);
      if (row == row_of_region.end()) {
        std::vector<const CDB_ATOM_OTERM*>& used = m_rows[region];
        // Row clocks are counted per region over all nets. The net that comes third into a region
        // gets row clock index 2, and a net past DYGR_ROW_CLOCKS_PER_REGION fails.
        if (used.size() >= size_t(DYGR_ROW_CLOCKS_PER_REGION)) {
          const CLK::REGION box = sectors.get_half_sector_region(region);
          return fail(fmt::format("{}: the half-sector region {} (x {}..{}, y {}..{}) needs more than {} row clocks",
                                  name, region, box.xl, box.xh, box.yl, box.yh, DYGR_ROW_CLOCKS_PER_REGION));
        }
        used.push_back(net.source);
        row = row_of_region.emplace(region, add(tree, row_clock(region, int(used.size()) - 1), global)).first;
      }
      // One key per tile: with ny 10, tile (3, 4) gets 34.
      const int key = sink.x * m_device.get_ny() + sink.y;
      const DYGR_ROUTE_TILE* tile = m_routes.get_tile(sink.x, sink.y);
      auto tap = tap_of_tile.find(key);
      if (tap == tap_of_tile.end()) tap = tap_of_tile.emplace(key, add(tree, gid(tile->clock_tap), row->second)).first;
      int parent = tap->second;
      if (sink.lab_clock_line) {
        auto line = line_of_tile.find(key);
        if (line == line_of_tile.end()) {
          // A tile has at most two clock lines over all nets, and each new net takes the next one
          // after first_clock_line.
          int& used = m_lines[key];
          if (used >= 2)
            return fail(fmt::format("{}: the LAB at ({}, {}) has more than two clocks and two clock lines", name,
                                    sink.x, sink.y));
          line = line_of_tile.emplace(key, add(tree, gid(tile->first_clock_line + used++), tap->second)).first;
        }
        parent = line->second;
      }
      tree.sinks.emplace_back(sink.iterm, parent);
    }
    return true;
  }

 private:
  static unsigned gid(int index) { return DYGR_ROUTE_INFO::gid_of_index(size_t(index)); }
  bool fail(std::string text) {
    m_error = std::move(text);
    return false;
  }
  int add(ROUTE_TREE& tree, unsigned element, int parent) {
    tree.gids.push_back(element);
    tree.parents.push_back(parent);
    return static_cast<int>(tree.gids.size()) - 1;
  }
  unsigned row_clock(int region, int k) {
    auto [it, inserted] = m_region_rows.try_emplace(region);
    // A region's row clock list is fetched once and cached.
    if (inserted) it->second = CLK::get_row_clocks_of_region(&m_device, region);
    return it->second[size_t(k)];
  }

  const DEV_DEVICE& m_device;
  const DYGR_ROUTE_INFO& m_routes;
  std::string& m_error;
  int m_next_global = 0;
  std::map<int, std::vector<const CDB_ATOM_OTERM*>> m_rows;
  std::map<int, std::vector<unsigned>> m_region_rows;
  std::map<int, int> m_lines;
};

}  // namespace

bool route_assign_clocks(const DEV_DEVICE& device, const std::vector<ROUTE_NET>& nets, std::vector<ROUTE_TREE>& trees,
                         std::string& error) {
  ASSIGNER assigner(device, error);
  for (size_t i = 0; i < nets.size(); ++i) {
    const ROUTE_NET& net = nets[i];
    bool global = false;
    for (const ROUTE_SINK& sink : net.sinks) global |= sink.kind == ROUTE_SINK_KIND::GLOBAL;
    // Nets without a global load are skipped and their trees are left untouched; trees must have
    // an entry for each net.
    if (global && !assigner.assign(net, trees[i])) return false;
  }
  return true;
}
