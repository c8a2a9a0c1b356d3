// Routing elements of the die and the fanout edges between them. Element i
// (creation order) has gid -2 - i, so every routing gid is below -1. Elements
// are stored compactly (the graph of a large device holds millions) and
// their names are interned once per process; fanouts are explicit edges plus
// the implicit crossbar from a tile's input lines and outputs to its pins.
#pragma once

#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "dev/dev_element.h"
#include "dev/vimo_flavour.h"

constexpr int DYGR_GLOBAL_CLOCKS = 8;
constexpr int DYGR_ROW_CLOCKS_PER_REGION = 6;

class DYGR_ROUTE_ELEMENT {
 public:
  DYGR_ROUTE_ELEMENT(unsigned gid, int x, int y, int x2, int y2, int z, int index,
                     DEV_ELEMENT_ENUM kind, uint16_t name, VIMO::FLAVOUR flavour);
  unsigned get_gid() const { return m_gid; }
  // The element's tile; a wire's tile is where it starts.
  int get_x() const { return m_x; }
  int get_y() const { return m_y; }
  // Where a wire ends (the tile it drives); the element's own tile otherwise.
  int get_end_x() const { return m_x2; }
  int get_end_y() const { return m_y2; }
  // Length in wire units: tiles a wire spans, 0 for other elements.
  int get_span() const;
  int get_z() const { return m_z; }          // position among the elements of its tile
  int get_index() const { return m_index; }  // position among the tile's elements of its kind
  DEV_ELEMENT_ENUM get_element_enum() const { return static_cast<DEV_ELEMENT_ENUM>(m_kind); }
  const std::string& get_name() const;
  // Printable location, for example "CLKA_X3_Y1".
  std::string get_location_name() const;
  VIMO::FLAVOUR get_flavour() const { return {m_bypass_only}; }

 private:
  friend class DYGR_ROUTE_INFO;
  unsigned m_gid;
  int16_t m_x, m_y, m_x2, m_y2;
  uint16_t m_z, m_index, m_kind, m_name;
  bool m_bypass_only;
  bool m_pin_crossbar = false;  // feeds every pin of its tile (input lines, outputs)
};

// Where each role's elements of a tile sit: element indices, consecutive
// within a role; -1 and 0 where the tile has none.
struct DYGR_ROUTE_TILE {
  int clock_tap = -1;
  int first_clock_line = -1;  // CLKA, CLKB on LAB tiles
  int first_output = -1, num_outputs = 0;
  int first_line = -1, num_lines = 0;  // input lines
  int first_line_register = -1;        // the Vimo register of each line, in line order
  int first_pin = -1, num_pins = 0;    // top-level ports
  int first_wire = -1, num_wires = 0;  // wires starting at the tile: E, W, N, S
  int first_wire_register = -1;        // the Vimo register in front of each wire
};

class DYGR_ROUTE_INFO {
 public:
  // Explicit fanouts first, then the elements reached without a stored
  // edge: the pins of the tile's crossbar, and for an output the global
  // clocks (any output may drive a global clock).
  class FANOUT_ITERATOR {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = unsigned;
    using difference_type = std::ptrdiff_t;
    using pointer = const unsigned*;
    using reference = unsigned;
    struct RANGE {
      int first = 0, last = 0;  // element indices, last excluded
    };
    FANOUT_ITERATOR() = default;
    FANOUT_ITERATOR(const unsigned* at, const unsigned* end, RANGE a, RANGE b)
        : m_at(at), m_end(end), m_ranges{a, b} {
      skip_empty();
    }
    unsigned operator*() const {
      return m_at != m_end ? *m_at : gid_of_index(size_t(m_ranges[m_range].first));
    }
    FANOUT_ITERATOR& operator++() {
      if (m_at != m_end)
        ++m_at;
      else
        ++m_ranges[m_range].first;
      skip_empty();
      return *this;
    }
    FANOUT_ITERATOR operator++(int) {
      FANOUT_ITERATOR before = *this;
      ++*this;
      return before;
    }
    bool operator==(const FANOUT_ITERATOR& other) const {
      return m_at == other.m_at && m_range == other.m_range &&
             (m_range == 2 || m_ranges[m_range].first == other.m_ranges[m_range].first);
    }
    difference_type operator-(const FANOUT_ITERATOR& other) const {
      difference_type n = 0;
      for (FANOUT_ITERATOR it = other; !(it == *this); ++it) ++n;
      return n;
    }

   private:
    void skip_empty() {
      if (m_at != m_end) return;
      while (m_range < 2 && m_ranges[m_range].first >= m_ranges[m_range].last) ++m_range;
    }
    const unsigned* m_at = nullptr;
    const unsigned* m_end = nullptr;
    RANGE m_ranges[2];
    int m_range = 0;  // 2: past the end
  };

  // Building: the grid, then the elements, then the tile index, then each
  // element's explicit fanouts in element order.
  void set_grid(int nx, int ny);
  // Room for the whole graph, so that it holds what bytes_for says, and for
  // the elements of tile (x, y).
  void reserve(size_t elements, size_t fanouts);
  void reserve_tile(int x, int y, size_t elements);
  unsigned add_element(DEV_ELEMENT_ENUM kind, int x, int y, const std::string& name,
                       VIMO::FLAVOUR flavour = {});
  // A wire from its tile (x, y) to the tile it drives (x2, y2).
  unsigned add_wire(DEV_ELEMENT_ENUM kind, int x, int y, int x2, int y2, const std::string& name);
  // Both gids must name elements of this store; `from` must not be older
  // than the last source given.
  void add_fanout(unsigned from, unsigned to);
  void set_pin_crossbar(unsigned gid);
  // The first of the DYGR_GLOBAL_CLOCKS consecutive global clocks.
  void set_first_global_clock(unsigned gid) { m_first_global_clock = int(index_of(gid)); }
  // Global clock k (0 <= k < DYGR_GLOBAL_CLOCKS).
  unsigned get_global_clock(int k) const { return gid_of_index(size_t(m_first_global_clock + k)); }
  // After the last element and before the first fanout.
  void set_tiles(std::vector<DYGR_ROUTE_TILE> tiles);

  // Null for -1, place-block gids and unknown gids.
  const DYGR_ROUTE_ELEMENT* get_route_element(unsigned gid) const;
  // The fanouts of `gid`: explicit edges in the order they were added, then
  // the pins its tile's crossbar reaches; empty for unknown gids.
  FANOUT_ITERATOR begin_fanout_gids(unsigned gid) const;
  FANOUT_ITERATOR end_fanout_gids(unsigned gid) const;
  // Whether `to` is a fanout of `from` (explicit or through the crossbar).
  bool feeds(unsigned from, unsigned to) const;
  // The stored fanouts of element `index` alone, and whether it reaches its
  // tile's pins through the crossbar.
  std::pair<const unsigned*, const unsigned*> get_explicit_fanouts(size_t index) const;
  bool has_pin_crossbar(size_t index) const { return m_elements[index].m_pin_crossbar; }

  size_t get_num_elements() const { return m_elements.size(); }
  // The element named `name` at (x, y), or DEV_ILLEGAL_GLOBAL_ID.
  unsigned find_route_element(int x, int y, const std::string& name) const;
  // The elements at (x, y) in creation order.
  const std::vector<unsigned>& get_route_gids_at(int x, int y) const;
  // The roles of the tile (x, y); null outside the grid.
  const DYGR_ROUTE_TILE* get_tile(int x, int y) const;
  // Nets an element can carry: the clock tap carries each row clock its
  // tile receives, every other element one net.
  int get_capacity(unsigned gid) const;

  // The bytes a graph of so many elements, explicit fanouts and tiles holds.
  static size_t bytes_for(size_t elements, size_t fanouts, size_t tiles);

  static unsigned gid_of_index(size_t index) { return static_cast<unsigned>(-2 - int64_t(index)); }
  // The element index of a routing gid; SIZE_MAX for -1 and place-block gids.
  static size_t index_of(unsigned gid);

 private:
  std::vector<DYGR_ROUTE_ELEMENT> m_elements;
  std::vector<uint32_t> m_fanout_first;  // per element, then one extra entry
  std::vector<unsigned> m_fanouts;
  FANOUT_ITERATOR::RANGE implicit_pins(const DYGR_ROUTE_ELEMENT& element) const;
  FANOUT_ITERATOR::RANGE implicit_global_clocks(const DYGR_ROUTE_ELEMENT& element) const;

  int m_nx = 0, m_ny = 0;
  int m_first_global_clock = -1;  // element index of GCLK0
  std::vector<DYGR_ROUTE_TILE> m_tiles;                // x * ny + y
  std::vector<std::vector<unsigned>> m_tile_elements;  // x * ny + y
  // While building: per tile, (kind, count) of its elements so far.
  std::vector<std::vector<std::pair<uint16_t, uint16_t>>> m_kind_counts;
};

struct DEV_DEVICE_DESCRIPTION;
namespace CLK {
class BLOCK_DB;
}

// The size of the graph dygr_build_route_elements builds for a description,
// counted from the tile plan the builder reads before anything is built:
// the elements exactly, the explicit fanouts as an upper bound (wires that
// end at the grid's edge have fewer), and the bytes the graph holds. The
// family, grid and tracks must be ones dev_check_description accepts.
struct DYGR_ROUTE_GRAPH_SIZE {
  size_t elements = 0;
  size_t fanouts = 0;
  size_t bytes = 0;
};
DYGR_ROUTE_GRAPH_SIZE dygr_route_graph_size(const DEV_DEVICE_DESCRIPTION& description);

// Per tile a clock tap, outputs, input lines (behind their Vimo registers on
// the families that have them) and top-level ports; wires of lengths 1 and 4
// in four directions with their Vimo registers; then the clock network:
// global clocks feeding the row clocks of every half-sector region, each row
// clock feeding the clock taps of its region. docs/device.md has the layout.
void dygr_build_route_elements(DYGR_ROUTE_INFO& route_info, const DEV_DEVICE_DESCRIPTION& description,
                               const CLK::BLOCK_DB& clock_block_db);
