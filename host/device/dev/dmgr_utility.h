// The device manager's view of the current device.
#pragma once

#include "dev/dev_device.h"

class DMGR_UTILITY {
 public:
  // The device the host works on; null until the host program or a test sets one.
  static DEV_DEVICE* get_current_device();
  static void set_current_device(DEV_DEVICE* device);
  // The timing model loaded for the current device; invalid without a device.
  static int get_loaded_timing_model_enum(int die);
};
