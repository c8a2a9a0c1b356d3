/*
 * Hands out one process-wide bundle for the current device.
 */
#include "dev/dbcm_bundle.h"

#include "dev/dmgr_utility.h"
#include "u2b2/u2b2.h"

U2B2_PORT_MAP_DB* DBCM_BUNDLE::get_port_map_db() const { return &U2B2_PORT_MAP_DB::instance(); }

DBCM_BUNDLE* DBCM_BUNDLE_SINGLETON::get_bundle() {
  static DBCM_BUNDLE bundle;
  // The device is read again on every call, so the bundle follows device switches.
  bundle.m_device = DMGR_UTILITY::get_current_device();
  return bundle.m_device ? &bundle : nullptr;
}
