// The process-wide cache of registers' clock domains shared by every register
// manager: per register the 1-based positions of its domains in the domain
// list. It survives from one step to the next until reset_wns_cache.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "sta/sta_types.h"
#include "timing/vesk_tdb_api.h"
#include "ztl/ztl_hash_lite.h"

class CDB_ATOM_NODE;

struct VESK_RTM_DOMAIN_CACHE {
  ZTL_HASH_LITE<const CDB_ATOM_NODE*, std::vector<uint16_t>> m_flop_domain_map;
  // Registers made by moves since the last caching.
  std::set<CDB_ATOM_NODE*, VESK_ATOM_ID_LESS> m_pending;
  std::vector<TDC_INCR_WNS_DOMAIN> m_domains;
  // Counts the fillings of m_domains, so managers know when to renumber.
  uint64_t m_generation = 0;
  bool m_enabled = false;
};

VESK_RTM_DOMAIN_CACHE& vesk_rtm_domain_cache();
