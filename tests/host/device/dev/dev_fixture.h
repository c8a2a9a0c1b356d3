// A small device for the device-model tests: every column kind on a 6 x 3 grid.
#pragma once

#include <gtest/gtest.h>

#include "dev/dev_device.h"
#include "host_test/host_test.h"
#include "vesk_test_support.h"

inline DEV_DEVICE_DESCRIPTION dev_small_description(DEV_FAMILY_ENUM family = DEV_FAMILY_VARNEL) {
  DEV_DEVICE_DESCRIPTION d;
  d.family = family;
  d.name = "small";
  d.columns = {DEV_COLUMN_KIND::IO, DEV_COLUMN_KIND::LAB, DEV_COLUMN_KIND::MLAB, DEV_COLUMN_KIND::DSP,
               DEV_COLUMN_KIND::RAM, DEV_COLUMN_KIND::IO};
  d.ny = 3;
  return d;
}

class DevTest : public HOST_PROCESS_TEST {};
