// Options of a legality check. The callers fill the record byte by byte with
// their defaults and let the LAB manager complete it for the device.
#pragma once

struct LBLK_OPTS {
  int m_mode = 2;  // 2: place and check; 4: the check-only feasibility test
  // Tuning flags of the placement search. This model checks the same rules
  // whatever they say; they travel unchanged so callers can keep their bytes.
  unsigned char m_flags[28] = {1, 0, 1, 1, 1, 0, 1, 0, 0, 0, 1, 1, 0, 1,
                               0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
  int m_family = -1;  // device family code; -1 until the LAB manager completes the record
};
static_assert(sizeof(LBLK_OPTS) == 36, "callers address the record by byte offset");
