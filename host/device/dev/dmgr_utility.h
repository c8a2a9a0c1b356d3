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

// Makes a device current while alive, then the one before again: a design
// built while another is current (a loader's timing refinement) must read
// its own device's sites.
class DMGR_CURRENT_DEVICE_SCOPE {
 public:
  explicit DMGR_CURRENT_DEVICE_SCOPE(DEV_DEVICE* device) : m_previous(DMGR_UTILITY::get_current_device()) {
    DMGR_UTILITY::set_current_device(device);
  }
  ~DMGR_CURRENT_DEVICE_SCOPE() { DMGR_UTILITY::set_current_device(m_previous); }
  DMGR_CURRENT_DEVICE_SCOPE(const DMGR_CURRENT_DEVICE_SCOPE&) = delete;
  DMGR_CURRENT_DEVICE_SCOPE& operator=(const DMGR_CURRENT_DEVICE_SCOPE&) = delete;

 private:
  DEV_DEVICE* m_previous;
};
