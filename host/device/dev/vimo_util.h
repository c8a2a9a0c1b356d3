// In-routing register (Vimo) queries of a device: which locations are
// register slots inside the routing fabric or LAB-level slots.
#pragma once

#include "dev/dev_device.h"
#include "dev/vimo_flavour.h"

class CDB_ATOM_NETLIST;
class CMP_FACADE;

namespace VIMO {

// True for the families with in-routing register slots (28, 48).
bool is_vimo_family(DEV_FAMILY_ENUM family);
// A routing element of kind 281-284 or 3241 whose flavour lets a register sit on it.
bool is_register_element(DEV_ELEMENT_ENUM kind, FLAVOUR flavour);

class UTIL {
 public:
  explicit UTIL(const DEV_DEVICE* device);

  // A LAB-level slot, or a routing element of kind 281-284 or 3241 that can hold a register.
  bool is_vimo(unsigned gid, const DYGR_ROUTE_INFO* route_info, const DYGR_PLACE_INFO* place_info) const;
  // A LAB-level in-routing register slot (place block 643 beyond the ALE slots).
  bool is_lab_vimo(unsigned gid, const DYGR_PLACE_INFO* place_info) const;
  // 0 clear, 1 enable, 2 carry; -1 for any gid that is not a LAB-level slot.
  int get_lab_vimo_type(unsigned gid) const;
  // The flavour of a routing element; the default flavour for any other gid.
  FLAVOUR get_vimo_flavour(unsigned gid) const;

 private:
  const DEV_DEVICE* m_device;
};

}  // namespace VIMO

class CUT_DEV_VIMO_UTIL {
 public:
  // Whether LAB registers listed by the LAB manager count as in-routing
  // registers: a Vimo-family current device whose description enables it.
  static bool is_rfpar_enabled(const CMP_FACADE* cmp, const CDB_ATOM_NETLIST* netlist);
};
