// Builds the routing graph in two passes: every element (tile by tile, then
// the clock network), then every element's fanouts in element order.
#include <fmt/format.h>

#include <algorithm>
#include <numeric>

#include "dev/clk_block_db.h"
#include "dev/dev_description.h"
#include "dev/dygr_lab_layout.h"
#include "dev/dygr_route_info.h"
#include "dev/dygr_route_layout.h"

namespace {

constexpr VIMO::FLAVOUR BYPASS_ONLY{true};
constexpr const char* DIRECTION_NAMES = "EWNS";
// Switches per outgoing direction at a wire's end, input lines a wire end
// feeds, and wires an output drives per direction.
constexpr int SWITCHES_PER_DIRECTION = 3;
constexpr int LINES_PER_WIRE = 4;
constexpr int WIRES_PER_OUTPUT = 4;

bool horizontal(int direction) { return direction == DYGR_EAST || direction == DYGR_WEST; }

int opposite(int direction) { return direction ^ 1; }

struct STEP {
  int dx, dy;
};
constexpr STEP STEPS[DYGR_WIRE_DIRECTIONS] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};

// What a tile of a column kind holds besides its clock tap and wires, in
// the order the builder makes it: on LAB tiles the clock lines CLKA and CLKB,
// then the outputs, the input lines (behind their Vimo registers on the
// families that have them when `line_registers`), the pins and, on LAB tiles
// of those families, the write-back pair LEIM_WB and WB. The size estimate
// counts from the same plan.
struct TILE_PLAN {
  bool lab;
  int outputs;
  DEV_ELEMENT_ENUM line_kind;
  const char* line_name;
  int lines;
  bool line_registers;
  int pins;
  bool direct;  // each line feeds its own pin, not the tile's crossbar
};

TILE_PLAN tile_plan(DEV_COLUMN_KIND kind, DEV_FAMILY_ENUM family) {
  switch (kind) {
    case DEV_COLUMN_KIND::LAB:
    case DEV_COLUMN_KIND::MLAB:
      return {true, dygr_lab_num_outputs(), DEV_ELEMENT_LAB_LEIM, "LEIM", DYGR_LAB_LINES, true,
              DYGR_ALES_PER_LAB * dygr_lab_pins_per_ale(family), false};
    case DEV_COLUMN_KIND::IO:
      return {false, DYGR_IO_PADS_PER_TILE, DEV_ELEMENT_IO_LEIM, "IO_LEIM", DYGR_IO_PADS_PER_TILE, true,
              DYGR_IO_PADS_PER_TILE, true};
    case DEV_COLUMN_KIND::DSP:
    case DEV_COLUMN_KIND::RAM: break;
  }
  return {false, DYGR_BLOCK_PORTS, DEV_ELEMENT_LAB_LEIM, "LEIM", DYGR_BLOCK_PORTS, false, DYGR_BLOCK_PORTS, false};
}

// Elements of a tile besides its wires and their registers.
int tile_elements(const TILE_PLAN& plan, bool vimo) {
  const int clock_lines = plan.lab ? 2 : 0, write_back = plan.lab && vimo ? 2 : 0;
  return 1 + clock_lines + plan.outputs + plan.lines * (plan.line_registers && vimo ? 2 : 1) + plan.pins + write_back;
}

// Explicit fanouts of those elements, besides the outputs' wires: the clock
// tap's clock lines, a direct line's pin, a line register's line, LEIM_WB's WB.
int tile_fanouts(const TILE_PLAN& plan, bool vimo) {
  const int clock_lines = plan.lab ? 2 : 0, write_back = plan.lab && vimo ? 1 : 0;
  return clock_lines + (plan.direct ? plan.lines : 0) + (plan.line_registers && vimo ? plan.lines : 0) + write_back;
}

// Wires an output drives in each direction of its tile.
int output_wires_per_direction(int outputs, int tracks_per_direction) {
  return std::min(tracks_per_direction, outputs <= DYGR_IO_PADS_PER_TILE ? tracks_per_direction : WIRES_PER_OUTPUT);
}

// The directions a tile at (x, y) of an nx x ny grid has wires in.
int wire_directions(int x, int y, int nx, int ny) {
  return (x + 1 < nx) + (x > 0) + (y + 1 < ny) + (y > 0);
}

class BUILDER {
 public:
  BUILDER(DYGR_ROUTE_INFO& info, const DEV_DEVICE_DESCRIPTION& d, const CLK::BLOCK_DB& clocks)
      : m_info(info),
        m_d(d),
        m_clocks(clocks),
        m_vimo(dev_find_family(d.family)->has_vimo),
        m_split(dygr_track_split(d.tracks)),
        m_tiles(size_t(d.nx()) * d.ny) {}

  void build() {
    m_info.set_grid(m_d.nx(), m_d.ny);
    const DYGR_ROUTE_GRAPH_SIZE size = dygr_route_graph_size(m_d);
    m_info.reserve(size.elements, size.fanouts);
    for (int x = 0; x < m_d.nx(); ++x)
      for (int y = 0; y < m_d.ny; ++y) build_tile(x, y);
    build_clock_network();
    m_info.set_tiles(m_tiles);
    const size_t n = m_info.get_num_elements();
    for (size_t i = 0; i < n; ++i) add_fanouts(DYGR_ROUTE_INFO::gid_of_index(i));
  }

 private:
  DYGR_ROUTE_TILE& tile(int x, int y) { return m_tiles[size_t(x) * m_d.ny + y]; }
  static int index(unsigned gid) { return static_cast<int>(DYGR_ROUTE_INFO::index_of(gid)); }
  static unsigned gid(int index) { return DYGR_ROUTE_INFO::gid_of_index(size_t(index)); }

  int add_group(DEV_ELEMENT_ENUM kind, int x, int y, const char* prefix, int count,
                VIMO::FLAVOUR flavour = {}) {
    int first = -1;
    for (int i = 0; i < count; ++i) {
      const int e = index(m_info.add_element(kind, x, y, fmt::format("{}{}", prefix, i), flavour));
      if (i == 0) first = e;
    }
    return first;
  }

  // Input lines (behind their registers on Vimo families when `registers`)
  // and pins; the lines reach the pins through the crossbar unless `direct`.
  void add_inputs(int x, int y, DEV_ELEMENT_ENUM line_kind, const char* line, int lines,
                  bool registers, int pins, bool direct) {
    DYGR_ROUTE_TILE& t = tile(x, y);
    t.first_line = add_group(line_kind, x, y, line, lines, BYPASS_ONLY);
    t.num_lines = lines;
    if (!direct)
      for (int i = 0; i < lines; ++i) m_info.set_pin_crossbar(gid(t.first_line + i));
    if (registers && m_vimo)
      t.first_line_register = add_group(DEV_ELEMENT_LEIM_VR, x, y, fmt::format("{}_VR", line).c_str(), lines);
    t.first_pin = add_group(DEV_ELEMENT_TLP, x, y, "TLP", pins);
    t.num_pins = pins;
  }

  void add_outputs(int x, int y, int count) {
    DYGR_ROUTE_TILE& t = tile(x, y);
    t.first_output = add_group(DEV_ELEMENT_OUTPUT, x, y, "OUT", count);
    t.num_outputs = count;
    for (int i = 0; i < count; ++i) m_info.set_pin_crossbar(gid(t.first_output + i));
  }

  void build_tile(int x, int y) {
    const TILE_PLAN plan = tile_plan(m_d.columns[x], m_d.family);
    const int wires = wire_directions(x, y, m_d.nx(), m_d.ny) * m_split.per_direction() * (m_vimo ? 2 : 1);
    m_info.reserve_tile(x, y, tile_elements(plan, m_vimo) + wires);
    DYGR_ROUTE_TILE& t = tile(x, y);
    t.clock_tap = index(m_info.add_element(DEV_ELEMENT_CLOCK, x, y, "CLK"));
    if (plan.lab) {
      t.first_clock_line = index(m_info.add_element(DEV_ELEMENT_LAB_LEIM, x, y, "CLKA", BYPASS_ONLY));
      m_info.add_element(DEV_ELEMENT_LAB_LEIM, x, y, "CLKB", BYPASS_ONLY);
    }
    add_outputs(x, y, plan.outputs);
    add_inputs(x, y, plan.line_kind, plan.line_name, plan.lines, plan.line_registers, plan.pins, plan.direct);
    if (plan.lab && m_vimo) {
      m_info.add_element(DEV_ELEMENT_LEIM_WB, x, y, "LEIM_WB");
      m_info.add_element(DEV_ELEMENT_WB, x, y, "WB", BYPASS_ONLY);
    }
    build_wires(x, y);
  }

  bool has_wires(int x, int y, int direction) const {
    const int nx = x + STEPS[direction].dx, ny = y + STEPS[direction].dy;
    return nx >= 0 && nx < m_d.nx() && ny >= 0 && ny < m_d.ny;
  }

  // Long wires stop at the edge of the grid, so every channel keeps its tracks.
  void build_wires(int x, int y) {
    DYGR_ROUTE_TILE& t = tile(x, y);
    std::vector<std::string> names;
    for (int direction = 0; direction < DYGR_WIRE_DIRECTIONS; ++direction) {
      if (!has_wires(x, y, direction)) continue;
      const STEP step = STEPS[direction];
      for (int track = 0; track < m_split.per_direction(); ++track) {
        const bool long_wire = track >= m_split.length1;
        const int span = long_wire ? DYGR_LONG_WIRE_SPAN : 1;
        int x2 = x, y2 = y;
        for (int s = 0; s < span && has_wires(x2, y2, direction); ++s) x2 += step.dx, y2 += step.dy;
        const DEV_ELEMENT_ENUM kind = horizontal(direction)
                                          ? (long_wire ? DEV_ELEMENT_WIRE_H4 : DEV_ELEMENT_WIRE_H1)
                                          : (long_wire ? DEV_ELEMENT_WIRE_V4 : DEV_ELEMENT_WIRE_V1);
        const std::string name = fmt::format("{}{}_{}", DIRECTION_NAMES[direction], long_wire ? 4 : 1,
                                             long_wire ? track - m_split.length1 : track);
        const int e = index(m_info.add_wire(kind, x, y, x2, y2, name));
        if (t.first_wire < 0) t.first_wire = e;
        ++t.num_wires;
        names.push_back(name);
      }
    }
    if (!m_vimo) return;
    for (int w = 0; w < t.num_wires; ++w) {
      const DEV_ELEMENT_ENUM wire = m_info.get_route_element(gid(t.first_wire + w))->get_element_enum();
      const bool h = wire == DEV_ELEMENT_WIRE_H1 || wire == DEV_ELEMENT_WIRE_H4;
      const int e = index(m_info.add_element(h ? DEV_ELEMENT_H_VR : DEV_ELEMENT_V_VR, x, y,
                                              fmt::format("{}_{}", h ? "H_VR" : "V_VR", names[w])));
      if (w == 0) t.first_wire_register = e;
    }
  }

  // Global clocks sit at (0, 0); the row clocks of a region at its lower left corner.
  void build_clock_network() {
    m_first_global = add_group(DEV_ELEMENT_GLOBAL_CLOCK, 0, 0, "GCLK", DYGR_GLOBAL_CLOCKS);
    m_info.set_first_global_clock(gid(m_first_global));
    m_first_row = static_cast<int>(m_info.get_num_elements());
    for (int region = 0; region < m_clocks.get_num_half_sector_regions(); ++region) {
      const CLK::REGION box = m_clocks.get_half_sector_region(region);
      add_group(DEV_ELEMENT_ROW_CLOCK, box.xl, box.yl, "RCLK", DYGR_ROW_CLOCKS_PER_REGION);
    }
    m_row_end = static_cast<int>(m_info.get_num_elements());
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
    return (m_vimo ? t.first_wire_register : t.first_wire) + w;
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
  const DEV_DEVICE_DESCRIPTION& m_d;
  const CLK::BLOCK_DB& m_clocks;
  bool m_vimo;
  DYGR_TRACK_SPLIT m_split;
  std::vector<DYGR_ROUTE_TILE> m_tiles;
  int m_first_global = -1, m_first_row = -1, m_row_end = -1;
};

}  // namespace

DYGR_ROUTE_GRAPH_SIZE dygr_route_graph_size(const DEV_DEVICE_DESCRIPTION& d) {
  const bool vimo = dev_find_family(d.family)->has_vimo;
  const int m = dygr_track_split(d.tracks).per_direction();
  const size_t tiles = size_t(d.nx()) * d.ny;
  // A wire's end: switches onto the three directions other than back, and
  // input lines of the tile it drives (at most this many: fewer at the edge).
  const int wire_fanouts = 3 * SWITCHES_PER_DIRECTION + LINES_PER_WIRE;
  DYGR_ROUTE_GRAPH_SIZE size;
  for (int x = 0; x < d.nx(); ++x) {
    const TILE_PLAN plan = tile_plan(d.columns[x], d.family);
    for (int y = 0; y < d.ny; ++y) {
      const size_t wires = size_t(wire_directions(x, y, d.nx(), d.ny)) * m;
      size.elements += tile_elements(plan, vimo) + wires * (vimo ? 2 : 1);
      size.fanouts += tile_fanouts(plan, vimo) + wires * (wire_fanouts + (vimo ? 1 : 0)) +
                      size_t(plan.outputs) * wire_directions(x, y, d.nx(), d.ny) *
                          output_wires_per_direction(plan.outputs, m);
    }
  }
  // The clock network: global clocks feed every row clock, and each row clock
  // the clock taps of its region; the regions split the grid.
  const size_t row_clocks = size_t(CLK::BLOCK_DB(d).get_num_half_sector_regions()) * DYGR_ROW_CLOCKS_PER_REGION;
  size.elements += DYGR_GLOBAL_CLOCKS + row_clocks;
  size.fanouts += DYGR_GLOBAL_CLOCKS * row_clocks + DYGR_ROW_CLOCKS_PER_REGION * tiles;
  size.bytes = DYGR_ROUTE_INFO::bytes_for(size.elements, size.fanouts, tiles);
  return size;
}

void dygr_build_route_elements(DYGR_ROUTE_INFO& route_info, const DEV_DEVICE_DESCRIPTION& description,
                               const CLK::BLOCK_DB& clock_block_db) {
  BUILDER(route_info, description, clock_block_db).build();
}
