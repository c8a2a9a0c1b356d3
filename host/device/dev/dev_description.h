// The description a device is built from: family, grid, column kinds and
// clock sectors. Design loaders and the BLIF packer fill one to make a device.
#pragma once

#include <string>
#include <vector>

#include "dev/dev_family.h"

enum class DEV_COLUMN_KIND { LAB, MLAB, IO, DSP, RAM };

// Tracks per routing channel (both directions) of a description that does
// not say otherwise; host_test::ROUTING_OVERRIDE may change it for a test.
int dev_default_tracks();

struct DEV_DEVICE_DESCRIPTION {
  DEV_FAMILY_ENUM family = DEV_FAMILY_INVALID;
  std::string name;
  std::vector<DEV_COLUMN_KIND> columns;  // one per x; nx is its size
  int ny = 0;
  int clock_sectors_x = 2;  // at most nx / 2
  int clock_sectors_y = 2;
  std::vector<DEV_DEVICE_TRAIT_ENUM> traits;
  int base_device = 0;  // device enum of the base part; 0 when there is none
  bool rfpar = false;   // LAB registers may serve as in-routing registers
  int tracks = dev_default_tracks();  // wire tracks per routing channel, an even number

  int nx() const { return static_cast<int>(columns.size()); }
};

// The most memory a device's routing graph may take, counted before it is
// built (dygr_route_graph_size).
constexpr size_t DEV_MAX_ROUTE_GRAPH_BYTES = size_t{8} << 30;

// Empty when the description can be built; otherwise what is wrong with it.
std::string dev_check_description(const DEV_DEVICE_DESCRIPTION& description);

// A device of `family` on an nx x ny grid: I/O columns at both edges, a RAM
// column at x = 3, a DSP column next to the right edge, LAB columns elsewhere
// with every other one, the first included, LUT-RAM capable; grids narrower
// than 7 columns hold LAB columns only. Up to 2 x 2 clock sectors.
DEV_DEVICE_DESCRIPTION dev_grid_description(DEV_FAMILY_ENUM family, int nx, int ny);
// The grid description with the fewest columns that holds `num_labs` LABs on
// a near-square grid of at least three LAB columns.
DEV_DEVICE_DESCRIPTION dev_default_description(DEV_FAMILY_ENUM family, int num_labs);

namespace host_test {
// Sets the default track count (0 restores the built-in one); returns the
// setting it replaces.
int set_default_tracks(int tracks);
}  // namespace host_test

// Column kind names as design files spell them: "LAB", "MLAB", "IO", "DSP", "RAM".
const char* dev_column_kind_name(DEV_COLUMN_KIND kind);
bool dev_parse_column_kind(const std::string& text, DEV_COLUMN_KIND& kind);
