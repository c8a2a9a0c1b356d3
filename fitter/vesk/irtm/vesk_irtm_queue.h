// The queue of one domain pass of the in-routing retimer: the domain's
// registers with negative slack, worst first, each once, with an index from
// atom id to position. Built once per pass (domain filter and sort on the
// task scheduler); after each transaction the registers whose timing changed
// are taken out and merged back at their new place.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include "sta/sta_types.h"

class CDB_ATOM_NODE;
class IRTM_OBJ;
class IRTM_FF;

// Worse slack first (a set slack before a missing one); then by atom id,
// objects without an atom last.
struct CMP_IRTM_FF_LT {
  bool operator()(const IRTM_OBJ* a, const IRTM_OBJ* b) const;
};

class IRTM_FF_QUEUE {
 public:
  using FF_OF_ATOM = std::function<IRTM_FF*(CDB_ATOM_NODE*)>;
  using LIST = std::list<IRTM_OBJ*>;

  explicit IRTM_FF_QUEUE(FF_OF_ATOM ff_of_atom);

  void build(const TDC_INCR_WNS_DOMAIN& domain);
  // `insert`: the last transaction committed, so the changed registers move
  // to their new place; otherwise only their slacks are refreshed.
  bool refresh(const std::vector<CDB_ATOM_NODE*>& changed, bool insert);
  IRTM_OBJ* front() const { return m_ff_list.empty() ? nullptr : m_ff_list.front(); }
  // The first live object, taken off the queue; null when none is left.
  IRTM_OBJ* pop();
  void erase(LIST::iterator iter);

  const LIST& list() const { return m_ff_list; }
  size_t size() const { return m_ff_list.size(); }
  // Timing-interface domain tests of the builds so far (the cache answers
  // the others).
  size_t domain_queries() const { return m_domain_queries; }

 private:
  // The register's domains into the cache.
  void cache_domains(const CDB_ATOM_NODE* atom);
  bool in_domain(const CDB_ATOM_NODE* atom, int cached_domain);
  void sort_and_fill();
  void append(IRTM_OBJ* obj);
  LIST::iterator insert_before(LIST::iterator pos, IRTM_OBJ* obj);

  std::vector<IRTM_OBJ*> m_candidates;
  LIST m_ff_list;
  std::vector<IRTM_OBJ*> m_pending;
  std::unordered_map<unsigned, LIST::iterator> m_ff_to_iter;
  TDC_INCR_WNS_DOMAIN m_domain;
  FF_OF_ATOM m_ff_of_atom;
  bool m_cache_domain;
  std::map<TDC_INCR_WNS_DOMAIN, uint16_t> m_domain_numbers;
  std::unordered_map<unsigned, std::set<uint16_t>> m_ff_domains;
  std::atomic<size_t> m_domain_queries{0};
};
