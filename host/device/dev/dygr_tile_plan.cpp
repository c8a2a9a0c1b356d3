/*
 * Derives, from the device description alone, what each tile holds: place blocks per column kind
 * and runs of routing elements in a fixed order, plus the device-wide clock network runs.
 * DYGR_GID_PLAN turns these into prefix sums so any gid maps back to its kind and site without the
 * graph. Place-block gids count up from 0 column by column, each column holding its blocks for
 * every y in turn. Routing index i counts tiles x-major, runs in get_runs order, then the clock
 * network after all tiles. get_site recomputes a tile's runs on each call and relies on routing
 * elements being numbered in exactly this order.
 */
#include "dev/dygr_tile_plan.h"

#include <algorithm>

#include "dev/clk_block_db.h"
#include "dev/dygr_route_info.h"
#include "dev/vimo_util.h"
#include "msg/msg.h"

namespace {

// What a tile of a column kind holds besides its clock tap and wires.
struct TILE_CONTENTS {
  bool lab;
  int outputs;
  DEV_ELEMENT_ENUM line_kind;
  const char* line_name;
  const char* line_register_name;
  int lines;
  bool line_registers;  // on the Vimo families
  int pins;
  bool direct;  // each line feeds its own pin, not the tile's crossbar
};

TILE_CONTENTS tile_contents(DEV_COLUMN_KIND kind, DEV_FAMILY_ENUM family) {
  switch (kind) {
    case DEV_COLUMN_KIND::LAB:
    case DEV_COLUMN_KIND::MLAB:
      return {true, dygr_lab_num_outputs(), DEV_ELEMENT_LAB_LEIM, "LEIM", "LEIM_VR", DYGR_LAB_LINES, true,
              DYGR_ALES_PER_LAB * dygr_lab_pins_per_ale(family), false};
    case DEV_COLUMN_KIND::IO:
      return {false, DYGR_IO_PADS_PER_TILE, DEV_ELEMENT_IO_LEIM, "IO_LEIM", "IO_LEIM_VR", DYGR_IO_PADS_PER_TILE,
              true, DYGR_IO_PADS_PER_TILE, true};
    case DEV_COLUMN_KIND::DSP:
    case DEV_COLUMN_KIND::RAM: break;
  }
  // DSP and RAM, and any value the switch does not return for, get the shared block-port layout.
  return {false, DYGR_BLOCK_PORTS, DEV_ELEMENT_LAB_LEIM, "LEIM", "LEIM_VR", DYGR_BLOCK_PORTS, false, DYGR_BLOCK_PORTS,
          false};
}

// A LAB's sub-locations, the pads of an I/O tile, one DSP or RAM block.
std::vector<DYGR_TILE_BLOCK> tile_blocks(DEV_COLUMN_KIND kind, const std::vector<DYGR_LAB_SUBLOCATION>& lab_layout) {
  std::vector<DYGR_TILE_BLOCK> blocks;
  switch (kind) {
    case DEV_COLUMN_KIND::LAB:
    case DEV_COLUMN_KIND::MLAB: {
      const DEV_ELEMENT_ENUM cell = kind == DEV_COLUMN_KIND::MLAB ? DEV_ELEMENT_MLAB_CELL : DEV_ELEMENT_LAB_CELL;
      for (const DYGR_LAB_SUBLOCATION& sub : lab_layout)
        blocks.push_back({sub.z, sub.type == DYGR_LAB_SLOT_LUT ? cell : DEV_ELEMENT_LAB_REG, sub.z});
      break;
    }
    case DEV_COLUMN_KIND::IO:
      // Pads carry no sub-location (-1), so get_site attaches no layout entry.
      for (int z = 0; z < DYGR_IO_PADS_PER_TILE; ++z) blocks.push_back({z, DEV_ELEMENT_IO_PAD, -1});
      break;
    case DEV_COLUMN_KIND::DSP: blocks.push_back({0, DEV_ELEMENT_DSP, -1}); break;
    case DEV_COLUMN_KIND::RAM: blocks.push_back({0, DEV_ELEMENT_RAM, -1}); break;
  }
  return blocks;
}

// In the order of the enum.
constexpr DEV_COLUMN_KIND COLUMN_KINDS[] = {DEV_COLUMN_KIND::LAB, DEV_COLUMN_KIND::MLAB, DEV_COLUMN_KIND::IO,
                                            DEV_COLUMN_KIND::DSP, DEV_COLUMN_KIND::RAM};

struct STEP {
  int dx, dy;
};
// Indexed by DYGR_DIRECTION: east +x, west -x, north +y, south -y.
constexpr STEP STEPS[DYGR_WIRE_DIRECTIONS] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
// Wire names by direction, short and long: "E1", "E4", ...
constexpr const char* WIRE_NAMES[DYGR_WIRE_DIRECTIONS][2] = {{"E1", "E4"}, {"W1", "W4"}, {"N1", "N4"}, {"S1", "S4"}};

bool horizontal(int direction) { return direction == DYGR_EAST || direction == DYGR_WEST; }

}  // namespace

VIMO::FLAVOUR dygr_run_flavour(DYGR_RUN_PART part) {
  // Line-type runs get the bypass-only flavour; all others none.
  const bool line = part == DYGR_RUN_PART::CLOCK_LINES || part == DYGR_RUN_PART::LINES ||
                    part == DYGR_RUN_PART::DIRECT_LINES || part == DYGR_RUN_PART::WRITE_BACK_LINE;
  return {line};
}

void DYGR_ELEMENT_RUNS::add(const DYGR_ELEMENT_RUN& run) {
  // Empty runs are dropped, so run_of never stops on a run of zero elements.
  if (run.count == 0) return;
  MSG_ASSERT(m_size < MAX_RUNS, "DEV");
  m_runs[m_size++] = run;
}

int DYGR_ELEMENT_RUNS::get_num_elements() const {
  int n = 0;
  for (const DYGR_ELEMENT_RUN& run : *this) n += run.count;
  return n;
}

DYGR_TILE_PLAN::DYGR_TILE_PLAN(const DEV_DEVICE_DESCRIPTION& description)
    : m_d(description),
      m_vimo(dev_find_family(description.family)->has_vimo),
      m_split(dygr_track_split(description.tracks)),
      m_half_sector_regions(CLK::BLOCK_DB(description).get_num_half_sector_regions()),
      m_lab_layout(dygr_lab_layout(description.family)) {
  // Filled in COLUMN_KINDS order so get_blocks can index by the column kind's value.
  for (DEV_COLUMN_KIND kind : COLUMN_KINDS) m_blocks.push_back(tile_blocks(kind, m_lab_layout));
}

const std::vector<DYGR_TILE_BLOCK>& DYGR_TILE_PLAN::get_blocks(int x) const { return m_blocks[size_t(m_d.columns[x])]; }

bool DYGR_TILE_PLAN::has_wires(int x, int y, int direction) const {
  const int nx = x + STEPS[direction].dx, ny = y + STEPS[direction].dy;
  // Wires exist toward a direction only if the neighbouring tile is in the grid, so a corner tile
  // has two directions.
  return nx >= 0 && nx < m_d.nx() && ny >= 0 && ny < m_d.ny;
}

int DYGR_TILE_PLAN::get_wire_directions(int x, int y) const {
  int directions = 0;
  for (int direction = 0; direction < DYGR_WIRE_DIRECTIONS; ++direction) directions += has_wires(x, y, direction);
  return directions;
}

std::pair<int, int> DYGR_TILE_PLAN::get_wire_end(int x, int y, int direction, int span) const {
  // Walks at most span steps and stops at the grid edge: with nx = 10, a length-4 east wire from x
  // = 8 ends at x = 9.
  for (int s = 0; s < span && has_wires(x, y, direction); ++s) x += STEPS[direction].dx, y += STEPS[direction].dy;
  return {x, y};
}

DYGR_ELEMENT_RUNS DYGR_TILE_PLAN::get_runs(int x, int y) const {
  using enum DYGR_RUN_PART;
  const TILE_CONTENTS c = tile_contents(m_d.columns[x], m_d.family);
  DYGR_ELEMENT_RUNS runs;
  // Every tile starts with one clock tap; LAB tiles add two clock lines after it.
  runs.add({CLOCK_TAP, DEV_ELEMENT_CLOCK, 1, "CLK"});
  if (c.lab) runs.add({CLOCK_LINES, DEV_ELEMENT_LAB_LEIM, 2, "CLK"});
  runs.add({OUTPUTS, DEV_ELEMENT_OUTPUT, c.outputs, "OUT"});
  runs.add({c.direct ? DIRECT_LINES : LINES, c.line_kind, c.lines, c.line_name});
  if (c.line_registers && m_vimo) runs.add({LINE_REGISTERS, DEV_ELEMENT_LEIM_VR, c.lines, c.line_register_name});
  runs.add({PINS, DEV_ELEMENT_TLP, c.pins, "TLP"});
  if (c.lab && m_vimo) {
    runs.add({WRITE_BACK_REGISTER, DEV_ELEMENT_LEIM_WB, 1, "LEIM_WB"});
    runs.add({WRITE_BACK_LINE, DEV_ELEMENT_WB, 1, "WB"});
  }
  // Per direction, short wires then long wires; a direction leaving the grid adds nothing.
  for (int direction = 0; direction < DYGR_WIRE_DIRECTIONS; ++direction) {
    if (!has_wires(x, y, direction)) continue;
    const bool h = horizontal(direction);
    runs.add({WIRES, h ? DEV_ELEMENT_WIRE_H1 : DEV_ELEMENT_WIRE_V1, m_split.length1, WIRE_NAMES[direction][0],
              direction});
    runs.add({WIRES, h ? DEV_ELEMENT_WIRE_H4 : DEV_ELEMENT_WIRE_V4, m_split.length4, WIRE_NAMES[direction][1],
              direction});
  }
  if (!m_vimo) return runs;
  // On Vimo families the wire registers follow all the wires, per_direction() of them for each
  // direction that has wires, in the same direction order.
  for (int direction = 0; direction < DYGR_WIRE_DIRECTIONS; ++direction) {
    if (!has_wires(x, y, direction)) continue;
    const bool h = horizontal(direction);
    runs.add({WIRE_REGISTERS, h ? DEV_ELEMENT_H_VR : DEV_ELEMENT_V_VR, m_split.per_direction(), h ? "H_VR" : "V_VR",
              direction});
  }
  return runs;
}

DYGR_ELEMENT_RUNS DYGR_TILE_PLAN::get_clock_network_runs() const {
  DYGR_ELEMENT_RUNS runs;
  runs.add({DYGR_RUN_PART::GLOBAL_CLOCKS, DEV_ELEMENT_GLOBAL_CLOCK, DYGR_GLOBAL_CLOCKS, "GCLK"});
  // Six row clocks per half-sector region follow the eight global clocks.
  runs.add({DYGR_RUN_PART::ROW_CLOCKS, DEV_ELEMENT_ROW_CLOCK, m_half_sector_regions * DYGR_ROW_CLOCKS_PER_REGION,
            "RCLK"});
  return runs;
}

DYGR_GID_PLAN::DYGR_GID_PLAN(const DEV_DEVICE_DESCRIPTION& description) : m_plan(description) {
  const int nx = description.nx(), ny = description.ny;
  m_column_first_block.assign(1, 0);
  // Column x adds one set of its blocks per row, so m_column_first_block[x] is the first
  // place-block gid of column x.
  for (int x = 0; x < nx; ++x)
    m_column_first_block.push_back(m_column_first_block.back() + m_plan.get_blocks(x).size() * ny);
  m_tile_first_element.reserve(size_t(nx) * ny + 1);
  m_tile_first_element.push_back(0);
  // Tile (x, y) is entry x * ny + y, matching DYGR_ROUTE_INFO's tile order; the extra last entry
  // holds the total of all tiles.
  for (int x = 0; x < nx; ++x)
    for (int y = 0; y < ny; ++y)
      m_tile_first_element.push_back(m_tile_first_element.back() + m_plan.get_runs(x, y).get_num_elements());
  m_num_route_elements = m_tile_first_element.back() + m_plan.get_clock_network_runs().get_num_elements();
}

namespace {

// The run holding element `offset` of `runs`; null past their end.
const DYGR_ELEMENT_RUN* run_of(const DYGR_ELEMENT_RUNS& runs, size_t offset) {
  for (const DYGR_ELEMENT_RUN& run : runs) {
    // With runs of 1, 2 and 8 elements, offset 5 skips the first two runs and lands at element 2
    // of the third.
    if (offset < size_t(run.count)) return &run;
    offset -= run.count;
  }
  return nullptr;
}

// The entry of `firsts` (ascending, from 0) whose range holds `index`.
size_t range_of(const std::vector<size_t>& firsts, size_t index) {
  // Equal firsts mark empty ranges and upper_bound skips past them: with firsts {0, 3, 3, 7},
  // index 3 gives entry 2, not the empty entry 1.
  return size_t(std::upper_bound(firsts.begin(), firsts.end(), index) - firsts.begin()) - 1;
}

DYGR_GID_SITE route_site(const DYGR_ELEMENT_RUN* run) {
  DYGR_GID_SITE site;
  if (!run) return site;
  site.kind = run->kind;
  // register_slot is decided from the kind together with the run part's flavour.
  site.register_slot = VIMO::is_register_element(run->kind, dygr_run_flavour(run->part));
  return site;
}

}  // namespace

DYGR_GID_SITE DYGR_GID_PLAN::get_site(unsigned gid) const {
  const int ny = m_plan.get_description().ny;
  // Non-negative gids are place blocks; routing gids are negative as ints.
  if (static_cast<int>(gid) >= 0) {
    if (gid >= get_num_place_blocks()) return {};
    const size_t x = range_of(m_column_first_block, gid);
    const std::vector<DYGR_TILE_BLOCK>& blocks = m_plan.get_blocks(int(x));
    const size_t offset = gid - m_column_first_block[x];
    // Within a column the blocks of one tile are consecutive: with 4 blocks per tile, offset 9 is
    // block 1 of row y = 2.
    const DYGR_TILE_BLOCK& block = blocks[offset % blocks.size()];
    DYGR_GID_SITE site{block.kind, int(x), int(offset / blocks.size())};
    // Only LAB sub-locations carry a layout entry; its is_vimo decides whether the site is a
    // register slot.
    if (block.sublocation >= 0) {
      site.lab_sublocation = &m_plan.get_lab_layout()[size_t(block.sublocation)];
      site.register_slot = site.lab_sublocation->is_vimo;
    }
    return site;
  }
  const size_t index = DYGR_ROUTE_INFO::index_of(gid);
  if (index >= m_num_route_elements) return {};
  // Indices past the last tile fall into the clock network runs.
  if (index >= m_tile_first_element.back())
    return route_site(run_of(m_plan.get_clock_network_runs(), index - m_tile_first_element.back()));
  const size_t tile = range_of(m_tile_first_element, index);
  // tile / ny and tile % ny undo the x-major order.
  return route_site(run_of(m_plan.get_runs(int(tile / ny), int(tile % ny)), index - m_tile_first_element[tile]));
}

unsigned DYGR_GID_PLAN::get_lab_slot_gid(int x, int y, int slot) const {
  const DEV_DEVICE_DESCRIPTION& d = m_plan.get_description();
  if (x < 0 || x >= d.nx() || y < 0 || y >= d.ny || slot < 0 || slot >= DYGR_SLOTS_PER_LAB)
    return DEV_ILLEGAL_GLOBAL_ID;
  const std::vector<DYGR_TILE_BLOCK>& blocks = m_plan.get_blocks(x);
  // A LAB tile's blocks are its sub-locations in z order, the ALE slots first.
  if (size_t(slot) >= blocks.size() || blocks[size_t(slot)].sublocation < 0) return DEV_ILLEGAL_GLOBAL_ID;
  // Inverse of the place-block branch of get_site: column start, then y whole tiles, then the
  // slot.
  return unsigned(m_column_first_block[size_t(x)] + size_t(y) * blocks.size() + size_t(slot));
}
