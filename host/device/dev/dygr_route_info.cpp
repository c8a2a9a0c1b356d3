/*
 * Stores the routing graph as a flat array of compact element records with gid -2 - index,
 * per-tile lists of element gids, and a compressed fanout table in which element i's stored edges
 * are m_fanouts[m_fanout_first[i] .. m_fanout_first[i + 1]). Building goes set_grid, add_element
 * or add_wire for every element, set_tiles, then add_fanout in ascending source order. add_wire
 * refuses once any fanout exists, and set_tiles drops the per-tile kind counters that add_wire
 * uses. Fanout iteration chains the stored edges with two computed index ranges, the tile's pins
 * for crossbar elements and the global clocks for outputs, so those edges take no storage.
 */
#include "dev/dygr_route_info.h"

#include <fmt/format.h>

#include <cstdlib>
#include <deque>
#include <unordered_map>

#include "msg/msg.h"

namespace {

// Element names repeat from tile to tile: each is kept once for the process
// (never forgotten, like interned symbols), so an element holds a short id.
class NAME_POOL {
 public:
  // The candidate id is the current pool size, so the first name gets 0 and a repeated name
  // returns its existing id; the assert keeps ids within uint16_t.
  uint16_t intern(const std::string& name) {
    auto [it, inserted] = m_ids.emplace(name, static_cast<uint16_t>(m_names.size()));
    if (inserted) {
      MSG_ASSERT(m_names.size() < UINT16_MAX, "DEV");
      m_names.push_back(name);
    }
    return it->second;
  }
  // A deque keeps references to its strings valid as more names are pushed, so the returned
  // reference stays usable.
  const std::string& name(uint16_t id) const { return m_names[id]; }

 private:
  std::deque<std::string> m_names;
  std::unordered_map<std::string, uint16_t> m_ids;
};

// Function-local static: one pool, built on first use and shared by every route store.
NAME_POOL& names() {
  static NAME_POOL pool;
  return pool;
}

}  // namespace

// Coordinates, z, index and kind are narrowed to 16 bits, so they must fit; only the bypass-only
// bit of the flavour is kept.
DYGR_ROUTE_ELEMENT::DYGR_ROUTE_ELEMENT(unsigned gid, int x, int y, int x2, int y2, int z, int index,
                                       DEV_ELEMENT_ENUM kind, uint16_t name, VIMO::FLAVOUR flavour)
    : m_gid(gid),
      m_x(static_cast<int16_t>(x)),
      m_y(static_cast<int16_t>(y)),
      m_x2(static_cast<int16_t>(x2)),
      m_y2(static_cast<int16_t>(y2)),
      m_z(static_cast<uint16_t>(z)),
      m_index(static_cast<uint16_t>(index)),
      m_kind(static_cast<uint16_t>(kind)),
      m_name(name),
      m_bypass_only(flavour.m_bypass_only) {}

// Manhattan distance from start to end tile; add_element passes the start twice, giving 0.
int DYGR_ROUTE_ELEMENT::get_span() const { return std::abs(m_x2 - m_x) + std::abs(m_y2 - m_y); }

const std::string& DYGR_ROUTE_ELEMENT::get_name() const { return names().name(m_name); }

std::string DYGR_ROUTE_ELEMENT::get_location_name() const {
  return fmt::format("{}_X{}_Y{}", get_name(), m_x, m_y);
}

// Tiles are stored x-major at x * ny + y; with ny = 2, tile (2, 1) is slot 5. Lists and counts
// from an earlier grid are discarded.
void DYGR_ROUTE_INFO::set_grid(int nx, int ny) {
  m_nx = nx;
  m_ny = ny;
  m_tile_elements.assign(size_t(nx) * ny, {});
  m_kind_counts.assign(size_t(nx) * ny, {});
}

void DYGR_ROUTE_INFO::reserve(size_t elements, size_t fanouts) {
  m_elements.reserve(elements);
  m_fanout_first.reserve(elements + 1);
  m_fanouts.reserve(fanouts);
}

void DYGR_ROUTE_INFO::reserve_tile(int x, int y, size_t elements) {
  MSG_ASSERT(x >= 0 && x < m_nx && y >= 0 && y < m_ny, "DEV");
  m_tile_elements[size_t(x) * m_ny + y].reserve(elements);
}

size_t DYGR_ROUTE_INFO::bytes_for(size_t elements, size_t fanouts, size_t tiles) {
  // Per element its record, its place in its tile's list and its first fanout.
  const size_t per_element = sizeof(DYGR_ROUTE_ELEMENT) + sizeof(unsigned) + sizeof(uint32_t);
  const size_t per_tile = sizeof(DYGR_ROUTE_TILE) + sizeof(std::vector<unsigned>);
  return elements * per_element + fanouts * sizeof(unsigned) + tiles * per_tile;
}

unsigned DYGR_ROUTE_INFO::add_element(DEV_ELEMENT_ENUM kind, int x, int y, const std::string& name,
                                      VIMO::FLAVOUR flavour) {
  const unsigned gid = add_wire(kind, x, y, x, y, name);
  m_elements.back().m_bypass_only = flavour.m_bypass_only;
  return gid;
}

unsigned DYGR_ROUTE_INFO::add_wire(DEV_ELEMENT_ENUM kind, int x, int y, int x2, int y2,
                                   const std::string& name) {
  // Elements must precede all fanouts, because the fanout table is indexed by element order.
  MSG_ASSERT(x >= 0 && x < m_nx && y >= 0 && y < m_ny && m_fanouts.empty(), "DEV");
  const size_t tile = size_t(x) * m_ny + y;
  int index = 0;
  // The tile's (kind, count) list is searched linearly; a kind seen for the first time gets index
  // 0 and count 1, otherwise the element takes the current count, so the third LEIM of a tile gets
  // index 2.
  auto& counts = m_kind_counts[tile];
  auto it = counts.begin();
  while (it != counts.end() && it->first != kind) ++it;
  if (it == counts.end()) {
    counts.emplace_back(static_cast<uint16_t>(kind), 1);
  } else {
    index = it->second++;
  }
  // The gid comes from the index the new record will take: the first element gets -2, the second
  // -3.
  const unsigned gid = gid_of_index(m_elements.size());
  // z is the element's position in its tile's gid list, taken before the push below.
  m_elements.emplace_back(gid, x, y, x2, y2, int(m_tile_elements[tile].size()), index, kind,
                          names().intern(name), VIMO::FLAVOUR{});
  m_tile_elements[tile].push_back(gid);
  return gid;
}

void DYGR_ROUTE_INFO::set_pin_crossbar(unsigned gid) {
  MSG_ASSERT(get_route_element(gid), "DEV");
  m_elements[index_of(gid)].m_pin_crossbar = true;
}

void DYGR_ROUTE_INFO::set_tiles(std::vector<DYGR_ROUTE_TILE> tiles) {
  MSG_ASSERT(tiles.size() == size_t(m_nx) * m_ny, "DEV");
  m_tiles = std::move(tiles);
  m_kind_counts.clear();
  m_kind_counts.shrink_to_fit();
  // The fanout table starts as the single offset 0.
  m_fanout_first.assign(1, 0);
}

void DYGR_ROUTE_INFO::add_fanout(unsigned from, unsigned to) {
  const size_t source = index_of(from);
  MSG_ASSERT(get_route_element(from) && get_route_element(to), "DEV");
  // Requires set_tiles to have run and the source to be no older than the last source (index
  // m_fanout_first.size() - 2); an older source would have its edge counted in the last source's
  // range.
  MSG_ASSERT(!m_fanout_first.empty() && source + 1 >= m_fanout_first.size() - 1, "DEV");
  while (m_fanout_first.size() < source + 2) m_fanout_first.push_back(m_fanout_first.back());
  m_fanouts.push_back(to);
  ++m_fanout_first.back();
}

size_t DYGR_ROUTE_INFO::index_of(unsigned gid) {
  const int signed_gid = static_cast<int>(gid);
  // Gids below -1 map to -2 - gid, so -2 is index 0 and -5 is index 3; -1 and non-negative gids
  // give SIZE_MAX, which every bounds check rejects. The 64-bit arithmetic avoids overflow at the
  // most negative int.
  return signed_gid < -1 ? size_t(-2 - int64_t(signed_gid)) : SIZE_MAX;
}

const DYGR_ROUTE_ELEMENT* DYGR_ROUTE_INFO::get_route_element(unsigned gid) const {
  const size_t index = index_of(gid);
  return index < m_elements.size() ? &m_elements[index] : nullptr;
}

const DYGR_ROUTE_TILE* DYGR_ROUTE_INFO::get_tile(int x, int y) const {
  if (x < 0 || x >= m_nx || y < 0 || y >= m_ny || m_tiles.empty()) return nullptr;
  return &m_tiles[size_t(x) * m_ny + y];
}

DYGR_ROUTE_INFO::FANOUT_ITERATOR::RANGE DYGR_ROUTE_INFO::implicit_pins(
    const DYGR_ROUTE_ELEMENT& element) const {
  // A tile without pins has first_pin -1 and num_pins 0, which yields the empty range [-1, -1).
  const DYGR_ROUTE_TILE* tile = element.m_pin_crossbar ? get_tile(element.m_x, element.m_y) : nullptr;
  if (!tile) return {};
  return {tile->first_pin, tile->first_pin + tile->num_pins};
}

DYGR_ROUTE_INFO::FANOUT_ITERATOR::RANGE DYGR_ROUTE_INFO::implicit_global_clocks(
    const DYGR_ROUTE_ELEMENT& element) const {
  // Only outputs reach the global clocks, and only once set_first_global_clock has been called.
  if (element.get_element_enum() != DEV_ELEMENT_OUTPUT || m_first_global_clock < 0) return {};
  return {m_first_global_clock, m_first_global_clock + DYGR_GLOBAL_CLOCKS};
}

DYGR_ROUTE_INFO::FANOUT_ITERATOR DYGR_ROUTE_INFO::begin_fanout_gids(unsigned gid) const {
  const size_t index = index_of(gid);
  if (index >= m_elements.size()) return {};
  const unsigned* first = nullptr;
  const unsigned* last = nullptr;
  // Elements after the last fanout source have no table entry; equal null pointers send the
  // iterator straight to the computed ranges.
  if (index + 1 < m_fanout_first.size()) {
    first = m_fanouts.data() + m_fanout_first[index];
    last = m_fanouts.data() + m_fanout_first[index + 1];
  }
  const DYGR_ROUTE_ELEMENT& element = m_elements[index];
  return {first, last, implicit_pins(element), implicit_global_clocks(element)};
}

DYGR_ROUTE_INFO::FANOUT_ITERATOR DYGR_ROUTE_INFO::end_fanout_gids(unsigned gid) const {
  const size_t index = index_of(gid);
  if (index >= m_elements.size()) return {};
  const unsigned* last =
      index + 1 < m_fanout_first.size() ? m_fanouts.data() + m_fanout_first[index + 1] : nullptr;
  // Both pointers at the explicit end and both ranges empty put the iterator past the end, the
  // state begin reaches after its last fanout.
  return {last, last, {}, {}};
}

std::pair<const unsigned*, const unsigned*> DYGR_ROUTE_INFO::get_explicit_fanouts(size_t index) const {
  if (index + 1 >= m_fanout_first.size()) return {nullptr, nullptr};
  return {m_fanouts.data() + m_fanout_first[index], m_fanouts.data() + m_fanout_first[index + 1]};
}

bool DYGR_ROUTE_INFO::feeds(unsigned from, unsigned to) const {
  const DYGR_ROUTE_ELEMENT* source = get_route_element(from);
  if (!source || !get_route_element(to)) return false;
  // Computed fanouts are compared by element index against the ranges, explicit ones by gid in the
  // scan below.
  const int sink = static_cast<int>(index_of(to));
  for (const FANOUT_ITERATOR::RANGE range : {implicit_pins(*source), implicit_global_clocks(*source)})
    if (sink >= range.first && sink < range.last) return true;
  const size_t index = index_of(from);
  if (index + 1 >= m_fanout_first.size()) return false;
  for (uint32_t e = m_fanout_first[index]; e < m_fanout_first[index + 1]; ++e)
    if (m_fanouts[e] == to) return true;
  return false;
}

const std::vector<unsigned>& DYGR_ROUTE_INFO::get_route_gids_at(int x, int y) const {
  static const std::vector<unsigned> none;
  if (x < 0 || x >= m_nx || y < 0 || y >= m_ny) return none;
  return m_tile_elements[size_t(x) * m_ny + y];
}

unsigned DYGR_ROUTE_INFO::find_route_element(int x, int y, const std::string& name) const {
  // Linear scan by string compare; the first match in creation order wins.
  for (unsigned gid : get_route_gids_at(x, y)) {
    if (get_route_element(gid)->get_name() == name) return gid;
  }
  return DEV_ILLEGAL_GLOBAL_ID;
}

int DYGR_ROUTE_INFO::get_capacity(unsigned gid) const {
  const DYGR_ROUTE_ELEMENT* element = get_route_element(gid);
  if (!element) return 0;
  // A clock tap holds one net per row clock of a region; unknown gids hold none.
  return element->get_element_enum() == DEV_ELEMENT_CLOCK ? DYGR_ROW_CLOCKS_PER_REGION : 1;
}
