#include "dev/dygr_route_info.h"

#include <fmt/format.h>

#include "msg/msg.h"

std::string DYGR_ROUTE_ELEMENT::get_location_name() const {
  return fmt::format("{}_X{}_Y{}", m_name, m_x, m_y);
}

unsigned DYGR_ROUTE_INFO::add_element(DEV_ELEMENT_ENUM kind, int x, int y, std::string name,
                                      VIMO::FLAVOUR flavour) {
  std::vector<unsigned>& tile = m_tile_elements[tile_key(x, y)];
  int index = 0;
  for (unsigned other : tile) index += get_route_element(other)->get_element_enum() == kind;
  const unsigned gid = gid_of_index(m_elements.size());
  m_elements.emplace_back(gid, x, y, int(tile.size()), index, kind, std::move(name), flavour);
  tile.push_back(gid);
  return gid;
}

void DYGR_ROUTE_INFO::add_fanout(unsigned from, unsigned to) {
  MSG_ASSERT(get_route_element(from) && get_route_element(to), "DEV");
  m_elements[index_of(from)].m_fanouts.push_back(to);
}

size_t DYGR_ROUTE_INFO::index_of(unsigned gid) {
  const int signed_gid = static_cast<int>(gid);
  return signed_gid < -1 ? size_t(-2 - int64_t(signed_gid)) : SIZE_MAX;
}

const DYGR_ROUTE_ELEMENT* DYGR_ROUTE_INFO::get_route_element(unsigned gid) const {
  const size_t index = index_of(gid);
  return index < m_elements.size() ? &m_elements[index] : nullptr;
}

const std::vector<unsigned>& DYGR_ROUTE_INFO::fanouts_of(unsigned gid) const {
  static const std::vector<unsigned> none;
  const DYGR_ROUTE_ELEMENT* element = get_route_element(gid);
  return element ? element->get_fanout_gids() : none;
}

DYGR_ROUTE_INFO::FANOUT_ITERATOR DYGR_ROUTE_INFO::begin_fanout_gids(unsigned gid) const {
  return fanouts_of(gid).begin();
}

DYGR_ROUTE_INFO::FANOUT_ITERATOR DYGR_ROUTE_INFO::end_fanout_gids(unsigned gid) const {
  return fanouts_of(gid).end();
}

const std::vector<unsigned>& DYGR_ROUTE_INFO::get_route_gids_at(int x, int y) const {
  static const std::vector<unsigned> none;
  auto it = m_tile_elements.find(tile_key(x, y));
  return it == m_tile_elements.end() ? none : it->second;
}

unsigned DYGR_ROUTE_INFO::find_route_element(int x, int y, const std::string& name) const {
  for (unsigned gid : get_route_gids_at(x, y)) {
    if (get_route_element(gid)->get_name() == name) return gid;
  }
  return DEV_ILLEGAL_GLOBAL_ID;
}
