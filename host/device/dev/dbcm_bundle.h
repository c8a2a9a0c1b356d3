// The device database bundle: the current device with the databases kept
// for it (the port-map database), and how a port-map value names a device
// port.
#pragma once

#include <cstdint>

class DEV_DEVICE;
class U2B2_PORT_MAP_DB;

using DBCM_DEVICE = DEV_DEVICE;

// A device port as the port-map database stores it: the kind of port in the
// upper word (1: a top-level port), its gid in the lower.
using DBCM_PORT_VALUE = uint64_t;
constexpr uint64_t DBCM_TOP_LEVEL_PORT = 1;
inline DBCM_PORT_VALUE dbcm_top_level_port_value(unsigned gid) { return (DBCM_TOP_LEVEL_PORT << 32) | gid; }

class DBCM_BUNDLE {
 public:
  const DBCM_DEVICE* get_device() const { return m_device; }
  U2B2_PORT_MAP_DB* get_port_map_db() const;

 private:
  friend class DBCM_BUNDLE_SINGLETON;
  const DBCM_DEVICE* m_device = nullptr;
};

class DBCM_BUNDLE_SINGLETON {
 public:
  // The bundle of the current device; null while there is none.
  static DBCM_BUNDLE* get_bundle();
};
