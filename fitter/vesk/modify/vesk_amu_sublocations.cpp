// LAB sub-locations after routing: which register slots go with an
// in-routing slot, the partner slot in the other ALE half, the gid of a
// sub-location at an x/y; and the location record of a gid.
#include <boost/range/empty.hpp>
#include <boost/range/size.hpp>

#include "dev/dev_family.h"
#include "dev/dygr_place_info.h"
#include "dev/dygr_route_info.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "util/vesk_message.h"
#include "vcm/vcm.h"

// Looks z up in the change manager's table; on a miss, info is left as it was.
bool VESK_AMU::find_lab_sublocation(int z, LAB::LAB_SUBLOCATION_INFO& info) const {
  const std::map<int, LAB::LAB_SUBLOCATION_INFO>& all = m_vcm->get_lab_sublocation_info();
  const auto it = all.find(z);
  if (it == all.end()) return false;
  info = it->second;
  return true;
}

// m_lab_z_map gives each (index, half, type) key a start and a count in the sorted
// m_lab_sublocations; a missing key yields an empty range at the end.
VESK_AMU::SUBLOCATION_RANGE VESK_AMU::lab_z_range(int index, int half, int type) const {
  auto it = m_lab_z_map.find({index, half, type});
  // On family 28 both halves share the LAB-level in-routing slots.
  if (it == m_lab_z_map.end() && VESK_DESIGN::Get()->get_family() == DEV_FAMILY_MORROWDALE &&
      (type == 2 || type == 3))
    it = m_lab_z_map.find({index, 1 - half, type});
  if (it == m_lab_z_map.end()) return {m_lab_sublocations.end(), m_lab_sublocations.end()};
  const auto first = m_lab_sublocations.begin() + it->second.first;
  return {first, first + it->second.second};
}

VESK_AMU::SUBLOCATION_RANGE VESK_AMU::get_vimo_sublocations(int z) const {
  LAB::LAB_SUBLOCATION_INFO info{};
  // The result is ignored: info starts zeroed, so a z that is not in the table fails the is_vimo
  // assertion.
  find_lab_sublocation(z, info);
  VESK_ASSERT(info.is_vimo);
  const SUBLOCATION_RANGE vimo1 = lab_z_range(info.index, 0, info.type);
  const SUBLOCATION_RANGE vimo2 = lab_z_range(info.index, 1, info.type);
  VESK_ASSERT(!boost::empty(vimo1) && !boost::empty(vimo2));
  VESK_ASSERT(boost::size(vimo1) == 1);
  VESK_ASSERT(boost::size(vimo2) == 1);
  // A slot of its own per half serves that half's registers only.
  if (vimo1.begin()->z != vimo2.begin()->z) return lab_z_range(info.index, info.half, 0);
  // A slot shared by both halves serves the registers of both halves, returned as one range.
  const auto iter0 = m_lab_z_map.find({info.index, 0, 0});
  VESK_ASSERT(iter0 != m_lab_z_map.end());
  const auto iter1 = m_lab_z_map.find({info.index, 1, 0});
  VESK_ASSERT(iter1 != m_lab_z_map.end());
  const auto [i, n] = iter0->second;
  const auto [j, m] = iter1->second;
  // Half 1's register run must start right where half 0's ends; with i = 4, n = 8, j = 12 and m =
  // 8, the range is entries 4 to 19.
  VESK_ASSERT(i + n == j);
  return {m_lab_sublocations.begin() + i, m_lab_sublocations.begin() + j + m};
}

unsigned VESK_AMU::get_partner_gid(unsigned gid) const {
  // A gid that is negative as an int names a route element, not a place block, and has no partner.
  if (static_cast<int>(gid) < 0) return DEV_ILLEGAL_GLOBAL_ID;
  const DYGR_PLACE_INFO* place = VESK_DESIGN::Get()->m_place_info;
  const DYGR_PLACE_BLOCK* block = place->get_place_block(gid);
  LAB::LAB_SUBLOCATION_INFO info{};
  // Only type 1 slots, the ones looked up as LAB or MLAB cells, have a partner; the partner is the
  // single type 1 slot of the other half at the same x and y.
  if (!block || !find_lab_sublocation(block->get_z(), info) || info.type != 1) return DEV_ILLEGAL_GLOBAL_ID;
  const SUBLOCATION_RANGE range = lab_z_range(info.index, 1 - info.half, 1);
  VESK_ASSERT(boost::size(range) == 1);
  return sublocation_gid(block->get_x(), block->get_y(), *range.begin());
}

unsigned VESK_AMU::sublocation_gid(int x, int y, const LAB::LAB_SUBLOCATION_INFO& info) const {
  const DYGR_PLACE_INFO* place = VESK_DESIGN::Get()->m_place_info;
  // Types 0, 2, 3 and 4 are register slots; type 1 is a cell, tried first as a LAB cell and then
  // as an MLAB cell.
  switch (info.type) {
    case 0:
    case 2:
    case 3:
    case 4:
      return place->get_gid_at(DEV_ELEMENT_LAB_REG, x, y, info.z);
    case 1: {
      const unsigned gid = place->get_gid_at(DEV_ELEMENT_LAB_CELL, x, y, info.z);
      return gid != DEV_ILLEGAL_GLOBAL_ID ? gid : place->get_gid_at(DEV_ELEMENT_MLAB_CELL, x, y, info.z);
    }
    default:
      VESK_ASSERT(0);
      return DEV_ILLEGAL_GLOBAL_ID;
  }
}

VESK_LOCATION vesk_gid_to_xyz(const DYGR_PLACE_INFO& place, unsigned gid) {
  // A negative gid, or one with no place block, yields the default location.
  const DYGR_PLACE_BLOCK* block = static_cast<int>(gid) < 0 ? nullptr : place.get_place_block(gid);
  if (!block) return {};
  return {block->get_x(), block->get_y(), block->get_z(), -1};
}

VESK_LOCATION vesk_gid_to_location(const DYGR_PLACE_INFO& place, const DYGR_ROUTE_INFO* routes, unsigned gid) {
  if (gid == DEV_ILLEGAL_GLOBAL_ID) return {};
  // After the illegal gid is handled, the sign as an int splits place blocks, whose index is -1,
  // from route elements, which carry their own index.
  if (static_cast<int>(gid) >= 0) {
    const DYGR_PLACE_BLOCK* block = place.get_place_block(gid);
    if (block) return {block->get_x(), block->get_y(), block->get_z(), -1};
  } else if (const DYGR_ROUTE_ELEMENT* element = routes ? routes->get_route_element(gid) : nullptr) {
    return {element->get_x(), element->get_y(), element->get_z(), element->get_index()};
  }
  // A gid that names nothing on the device.
  VESK_ASSERT(gid == DEV_ILLEGAL_GLOBAL_ID);
  return {};
}
