// The incremental router's delay budget of one routing segment.
#pragma once

namespace ORVIK {
// Picoseconds: the lower bound guards hold, the upper bound setup.
struct DELAY_BUDGET {
  int lower;
  int upper;
  bool operator==(const DELAY_BUDGET&) const = default;
};
}  // namespace ORVIK
