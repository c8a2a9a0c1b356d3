// Routing elements of the die. Element i (creation order) has gid -2 - i, so
// every routing gid is below -1. The store only grows: builders append
// elements and fanout edges.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "dev/dev_element.h"
#include "dev/vimo_flavour.h"

class DYGR_ROUTE_ELEMENT {
 public:
  DYGR_ROUTE_ELEMENT(unsigned gid, int x, int y, int z, int index, DEV_ELEMENT_ENUM kind,
                     std::string name, VIMO::FLAVOUR flavour)
      : m_gid(gid), m_x(x), m_y(y), m_z(z), m_index(index), m_kind(kind),
        m_name(std::move(name)), m_flavour(flavour) {}
  unsigned get_gid() const { return m_gid; }
  int get_x() const { return m_x; }
  int get_y() const { return m_y; }
  int get_z() const { return m_z; }          // position among the elements of its tile
  int get_index() const { return m_index; }  // position among the tile's elements of its kind
  DEV_ELEMENT_ENUM get_element_enum() const { return m_kind; }
  const std::string& get_name() const { return m_name; }
  // Printable location, for example "CLKA_X3_Y1".
  std::string get_location_name() const;
  const VIMO::FLAVOUR& get_flavour() const { return m_flavour; }
  const std::vector<unsigned>& get_fanout_gids() const { return m_fanouts; }

 private:
  friend class DYGR_ROUTE_INFO;
  unsigned m_gid;
  int m_x, m_y, m_z, m_index;
  DEV_ELEMENT_ENUM m_kind;
  std::string m_name;
  VIMO::FLAVOUR m_flavour;
  std::vector<unsigned> m_fanouts;
};

class DYGR_ROUTE_INFO {
 public:
  using FANOUT_ITERATOR = std::vector<unsigned>::const_iterator;

  unsigned add_element(DEV_ELEMENT_ENUM kind, int x, int y, std::string name,
                       VIMO::FLAVOUR flavour = {});
  // Both gids must name elements of this store.
  void add_fanout(unsigned from, unsigned to);

  // Null for -1, place-block gids and unknown gids.
  const DYGR_ROUTE_ELEMENT* get_route_element(unsigned gid) const;
  // The fanout elements of `gid` in the order they were added; empty for unknown gids.
  FANOUT_ITERATOR begin_fanout_gids(unsigned gid) const;
  FANOUT_ITERATOR end_fanout_gids(unsigned gid) const;

  size_t get_num_elements() const { return m_elements.size(); }
  // The element named `name` at (x, y), or DEV_ILLEGAL_GLOBAL_ID.
  unsigned find_route_element(int x, int y, const std::string& name) const;
  // The elements at (x, y) in creation order.
  const std::vector<unsigned>& get_route_gids_at(int x, int y) const;

  static unsigned gid_of_index(size_t index) { return static_cast<unsigned>(-2 - int64_t(index)); }

 private:
  const std::vector<unsigned>& fanouts_of(unsigned gid) const;
  // The element index of a routing gid; SIZE_MAX for -1 and place-block gids.
  static size_t index_of(unsigned gid);
  static uint64_t tile_key(int x, int y) { return (uint64_t(uint32_t(x)) << 32) | uint32_t(y); }

  std::vector<DYGR_ROUTE_ELEMENT> m_elements;
  std::unordered_map<uint64_t, std::vector<unsigned>> m_tile_elements;
};

struct DEV_DEVICE_DESCRIPTION;
namespace CLK {
class BLOCK_DB;
}

// The stand-in's routing elements: per tile a clock tap, a top-level port and
// input lines, on the Vimo families the in-routing register elements too;
// then the clock network: global clocks feeding the row clocks of every
// half-sector region, each row clock feeding the clock taps of its region.
void dygr_build_route_elements(DYGR_ROUTE_INFO& route_info, const DEV_DEVICE_DESCRIPTION& description,
                               const CLK::BLOCK_DB& clock_block_db);
