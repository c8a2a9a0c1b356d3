/*
 * Finds prime bucket counts by scanning upward from a minimum with trial division over odd
 * divisors.
 */
#include "ztl/ztl_hash_lite_size.h"

#include "ztl/ztl_assert.h"

namespace {

// The largest prime below 2^32.
constexpr uint64_t LARGEST_PRIME = 4294967291u;

bool is_prime(uint64_t n) {
  if (n < 2) return false;
  if (n % 2 == 0) return n == 2;
  for (uint64_t d = 3; d * d <= n; d += 2)
    if (n % d == 0) return false;
  return true;
}

uint32_t next_prime(uint64_t minimum) {
  ZTL_ASSERT(minimum <= LARGEST_PRIME);
  uint64_t n = minimum;
  while (!is_prime(n)) ++n;
  return static_cast<uint32_t>(n);
}

}  // namespace

uint32_t ztl_hash_lite_get_next_prime(uint32_t minimum) { return next_prime(minimum); }

uint32_t ztl_hash_lite_50_percent_increase_size(uint32_t size) {
  // Computed in 64 bits so size + size / 2 cannot wrap; e.g. 61 gives minimum 91, and the scan
  // stops at 97.
  return next_prime(static_cast<uint64_t>(size) + size / 2);
}
