/*
 * Turns a port-map value into a device-graph gid, and checks that the die actually holds that gid.
 */
#include "dev/cut_dev_dygr_dbcm_util.h"

#include "dev/dev_device.h"
#include "dev/dygr_die_info.h"

// An explicit die wins, otherwise the device's die is used; with neither, every lookup returns the
// none value.
CUT_DEV_DYGR_DBCM_UTIL::CUT_DEV_DYGR_DBCM_UTIL(const DYGR_DIE_INFO* die_info, const DEV_DEVICE* device)
    : m_die_info(die_info ? die_info
                 : device ? device->get_die_info()
                          : nullptr) {}

unsigned CUT_DEV_DYGR_DBCM_UTIL::get_top_level_dygr_port_gid(DBCM_PORT_VALUE value) const {
  constexpr unsigned NONE = 0xFFFFFFFFu;
  if (!m_die_info || (value >> 32) != DBCM_TOP_LEVEL_PORT) return NONE;
  const unsigned gid = static_cast<unsigned>(value);
  // Gids whose signed value is below -1 are checked as route elements; all others are checked as
  // place blocks.
  const bool known = static_cast<int>(gid) < -1 ? m_die_info->get_route_info()->get_route_element(gid) != nullptr
                                                : m_die_info->get_place_info()->get_place_block(gid) != nullptr;
  return known ? gid : NONE;
}

std::shared_ptr<CUT_DEV_DYGR_DBCM_UTIL> cut_dev_obtain_dygr_dbcm_util(const DYGR_DIE_INFO* die_info,
                                                                      const DEV_DEVICE* device) {
  return std::make_shared<CUT_DEV_DYGR_DBCM_UTIL>(die_info, device);
}
