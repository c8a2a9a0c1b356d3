// The register managers' domain caches: the process-wide register -> domains
// map and each manager's numbering of the domains.
#include "retime/vesk_rtm_domain_cache.h"

#include <algorithm>

#include "cdb/cdb_atom_node.h"
#include "retime/vesk_rtm_flop_mgr.h"
#include "sta/sta.h"
#include "util/vesk_message.h"

bool vesk_cache_flop_domain = true;

VESK_RTM_DOMAIN_CACHE& vesk_rtm_domain_cache() {
  // Constructed on first use and shared by every manager for the rest of the process.
  static VESK_RTM_DOMAIN_CACHE cache;
  return cache;
}

// m_generation is not reset. Clearing m_domains instead makes the next refresh refill the list and
// bump the generation, which forces every manager to renumber.
void VESK_RTM_FLOP_MGR::reset_wns_cache(bool enable) {
  VESK_RTM_DOMAIN_CACHE& cache = vesk_rtm_domain_cache();
  cache.m_enabled = enable;
  cache.m_flop_domain_map.clear();
  cache.m_pending.clear();
  cache.m_domains.clear();
}

void VESK_RTM_FLOP_MGR::refresh_domain_index() {
  VESK_RTM_DOMAIN_CACHE& cache = vesk_rtm_domain_cache();
  if (cache.m_domains.empty()) {
    cache.m_domains = sta_get_wns_domains();
    ++cache.m_generation;
  }
  // Renumbering happens when this manager has no numbering or when the list was refilled since its
  // last numbering.
  if (!m_domain_index_map.empty() && m_domain_index_generation == cache.m_generation) return;
  m_domain_index_map.clear();
  for (size_t i = 0; i < cache.m_domains.size(); ++i)
    m_domain_index_map[{cache.m_domains[i][0], cache.m_domains[i][1]}] = static_cast<uint16_t>(i + 1);
  m_domain_index_generation = cache.m_generation;
  auto own = m_domain_index_map.find({m_domain[0], m_domain[1]});
  m_domain_index = own == m_domain_index_map.end() ? 0 : own->second;
}

// Each domain must already be numbered (asserted), so refresh_domain_index has to run first.
// Duplicates and the all-domains entry are dropped. Only a register's first caching is stored.
void VESK_RTM_FLOP_MGR::cache_flop_domains(CDB_ATOM_NODE* ff) {
  std::vector<TDC_INCR_WNS_DOMAIN> domains;
  m_tdb_api->get_flop_domains(ff, domains);
  std::vector<uint16_t> indices;
  for (const TDC_INCR_WNS_DOMAIN& domain : domains) {
    if (domain.is_all_domains()) continue;
    auto index_iter = m_domain_index_map.find({domain[0], domain[1]});
    VESK_ASSERT(index_iter != m_domain_index_map.end());
    if (std::find(indices.begin(), indices.end(), index_iter->second) == indices.end())
      indices.push_back(index_iter->second);
  }
  VESK_RTM_DOMAIN_CACHE& cache = vesk_rtm_domain_cache();
  if (!cache.m_flop_domain_map.contains(ff)) cache.m_flop_domain_map[ff] = std::move(indices);
}

bool VESK_RTM_FLOP_MGR::in_domain(const CDB_ATOM_NODE* ff) const {
  const VESK_RTM_DOMAIN_CACHE& cache = vesk_rtm_domain_cache();
  // With an empty cache, the timing API is asked directly. Otherwise the register must already be
  // cached.
  if (cache.m_flop_domain_map.empty()) return m_tdb_api->atom_has_domain(ff, &m_domain, false);
  auto iter = cache.m_flop_domain_map.find(ff);
  VESK_ASSERT(iter != cache.m_flop_domain_map.end());
  const std::vector<uint16_t>& indices = iter->second;
  return std::find(indices.begin(), indices.end(), m_domain_index) != indices.end();
}

void VESK_RTM_FLOP_MGR::add_new_register(CDB_ATOM_NODE* atom) {
  m_modified_atoms.insert(atom);
  // New registers are kept pending so they can be cached later, and counted as modified for this
  // manager.
  vesk_rtm_domain_cache().m_pending.insert(atom);
}

void VESK_RTM_FLOP_MGR::on_register_removed(const CDB_ATOM_NODE* atom) {
  VESK_RTM_DOMAIN_CACHE& cache = vesk_rtm_domain_cache();
  if (!cache.m_flop_domain_map.empty()) cache.m_flop_domain_map.erase(atom);
  if (!cache.m_pending.empty()) cache.m_pending.erase(const_cast<CDB_ATOM_NODE*>(atom));
  m_modified_atoms.erase(const_cast<CDB_ATOM_NODE*>(atom));
  auto entry = m_atom_flop_map.find(atom);
  if (entry == m_atom_flop_map.end()) return;
  VESK_RTM_FLOP* rtm_flop = entry->second;
  VESK_ASSERT(rtm_flop);
  rtm_flop->m_is_expired = 1;
  // A queued register cannot leave the queue here, so it is listed as a suspect and marked
  // expired.
  if (rtm_flop->m_queue_node != VESK_RTM_FLOP_QUEUE::NONE) m_queue_suspects.push_back(rtm_flop);
  m_atom_flop_map.erase(entry);
}
