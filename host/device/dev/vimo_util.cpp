/*
 * Answers whether a gid is an in-routing register slot. A gid that is non-negative when read as
 * int is a place block, looked up through the place info's LAB sublocations. Any other gid is a
 * routing element, decided by its kind and flavour. The device-bound queries read the place and
 * route info of the device given at construction.
 */
#include "dev/vimo_util.h"

#include "dev/dmgr_utility.h"
#include "msg/msg.h"

namespace VIMO {

bool is_vimo_family(DEV_FAMILY_ENUM family) {
  const DEV_FAMILY_INFO* info = dev_find_family(family);
  return info && info->has_vimo;
}

bool is_register_element(DEV_ELEMENT_ENUM kind, FLAVOUR flavour) {
  // A bypass-only flavour rules out a register for any kind, so the kind list below only matters
  // for elements that may hold one.
  if (flavour.m_bypass_only) return false;
  switch (kind) {
    case DEV_ELEMENT_LEIM_VR:
    case DEV_ELEMENT_LAB_LEIM:
    case DEV_ELEMENT_H_VR:
    case DEV_ELEMENT_V_VR:
    case DEV_ELEMENT_LEIM_WB: return true;
    default: return false;
  }
}

UTIL::UTIL(const DEV_DEVICE* device) : m_device(device) { MSG_ASSERT(device != nullptr, "VIMO"); }

bool UTIL::is_vimo(unsigned gid, const DYGR_ROUTE_INFO* route_info,
                   const DYGR_PLACE_INFO* place_info) const {
  if (gid == DEV_ILLEGAL_GLOBAL_ID) return false;
  // Gids split by sign: any gid with the top bit set is looked up as a routing element. A null
  // info yields false instead of a lookup.
  if (static_cast<int>(gid) >= 0) return is_lab_vimo(gid, place_info);
  const DYGR_ROUTE_ELEMENT* element = route_info ? route_info->get_route_element(gid) : nullptr;
  return element && is_register_element(element->get_element_enum(), element->get_flavour());
}

bool UTIL::is_lab_vimo(unsigned gid, const DYGR_PLACE_INFO* place_info) const {
  const DYGR_LAB_SUBLOCATION* sub = place_info ? place_info->get_lab_sublocation(gid) : nullptr;
  return sub && sub->is_vimo;
}

int UTIL::get_lab_vimo_type(unsigned gid) const {
  const DYGR_LAB_SUBLOCATION* sub = m_device->get_die_info()->get_place_info()->get_lab_sublocation(gid);
  // A sublocation that is not a Vimo slot reports DYGR_LAB_VIMO_NONE whatever its vimo_type holds.
  return sub && sub->is_vimo ? sub->vimo_type : DYGR_LAB_VIMO_NONE;
}

FLAVOUR UTIL::get_vimo_flavour(unsigned gid) const {
  const DYGR_ROUTE_ELEMENT* element = m_device->get_die_info()->get_route_info()->get_route_element(gid);
  return element ? element->get_flavour() : FLAVOUR{};
}

}  // namespace VIMO

bool CUT_DEV_VIMO_UTIL::is_rfpar_enabled(const CMP_FACADE* /*cmp*/, const CDB_ATOM_NETLIST* /*netlist*/) {
  const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
  // The family and the description's rfpar flag must both allow it, and no current device means
  // off. The facade and netlist are not read.
  return device && VIMO::is_vimo_family(device->get_family()) && device->get_description().rfpar;
}
