// The unit tester's switch. While it runs, estimates accept connections whose
// positions were never set (the tester builds connections without placement).
#pragma once

struct VESK_UNIT {
  static bool s_is_enabled;
};
