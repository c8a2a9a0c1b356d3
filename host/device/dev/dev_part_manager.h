// Device (part) queries: base parts and device traits.
#pragma once

#include "dev/dev_device.h"

class DEV_PART_MANAGER {
 public:
  // The base part of `device`; DEV_DEVICE_INVALID when it has none.
  DEV_DEVICE_ENUM get_base_device_of(DEV_DEVICE_ENUM device) const;
  // False for unknown devices.
  bool test_device_trait_of(DEV_DEVICE_ENUM device, DEV_DEVICE_TRAIT_ENUM trait) const;
};
