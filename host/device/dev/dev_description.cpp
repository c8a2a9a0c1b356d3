#include "dev/dev_description.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "dev/dygr_route_info.h"

namespace {

constexpr struct {
  DEV_COLUMN_KIND kind;
  const char* name;
} COLUMN_NAMES[] = {{DEV_COLUMN_KIND::LAB, "LAB"},
                    {DEV_COLUMN_KIND::MLAB, "MLAB"},
                    {DEV_COLUMN_KIND::IO, "IO"},
                    {DEV_COLUMN_KIND::DSP, "DSP"},
                    {DEV_COLUMN_KIND::RAM, "RAM"}};

// Coordinates stay small so that (x << 16) + y location keys stay unique.
constexpr int MAX_GRID = 0x7fff;
// Every tile costs memory for its blocks and elements: a grid beyond this
// many tiles is refused rather than exhausting memory.
constexpr long long MAX_TILES = 1 << 20;

// Narrower grids hold LAB columns only.
constexpr int MIN_COLUMNS_WITH_BLOCKS = 7;

// The MCNC benchmark designs route with 42 tracks or fewer (docs/routing.md).
constexpr int DEFAULT_TRACKS = 120;
constexpr int MIN_TRACKS = 4, MAX_TRACKS = 2000;
int g_default_tracks_override = 0;

}  // namespace

int dev_default_tracks() { return g_default_tracks_override ? g_default_tracks_override : DEFAULT_TRACKS; }

namespace host_test {
int set_default_tracks(int tracks) { return std::exchange(g_default_tracks_override, tracks); }
}  // namespace host_test

std::string dev_check_description(const DEV_DEVICE_DESCRIPTION& d) {
  if (!dev_find_family(d.family)) return fmt::format("unknown device family {}", int(d.family));
  if (d.nx() < 1 || d.nx() > MAX_GRID) {
    return fmt::format("the device needs 1 to {} columns, not {}", MAX_GRID, d.nx());
  }
  if (d.ny < 1 || d.ny > MAX_GRID) {
    return fmt::format("the device needs 1 to {} rows, not {}", MAX_GRID, d.ny);
  }
  if (static_cast<long long>(d.nx()) * d.ny > MAX_TILES) {
    return fmt::format("a {} x {} grid has more than {} tiles", d.nx(), d.ny, MAX_TILES);
  }
  // Every sector needs two columns: its left and right halves are row-clock regions.
  if (d.clock_sectors_x < 1 || 2 * d.clock_sectors_x > d.nx() || d.clock_sectors_y < 1 ||
      d.clock_sectors_y > d.ny) {
    return fmt::format("{} x {} clock sectors do not fit a {} x {} grid", d.clock_sectors_x,
                       d.clock_sectors_y, d.nx(), d.ny);
  }
  if (d.tracks < MIN_TRACKS || d.tracks > MAX_TRACKS || d.tracks % 2 != 0) {
    return fmt::format("the routing channels need an even number of {} to {} tracks, not {}",
                       MIN_TRACKS, MAX_TRACKS, d.tracks);
  }
  // Counted before anything is built: a grid within the tile limit may still
  // ask for more memory than a machine holds. A LAB tile costs about 34 KB
  // with the default channels (27 KB without in-routing registers), so the
  // limit holds about 250000 LAB tiles: the devices of the designs here
  // (10^5 atoms at most) take well under 1 GiB, one of 100000 LABs 3.3 GiB.
  const DYGR_ROUTE_GRAPH_SIZE graph = dygr_route_graph_size(d);
  if (graph.bytes > DEV_MAX_ROUTE_GRAPH_BYTES) {
    constexpr double GIB = double(size_t{1} << 30);
    return fmt::format("the routing graph of a {} x {} grid with {} tracks would take {:.2f} GiB ({} elements); a "
                       "device may take at most {:g} GiB",
                       d.nx(), d.ny, d.tracks, double(graph.bytes) / GIB, graph.elements,
                       double(DEV_MAX_ROUTE_GRAPH_BYTES) / GIB);
  }
  for (DEV_DEVICE_TRAIT_ENUM trait : d.traits) {
    if (trait != DEV_DEVICE_TRAIT_4SKEW) return fmt::format("unknown device trait {}", int(trait));
  }
  return {};
}

DEV_DEVICE_DESCRIPTION dev_grid_description(DEV_FAMILY_ENUM family, int nx, int ny) {
  DEV_DEVICE_DESCRIPTION d;
  d.family = family;
  d.name = fmt::format("{}_{}X{}", dev_find_family(family) ? dev_find_family(family)->name : "DEVICE", nx, ny);
  d.ny = ny;
  d.clock_sectors_x = std::clamp(nx / 2, 1, 2);
  d.clock_sectors_y = std::clamp(ny, 1, 2);
  const bool with_blocks = nx >= MIN_COLUMNS_WITH_BLOCKS;
  int lab_columns = 0;
  for (int x = 0; x < nx; ++x) {
    if (with_blocks && (x == 0 || x == nx - 1)) {
      d.columns.push_back(DEV_COLUMN_KIND::IO);
    } else if (with_blocks && x == 3) {
      d.columns.push_back(DEV_COLUMN_KIND::RAM);
    } else if (with_blocks && x == nx - 2) {
      d.columns.push_back(DEV_COLUMN_KIND::DSP);
    } else {
      d.columns.push_back(lab_columns++ % 2 == 0 ? DEV_COLUMN_KIND::MLAB : DEV_COLUMN_KIND::LAB);
    }
  }
  return d;
}

DEV_DEVICE_DESCRIPTION dev_default_description(DEV_FAMILY_ENUM family, int num_labs) {
  const int labs = std::max(num_labs, 1);
  const int ny = std::max(2, static_cast<int>(std::ceil(std::sqrt(double(labs)))));
  const int lab_columns = std::max(3, (labs + ny - 1) / ny);
  return dev_grid_description(family, lab_columns + MIN_COLUMNS_WITH_BLOCKS - 3, ny);
}

const char* dev_column_kind_name(DEV_COLUMN_KIND kind) {
  for (const auto& c : COLUMN_NAMES) {
    if (c.kind == kind) return c.name;
  }
  return "?";
}

bool dev_parse_column_kind(const std::string& text, DEV_COLUMN_KIND& kind) {
  for (const auto& c : COLUMN_NAMES) {
    if (text == c.name) {
      kind = c.kind;
      return true;
    }
  }
  return false;
}
