// Bucket counts of the chained hash containers (ztl_hash_lite.h).
#pragma once

#include <cstdint>

// The smallest prime not below `minimum` (2 for 0, 1 and 2).
uint32_t ztl_hash_lite_get_next_prime(uint32_t minimum);

// The bucket count after `size` when a table grows: the next prime from
// size + size / 2.
uint32_t ztl_hash_lite_50_percent_increase_size(uint32_t size);
