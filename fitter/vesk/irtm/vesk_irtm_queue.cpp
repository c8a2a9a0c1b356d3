/*
 * Keeps the retimer's ordered work list: registers of one timing domain with negative worst slack,
 * worst first, together with an index from atom id to list position. build resets the list for a
 * domain and filters registers by domain in parallel, optionally through a per-run cache of domain
 * numbers. It then sorts the candidates into the list. refresh re-times changed registers and
 * merges those still failing back into order, and pop takes objects from the front. insert_before
 * and erase keep the list and the index in step, and erase asserts that an id's index entry is the
 * element being removed.
 */
#include "irtm/vesk_irtm_queue.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>
#include <tbb/partitioner.h>

#include <algorithm>

#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cfg/cfg.h"
#include "h/vesk_design.h"
#include "irtm/vesk_irtm_obj.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"

namespace {

VESK_TDB_API* tdb_api() { return VESK_DESIGN::Get()->m_tdb_api.get(); }

// The key of an object in the index: the atom id it was bound to.
unsigned key_of(const IRTM_OBJ* obj) {
  // A register's key is the id stored when it was bound, which stays after its atom is gone, so a
  // deleted register can still be found in the index and erased.
  if (obj->m_type == IRTM_OBJ::FF) return static_cast<const IRTM_FF*>(obj)->atom_id();
  return static_cast<unsigned>(static_cast<const IRTM_PIN*>(obj)->m_port.get_atom_id());
}

bool has_timing(int slack) { return slack != IRTM_NO_TIMING && slack != IRTM_NOT_SET; }

// Both the output and the data side have a timing value.
bool fully_timed(const IRTM_FF* ff) { return has_timing(ff->get_q_slack()) && has_timing(ff->m_data_slack); }

}  // namespace

// Set slacks sort ascending and not-set slacks go last. Ties are broken by atom id, then objects
// without an atom follow those with one, then objects on the same atom are ordered by address.
// Example: slacks -5, NOT_SET and -2 sort as -5, -2, NOT_SET.
bool CMP_IRTM_FF_LT::operator()(const IRTM_OBJ* a, const IRTM_OBJ* b) const {
  const int sa = a->worst_slack(), sb = b->worst_slack();
  if (sa != sb) {
    if (sb == IRTM_NOT_SET) return sa != IRTM_NOT_SET;
    return sa != IRTM_NOT_SET && sa < sb;
  }
  const CDB_ATOM_NODE* x = a->get_atom();
  const CDB_ATOM_NODE* y = b->get_atom();
  if (x == y) return a < b;
  if (!y) return true;
  if (!x) return false;
  return x->get_id() < y->get_id();
}

IRTM_FF_QUEUE::IRTM_FF_QUEUE(FF_OF_ATOM ff_of_atom)
    : m_ff_of_atom(std::move(ff_of_atom)), m_cache_domain(cfg_is_on("vesk_irtm_cache_domain", true)) {}

// Numbers each domain key in order of first sight, starting at 1, and skips the all-domains key.
// Each atom may be cached only once, which is asserted.
void IRTM_FF_QUEUE::cache_domains(const CDB_ATOM_NODE* atom) {
  std::vector<TDC_INCR_WNS_DOMAIN> keys;
  tdb_api()->get_flop_domains(atom, keys);
  const auto iter = m_ff_domains.emplace(atom->get_id(), std::set<uint16_t>{});
  VESK_ASSERT(iter.second);
  for (const TDC_INCR_WNS_DOMAIN& key : keys) {
    if (key.is_all_domains()) continue;
    const auto number = m_domain_numbers.emplace(key, static_cast<uint16_t>(m_domain_numbers.size() + 1));
    iter.first->second.insert(number.first->second);
  }
}

// The cache answers only when it is enabled, the domain has a number and the atom was cached.
// Otherwise the timing database is asked and the query is counted.
bool IRTM_FF_QUEUE::in_domain(const CDB_ATOM_NODE* atom, int cached_domain) {
  if (m_cache_domain && cached_domain != -1) {
    auto it = m_ff_domains.find(atom->get_id());
    if (it != m_ff_domains.end()) return it->second.count(static_cast<uint16_t>(cached_domain)) != 0;
  }
  ++m_domain_queries;
  return tdb_api()->atom_has_domain(atom, &m_domain, false);
}

// Slacks are recomputed and move state is reset only for registers in the domain. Fully timed ones
// with negative worst slack that are not bypassed become candidates.
void IRTM_FF_QUEUE::build(const TDC_INCR_WNS_DOMAIN& domain) {
  m_ff_list.clear();
  m_ff_to_iter.clear();
  m_candidates.clear();
  m_pending.clear();
  m_domain = domain;
  // The cache is filled in the run's first build and kept for the run.
  const bool fill_cache = m_cache_domain && m_domain_numbers.empty();
  std::vector<IRTM_FF*> regs;
  for (CDB_ATOM_NODE* atom : VESK_DESIGN::Get()->m_atom_netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
    if (!atom->is_ff()) continue;
    regs.push_back(m_ff_of_atom(atom));
    if (fill_cache) cache_domains(atom);
  }
  int cached_domain = -1;
  if (m_cache_domain)
    if (auto it = m_domain_numbers.find(domain); it != m_domain_numbers.end()) cached_domain = it->second;
  // Only reads the netlist, the finished cache and the timing; each index
  // writes its own entry.
  if (!regs.empty())
    tbb::parallel_for(
        tbb::blocked_range<size_t>(0, regs.size(), 1),
        [&](const tbb::blocked_range<size_t>& range) {
          // Atoms that map to no object leave a null entry, which is skipped.
          for (size_t i = range.begin(); i != range.end(); ++i)
            if (regs[i] && !in_domain(regs[i]->get_atom(), cached_domain)) regs[i] = nullptr;
        },
        tbb::auto_partitioner());
  for (IRTM_FF* ff : regs) {
    if (!ff) continue;
    ff->update_slacks(true);
    ff->m_last_move_kind = IRTM_NONE;
    ff->m_kind = IRTM_NONE;
    ff->m_repair = false;
    if (!fully_timed(ff)) continue;
    if (ff->worst_slack() < 0 && !ff->is_bypassed()) m_candidates.push_back(ff);
  }
  vesk_print_message(2, "Rtm domain {%d %d} : wns=%d num_ffs=%zu", domain[2], domain[3],
                     tdb_api()->get_domain_wns(domain), m_candidates.size());
  sort_and_fill();
}

void IRTM_FF_QUEUE::append(IRTM_OBJ* obj) { insert_before(m_ff_list.end(), obj); }

// If the id already has an entry, the older list element is removed and the index is pointed at
// the new one, so each object appears only once.
IRTM_FF_QUEUE::LIST::iterator IRTM_FF_QUEUE::insert_before(LIST::iterator pos, IRTM_OBJ* obj) {
  VESK_ASSERT(!obj->is_deleted());
  const unsigned id = key_of(obj);
  VESK_ASSERT(id == obj->get_atom()->get_id());
  const LIST::iterator iter = m_ff_list.insert(pos, obj);
  const auto [entry, inserted] = m_ff_to_iter.emplace(id, iter);
  if (!inserted) {
    m_ff_list.erase(entry->second);
    entry->second = iter;
  }
  return iter;
}

// The list is rebuilt from the candidates alone; anything it held before is dropped.
void IRTM_FF_QUEUE::sort_and_fill() {
  m_ff_list.clear();
  m_ff_to_iter.clear();
  tbb::parallel_sort(m_candidates.begin(), m_candidates.end(), CMP_IRTM_FF_LT());
  for (IRTM_OBJ* obj : m_candidates) append(obj);
  m_candidates.clear();
  if (!m_ff_list.empty())
    vesk_print_message(2, "QUEUE size: %zu min: %d  max: %d", m_ff_list.size(), m_ff_list.front()->worst_slack(),
                       m_ff_list.back()->worst_slack());
}

// With `insert` set, each changed register's entry is removed first so it can be placed again by
// its new slack. A merge then walks the sorted pending objects against the list, removing deleted
// or bypassed entries it passes. Each pending object goes before the first entry with a strictly
// larger worst slack, so ties land after existing entries. Example: list -7, -3 and pending -5
// gives -7, -5, -3.
bool IRTM_FF_QUEUE::refresh(const std::vector<CDB_ATOM_NODE*>& changed, bool insert) {
  m_pending.clear();
  int updated = 0;
  int compared = 0;
  for (CDB_ATOM_NODE* atom : changed) {
    if (!atom->is_ff()) continue;
    IRTM_FF* ff = m_ff_of_atom(atom);
    if (!ff) continue;
    if (insert)
      if (auto it = m_ff_to_iter.find(atom->get_id()); it != m_ff_to_iter.end()) erase(it->second);
    if (ff->is_deleted() || ff->is_bypassed()) continue;
    ff->update_slacks(true);
    ++updated;
    if (insert && fully_timed(ff) && ff->worst_slack() < 0 && tdb_api()->atom_has_domain(atom, &m_domain, false))
      m_pending.push_back(ff);
  }
  if (m_pending.size() >= 2) std::sort(m_pending.begin(), m_pending.end(), CMP_IRTM_FF_LT());
  // A not-set slack merges as the smallest int, before every set one.
  LIST::iterator p = m_ff_list.begin();
  for (size_t i = 0; i < m_pending.size();) {
    if (p == m_ff_list.end()) {
      for (; i < m_pending.size(); ++i) append(m_pending[i]);
      break;
    }
    if ((*p)->is_deleted() || (*p)->is_bypassed()) {
      erase(p++);
      continue;
    }
    ++compared;
    if (m_pending[i]->worst_slack() < (*p)->worst_slack())
      insert_before(p, m_pending[i++]);
    else
      ++p;
  }
  vesk_print_message(2, "QUEUE changed: %d compared: %d/%zu", updated, compared, m_ff_list.size());
  return true;
}

// Clears kind and repair on each object it takes off the front. Deleted objects are dropped and
// the next one is tried, and null is returned when the list is empty.
IRTM_OBJ* IRTM_FF_QUEUE::pop() {
  while (!m_ff_list.empty()) {
    IRTM_OBJ* obj = m_ff_list.front();
    obj->m_kind = IRTM_NONE;
    obj->m_repair = false;
    erase(m_ff_list.begin());
    if (!obj->is_deleted()) return obj;
  }
  return nullptr;
}

// The iterator must be the one the index holds for the object's id; this is asserted before both
// entries are removed.
void IRTM_FF_QUEUE::erase(LIST::iterator iter) {
  VESK_ASSERT(iter != m_ff_list.end());
  const IRTM_OBJ* obj = *iter;
  const unsigned id = key_of(obj);
  if (!obj->is_deleted() && id != obj->get_atom()->get_id()) VESK_ASSERT(0);
  const auto fi = m_ff_to_iter.find(id);
  VESK_ASSERT(fi != m_ff_to_iter.end());
  const LIST::iterator old_iter = fi->second;
  VESK_ASSERT(old_iter == iter);
  m_ff_to_iter.erase(fi);
  m_ff_list.erase(iter);
}
