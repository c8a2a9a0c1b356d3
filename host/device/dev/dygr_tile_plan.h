// What each tile of a device holds, read from its description alone: its
// place blocks, and its routing elements as runs of one kind in the order
// they get their gids. The place and routing builders, the routing graph's
// size count and the kind of a gid before the device is built
// (DYGR_GID_PLAN) all read this one plan.
#pragma once

#include <array>
#include <utility>
#include <vector>

#include "dev/dev_description.h"
#include "dev/dev_element.h"
#include "dev/dygr_lab_layout.h"
#include "dev/dygr_route_layout.h"
#include "dev/vimo_flavour.h"

// A place block of a tile: its z, its kind and its index into the LAB
// layout (-1 outside LAB tiles).
struct DYGR_TILE_BLOCK {
  int z;
  DEV_ELEMENT_ENUM kind;
  int sublocation;
};

// What a run of routing elements is.
enum class DYGR_RUN_PART {
  CLOCK_TAP,
  CLOCK_LINES,  // CLKA, CLKB of a LAB tile, fed by the tap
  OUTPUTS,
  LINES,         // input lines reaching every pin of the tile through its crossbar
  DIRECT_LINES,  // input lines feeding one pin each (I/O pads)
  LINE_REGISTERS,
  PINS,
  WRITE_BACK_REGISTER,
  WRITE_BACK_LINE,
  WIRES,           // the wires of one length starting at the tile in one direction
  WIRE_REGISTERS,  // the registers in front of the wires of one direction
  GLOBAL_CLOCKS,
  ROW_CLOCKS,  // DYGR_ROW_CLOCKS_PER_REGION per half-sector region, in region order
};

// The in-routing register flavour of a run's elements: lines (input, clock
// and write-back lines) hold no register.
VIMO::FLAVOUR dygr_run_flavour(DYGR_RUN_PART part);

// Consecutive routing elements of one kind.
struct DYGR_ELEMENT_RUN {
  DYGR_RUN_PART part = DYGR_RUN_PART::CLOCK_TAP;
  DEV_ELEMENT_ENUM kind = DEV_ELEMENT_NONE;
  int count = 0;
  const char* name = "";  // the element's name, or the prefix of numbered ones
  int direction = -1;     // of wires and their registers (DYGR_DIRECTION)
};

// The runs of a tile, or of the clock network, in gid order.
class DYGR_ELEMENT_RUNS {
 public:
  void add(const DYGR_ELEMENT_RUN& run);
  const DYGR_ELEMENT_RUN* begin() const { return m_runs.data(); }
  const DYGR_ELEMENT_RUN* end() const { return m_runs.data() + m_size; }
  int get_num_elements() const;

 private:
  // Eight runs of tile roles, two runs of wires and one of wire registers
  // per direction.
  static constexpr int MAX_RUNS = 8 + 3 * DYGR_WIRE_DIRECTIONS;
  std::array<DYGR_ELEMENT_RUN, MAX_RUNS> m_runs;
  int m_size = 0;
};

// The description must be one dev_check_description accepts.
class DYGR_TILE_PLAN {
 public:
  explicit DYGR_TILE_PLAN(const DEV_DEVICE_DESCRIPTION& description);

  const DEV_DEVICE_DESCRIPTION& get_description() const { return m_d; }
  bool has_vimo() const { return m_vimo; }
  const DYGR_TRACK_SPLIT& get_track_split() const { return m_split; }
  const std::vector<DYGR_LAB_SUBLOCATION>& get_lab_layout() const { return m_lab_layout; }

  // The place blocks of a tile of column x, in gid order.
  const std::vector<DYGR_TILE_BLOCK>& get_blocks(int x) const;

  // Whether tile (x, y) has wires in `direction`: the grid continues there.
  bool has_wires(int x, int y, int direction) const;
  int get_wire_directions(int x, int y) const;
  // The tile a wire of `span` tiles from (x, y) in `direction` ends at: cut
  // short at the grid's edge.
  std::pair<int, int> get_wire_end(int x, int y, int direction, int span) const;
  // The routing elements of tile (x, y): the clock tap, on LAB tiles the
  // clock lines, the outputs, the input lines (then their registers on the
  // Vimo families), the pins, on LAB tiles of those families the write-back
  // pair, then per direction the wires of length 1 and those of length 4,
  // then on those families each wire's register in wire order.
  DYGR_ELEMENT_RUNS get_runs(int x, int y) const;
  // After every tile: the global clocks, then the row clocks.
  DYGR_ELEMENT_RUNS get_clock_network_runs() const;

 private:
  DEV_DEVICE_DESCRIPTION m_d;
  bool m_vimo;
  DYGR_TRACK_SPLIT m_split;
  int m_half_sector_regions;
  std::vector<DYGR_LAB_SUBLOCATION> m_lab_layout;
  std::vector<std::vector<DYGR_TILE_BLOCK>> m_blocks;  // per column kind
};

// What the built device will say of a gid.
struct DYGR_GID_SITE {
  DEV_ELEMENT_ENUM kind = DEV_ELEMENT_NONE;  // DEV_ELEMENT_NONE: the device has no such gid
  int x = -1, y = -1;                        // a place block's tile
  const DYGR_LAB_SUBLOCATION* lab_sublocation = nullptr;  // a place block's in a LAB tile
  bool register_slot = false;  // an in-routing register slot (VIMO::UTIL::is_vimo)
};

// Where each gid of a device sits and its element kind, found from the
// tile plan without building the device: a design file's locations are
// checked against it before a large device is built.
class DYGR_GID_PLAN {
 public:
  explicit DYGR_GID_PLAN(const DEV_DEVICE_DESCRIPTION& description);

  size_t get_num_place_blocks() const { return m_column_first_block.back(); }
  size_t get_num_route_elements() const { return m_num_route_elements; }
  // The kind the built device gives the place block or routing element
  // `gid`; DEV_ELEMENT_NONE when the device has no such gid.
  DEV_ELEMENT_ENUM get_element_enum(unsigned gid) const { return get_site(gid).kind; }
  DYGR_GID_SITE get_site(unsigned gid) const;
  // The place block of LAB slot `slot` (ALE x 6 + fragment) of the LAB at
  // (x, y), as DYGR_PLACE_INFO::get_lab_slot_gid gives it.
  unsigned get_lab_slot_gid(int x, int y, int slot) const;

 private:
  DYGR_TILE_PLAN m_plan;
  std::vector<size_t> m_column_first_block;   // per column, then one extra entry
  std::vector<size_t> m_tile_first_element;   // per tile (x * ny + y), then one extra entry
  size_t m_num_route_elements;
};
