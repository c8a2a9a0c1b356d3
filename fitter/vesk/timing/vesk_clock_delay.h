// The setting indices of a register's clock-delay datum (72): indices 0 to 4
// are the datum values 0, 1, 2, 4, 5 (3 is a pulse width, not a delay).
#pragma once

#include <cstdint>

inline constexpr int vesk_clock_delay_settings[] = {0, 1, 2, 4, 5};

// The datum-72 value of an index 0-4; 0 past the last.
inline int vesk_clock_delay_index_to_setting(uint8_t index) {
  return index < 5 ? vesk_clock_delay_settings[index] : 0;
}

// 1->1, 2->2, 4->3, 5->4, anything else 0.
inline uint8_t vesk_clock_delay_setting_to_index(int setting) {
  for (uint8_t index = 1; index < 5; ++index)
    if (vesk_clock_delay_settings[index] == setting) return index;
  return 0;
}
