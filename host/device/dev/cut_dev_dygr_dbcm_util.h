// The device utility that turns port-map values into the device graph's
// ports.
#pragma once

#include <memory>

#include "dev/dbcm_bundle.h"

class DYGR_DIE_INFO;

class CUT_DEV_DYGR_DBCM_UTIL {
 public:
  // The die of `device` when `die_info` is null.
  CUT_DEV_DYGR_DBCM_UTIL(const DYGR_DIE_INFO* die_info, const DEV_DEVICE* device);
  // The gid of the top-level port `value` stores; 0xFFFFFFFF for a value of
  // another kind or a gid the die does not have.
  unsigned get_top_level_dygr_port_gid(DBCM_PORT_VALUE value) const;

 private:
  const DYGR_DIE_INFO* m_die_info;
};

std::shared_ptr<CUT_DEV_DYGR_DBCM_UTIL> cut_dev_obtain_dygr_dbcm_util(const DYGR_DIE_INFO* die_info,
                                                                      const DEV_DEVICE* device);
