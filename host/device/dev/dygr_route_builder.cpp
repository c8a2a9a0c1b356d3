// Builds the routing graph in two passes: every element (tile by tile, then
// the clock network, as the tile plan lists them), then every element's
// fanouts in element order.
#include <fmt/format.h>

#include <algorithm>
#include <numeric>

#include "dev/clk_block_db.h"
#include "dev/dev_description.h"
#include "dev/dygr_route_info.h"
#include "dev/dygr_route_layout.h"
#include "dev/dygr_tile_plan.h"

namespace {

// Switches per outgoing direction at a wire's end, input lines a wire end
// feeds, and wires an output drives per direction.
constexpr int SWITCHES_PER_DIRECTION = 3;
constexpr int LINES_PER_WIRE = 4;
constexpr int WIRES_PER_OUTPUT = 4;

int opposite(int direction) { return direction ^ 1; }

// Wires an output drives in each direction of its tile.
int output_wires_per_direction(int outputs, int tracks_per_direction) {
  return std::min(tracks_per_direction, outputs <= DYGR_IO_PADS_PER_TILE ? tracks_per_direction : WIRES_PER_OUTPUT);
}

// Explicit fanouts of each element of a run of tile (x, y): the clock tap's
// edge to a clock line, a direct line's pin, a line register's line,
// LEIM_WB's WB, a wire register's wire, a wire end's switches and lines (at
// most: fewer at the grid's edge), an output's wires.
int run_fanouts(const DYGR_ELEMENT_RUN& run, const DYGR_TILE_PLAN& plan, int x, int y) {
  switch (run.part) {
    case DYGR_RUN_PART::CLOCK_LINES:
    case DYGR_RUN_PART::DIRECT_LINES:
    case DYGR_RUN_PART::LINE_REGISTERS:
    case DYGR_RUN_PART::WRITE_BACK_REGISTER:
    case DYGR_RUN_PART::WIRE_REGISTERS: return 1;
    case DYGR_RUN_PART::WIRES: return (DYGR_WIRE_DIRECTIONS - 1) * SWITCHES_PER_DIRECTION + LINES_PER_WIRE;
    case DYGR_RUN_PART::OUTPUTS:
      return plan.get_wire_directions(x, y) *
             output_wires_per_direction(run.count, plan.get_track_split().per_direction());
    default: return 0;
  }
}

DYGR_ROUTE_GRAPH_SIZE graph_size(const DYGR_TILE_PLAN& plan) {
  const DEV_DEVICE_DESCRIPTION& d = plan.get_description();
  DYGR_ROUTE_GRAPH_SIZE size;
  for (int x = 0; x < d.nx(); ++x)
    for (int y = 0; y < d.ny; ++y)
      for (const DYGR_ELEMENT_RUN& run : plan.get_runs(x, y)) {
        size.elements += run.count;
        size.fanouts += size_t(run.count) * run_fanouts(run, plan, x, y);
      }
  // The clock network: global clocks feed every row clock, and each row clock
  // the clock taps of its region; the regions split the grid.
  const size_t tiles = size_t(d.nx()) * d.ny;
  size_t row_clocks = 0;
  for (const DYGR_ELEMENT_RUN& run : plan.get_clock_network_runs()) {
    size.elements += run.count;
    if (run.part == DYGR_RUN_PART::ROW_CLOCKS) row_clocks = run.count;
  }
  size.fanouts += DYGR_GLOBAL_CLOCKS * row_clocks + DYGR_ROW_CLOCKS_PER_REGION * tiles;
  size.bytes = DYGR_ROUTE_INFO::bytes_for(size.elements, size.fanouts, tiles);
  return size;
}

class BUILDER {
 public:
  BUILDER(DYGR_ROUTE_INFO& info, const DEV_DEVICE_DESCRIPTION& d, const CLK::BLOCK_DB& clocks)
      : m_info(info),
        m_plan(d),
        m_clocks(clocks),
        m_nx(d.nx()),
        m_ny(d.ny),
        m_split(m_plan.get_track_split()),
        m_tiles(size_t(m_nx) * m_ny) {}

  void build() {
    m_info.set_grid(m_nx, m_ny);
    const DYGR_ROUTE_GRAPH_SIZE size = graph_size(m_plan);
    m_info.reserve(size.elements, size.fanouts);
    for (int x = 0; x < m_nx; ++x)
      for (int y = 0; y < m_ny; ++y) build_tile(x, y);
    build_clock_network();
    m_info.set_tiles(m_tiles);
    const size_t n = m_info.get_num_elements();
    for (size_t i = 0; i < n; ++i) add_fanouts(DYGR_ROUTE_INFO::gid_of_index(i));
  }

 private:
  DYGR_ROUTE_TILE& tile(int x, int y) { return m_tiles[size_t(x) * m_ny + y]; }
  static int index(unsigned gid) { return static_cast<int>(DYGR_ROUTE_INFO::index_of(gid)); }
  static unsigned gid(int index) { return DYGR_ROUTE_INFO::gid_of_index(size_t(index)); }
  bool has_wires(int x, int y, int direction) const { return m_plan.has_wires(x, y, direction); }

  // The tile's runs in plan order, each recorded in the tile's roles.
  void build_tile(int x, int y) {
    const DYGR_ELEMENT_RUNS runs = m_plan.get_runs(x, y);
    m_info.reserve_tile(x, y, runs.get_num_elements());
    DYGR_ROUTE_TILE& t = tile(x, y);
    for (const DYGR_ELEMENT_RUN& run : runs) {
      record(t, run, static_cast<int>(m_info.get_num_elements()));
      for (int i = 0; i < run.count; ++i) add_element(t, run, x, y, i);
    }
  }

  static void record(DYGR_ROUTE_TILE& t, const DYGR_ELEMENT_RUN& run, int first) {
    switch (run.part) {
      case DYGR_RUN_PART::CLOCK_TAP: t.clock_tap = first; break;
      case DYGR_RUN_PART::CLOCK_LINES: t.first_clock_line = first; break;
      case DYGR_RUN_PART::OUTPUTS: t.first_output = first, t.num_outputs = run.count; break;
      case DYGR_RUN_PART::LINES:
      case DYGR_RUN_PART::DIRECT_LINES: t.first_line = first, t.num_lines = run.count; break;
      case DYGR_RUN_PART::LINE_REGISTERS: t.first_line_register = first; break;
      case DYGR_RUN_PART::PINS: t.first_pin = first, t.num_pins = run.count; break;
      case DYGR_RUN_PART::WIRES:
        if (t.first_wire < 0) t.first_wire = first;
        t.num_wires += run.count;
        break;
      case DYGR_RUN_PART::WIRE_REGISTERS:
        if (t.first_wire_register < 0) t.first_wire_register = first;
        break;
      default: break;
    }
  }

  // Element i of a run of tile (x, y): numbered after the run's name, the
  // clock lines by letter, a wire register after its wire.
  void add_element(const DYGR_ROUTE_TILE& t, const DYGR_ELEMENT_RUN& run, int x, int y, int i) {
    const VIMO::FLAVOUR flavour = dygr_run_flavour(run.part);
    switch (run.part) {
      case DYGR_RUN_PART::CLOCK_TAP:
      case DYGR_RUN_PART::WRITE_BACK_REGISTER:
      case DYGR_RUN_PART::WRITE_BACK_LINE: m_info.add_element(run.kind, x, y, run.name, flavour); return;
      case DYGR_RUN_PART::CLOCK_LINES:
        m_info.add_element(run.kind, x, y, fmt::format("{}{}", run.name, char('A' + i)), flavour);
        return;
      case DYGR_RUN_PART::WIRES: {
        // Long wires stop at the edge of the grid, so every channel keeps its tracks.
        const bool long_wire = run.kind == DEV_ELEMENT_WIRE_H4 || run.kind == DEV_ELEMENT_WIRE_V4;
        const auto [x2, y2] = m_plan.get_wire_end(x, y, run.direction, long_wire ? DYGR_LONG_WIRE_SPAN : 1);
        m_info.add_wire(run.kind, x, y, x2, y2, fmt::format("{}_{}", run.name, i));
        return;
      }
      case DYGR_RUN_PART::WIRE_REGISTERS: {
        const int w = static_cast<int>(m_info.get_num_elements()) - t.first_wire_register;
        m_info.add_element(run.kind, x, y,
                           fmt::format("{}_{}", run.name, m_info.get_route_element(gid(t.first_wire + w))->get_name()));
        return;
      }
      default: {
        const unsigned added = m_info.add_element(run.kind, x, y, fmt::format("{}{}", run.name, i), flavour);
        // Outputs and crossbar lines reach every pin of their tile.
        if (run.part == DYGR_RUN_PART::OUTPUTS || run.part == DYGR_RUN_PART::LINES) m_info.set_pin_crossbar(added);
      }
    }
  }

  // Global clocks sit at (0, 0); the row clocks of a region at its lower left corner.
  void build_clock_network() {
    for (const DYGR_ELEMENT_RUN& run : m_plan.get_clock_network_runs()) {
      if (run.part == DYGR_RUN_PART::GLOBAL_CLOCKS) {
        m_first_global = add_group(run, 0, 0, run.count);
        m_info.set_first_global_clock(gid(m_first_global));
        continue;
      }
      m_first_row = static_cast<int>(m_info.get_num_elements());
      for (int region = 0; region < m_clocks.get_num_half_sector_regions(); ++region) {
        const CLK::REGION box = m_clocks.get_half_sector_region(region);
        add_group(run, box.xl, box.yl, DYGR_ROW_CLOCKS_PER_REGION);
      }
      m_row_end = static_cast<int>(m_info.get_num_elements());
    }
  }

  // `count` elements of `run` at (x, y), numbered from 0; returns the first index.
  int add_group(const DYGR_ELEMENT_RUN& run, int x, int y, int count) {
    const int first = static_cast<int>(m_info.get_num_elements());
    for (int i = 0; i < count; ++i) m_info.add_element(run.kind, x, y, fmt::format("{}{}", run.name, i));
    return first;
  }

  // The direction a tile's wire w runs in, and its track within that direction.
  std::pair<int, int> wire_direction(int x, int y, int w) const {
    for (int direction = 0; direction < DYGR_WIRE_DIRECTIONS; ++direction) {
      if (!has_wires(x, y, direction)) continue;
      if (w < m_split.per_direction()) return {direction, w};
      w -= m_split.per_direction();
    }
    return {-1, -1};
  }

  // The element a route enters wire (direction, track) of tile (x, y) by:
  // its register on Vimo families, else the wire.
  int wire_entry(int x, int y, int direction, int track) {
    int w = track;
    for (int d = 0; d < direction; ++d) w += has_wires(x, y, d) ? m_split.per_direction() : 0;
    const DYGR_ROUTE_TILE& t = tile(x, y);
    return (m_plan.has_vimo() ? t.first_wire_register : t.first_wire) + w;
  }

  // The element a route enters input line `line` of a tile by.
  int line_entry(const DYGR_ROUTE_TILE& t, int line) const {
    return (t.first_line_register >= 0 ? t.first_line_register : t.first_line) + line;
  }

  void add(unsigned from, int to, std::vector<int>& done) {
    if (std::find(done.begin(), done.end(), to) != done.end()) return;
    done.push_back(to);
    m_info.add_fanout(from, gid(to));
  }

  // A wire's end: switches onto the wires leaving its end tile straight on
  // and to both sides, and a few of that tile's input lines.
  void add_wire_end(unsigned from, const DYGR_ROUTE_ELEMENT& wire, int direction, int track) {
    const int x = wire.get_end_x(), y = wire.get_end_y();
    const int m = m_split.per_direction();
    std::vector<int> done;
    for (int out = 0; out < DYGR_WIRE_DIRECTIONS; ++out) {
      if (out == opposite(direction) || !has_wires(x, y, out)) continue;
      const int step = std::max(1, m / SWITCHES_PER_DIRECTION);
      const int turn = out == direction ? 0 : (out + 1) * m / 5 + 1;
      for (int k = 0; k < SWITCHES_PER_DIRECTION; ++k)
        add(from, wire_entry(x, y, out, (track + turn + k * step) % m), done);
    }
    const DYGR_ROUTE_TILE& t = tile(x, y);
    const int lines = t.num_lines;
    const int stride = line_stride(lines);
    for (int c = 0; c < std::min(LINES_PER_WIRE, lines); ++c)
      add(from, line_entry(t, (track * 5 + direction * 7 + c * stride) % lines), done);
  }

  // The spacing of the lines one wire end feeds: about a quarter of the
  // lines, prime to their number. A quarter exactly (13 of a LAB's 52) split
  // the lines into groups of four that every wire fed whole, so a LAB with
  // most of its lines in use needed its signals to arrive on wires of every
  // group; prime to the count, the lines of different wires overlap in a
  // chain over all lines and a signal may take any free line a few wires on.
  static int line_stride(int lines) {
    int stride = std::max(1, lines / LINES_PER_WIRE);
    while (stride > 1 && std::gcd(stride, lines) != 1) --stride;
    return stride;
  }

  void add_output(unsigned from, const DYGR_ROUTE_ELEMENT& output, int n) {
    const int x = output.get_x(), y = output.get_y();
    const int m = m_split.per_direction();
    const int outputs = tile(x, y).num_outputs;
    const int per_direction = output_wires_per_direction(outputs, m);
    // The outputs' first wires spread evenly over the tracks.
    const int first = n * m / outputs;
    std::vector<int> done;
    for (int direction = 0; direction < DYGR_WIRE_DIRECTIONS; ++direction) {
      if (!has_wires(x, y, direction)) continue;
      for (int k = 0; k < per_direction; ++k)
        add(from, wire_entry(x, y, direction, (first + direction + k * (m / per_direction)) % m), done);
    }
  }

  void add_fanouts(unsigned from) {
    const DYGR_ROUTE_ELEMENT& e = *m_info.get_route_element(from);
    const int i = index(from);
    const int x = e.get_x(), y = e.get_y();
    const DYGR_ROUTE_TILE& t = tile(x, y);
    std::vector<int> done;
    switch (e.get_element_enum()) {
      case DEV_ELEMENT_OUTPUT: add_output(from, e, i - t.first_output); break;
      case DEV_ELEMENT_WIRE_H1:
      case DEV_ELEMENT_WIRE_H4:
      case DEV_ELEMENT_WIRE_V1:
      case DEV_ELEMENT_WIRE_V4: {
        const auto [direction, track] = wire_direction(x, y, i - t.first_wire);
        add_wire_end(from, e, direction, track);
        break;
      }
      case DEV_ELEMENT_H_VR:
      case DEV_ELEMENT_V_VR: add(from, t.first_wire + (i - t.first_wire_register), done); break;
      case DEV_ELEMENT_LEIM_VR: add(from, t.first_line + (i - t.first_line_register), done); break;
      case DEV_ELEMENT_IO_LEIM: add(from, t.first_pin + (i - t.first_line), done); break;
      case DEV_ELEMENT_CLOCK:
        if (t.first_clock_line >= 0) {
          add(from, t.first_clock_line, done);
          add(from, t.first_clock_line + 1, done);
        }
        break;
      case DEV_ELEMENT_LEIM_WB: add(from, i + 1, done); break;
      case DEV_ELEMENT_GLOBAL_CLOCK:
        for (int row = m_first_row; row < m_row_end; ++row) add(from, row, done);
        break;
      case DEV_ELEMENT_ROW_CLOCK: {
        const int region = (i - m_first_row) / DYGR_ROW_CLOCKS_PER_REGION;
        const CLK::REGION box = m_clocks.get_half_sector_region(region);
        for (int cx = box.xl; cx <= box.xh; ++cx)
          for (int cy = box.yl; cy <= box.yh; ++cy) add(from, tile(cx, cy).clock_tap, done);
        break;
      }
      default: break;
    }
  }

  DYGR_ROUTE_INFO& m_info;
  const DYGR_TILE_PLAN m_plan;
  const CLK::BLOCK_DB& m_clocks;
  const int m_nx, m_ny;
  const DYGR_TRACK_SPLIT m_split;
  std::vector<DYGR_ROUTE_TILE> m_tiles;
  int m_first_global = -1, m_first_row = -1, m_row_end = -1;
};

}  // namespace

DYGR_ROUTE_GRAPH_SIZE dygr_route_graph_size(const DEV_DEVICE_DESCRIPTION& description) {
  return graph_size(DYGR_TILE_PLAN(description));
}

void dygr_build_route_elements(DYGR_ROUTE_INFO& route_info, const DEV_DEVICE_DESCRIPTION& description,
                               const CLK::BLOCK_DB& clock_block_db) {
  BUILDER(route_info, description, clock_block_db).build();
}
