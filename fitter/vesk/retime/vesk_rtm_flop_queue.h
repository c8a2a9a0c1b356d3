// VESK_RTM_FLOP_QUEUE: the candidate queue of a register manager, a sequence
// of records kept in a treap by position. Every entry keeps the order key its
// record had when it entered (costs change only while a record is out of the
// queue) and whether it qualified as a candidate then. A round's merge costs
// O(k log n) for k refreshed records: each subtree knows its greatest key, so
// the first later entry a record orders before is found by descent, and the
// candidates are read by rank.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "retime/vesk_rtm_flop.h"

class VESK_RTM_FLOP_QUEUE {
 public:
  static constexpr uint32_t NONE = UINT32_MAX;

  struct ENTRY {
    VESK_RTM_FLOP* flop;
    VESK_RTM_FLOP_ORDER key;
    bool qualified;
    uint32_t node = NONE;  // set by assign and merge: the entry's handle
  };

  // The sequence becomes `entries`, in their order.
  void assign(std::vector<ENTRY>& entries);
  // Each entry of `sorted` (ascending by key) goes before the first entry at
  // or after the previous one's place that it orders before; those ordering
  // after all of the rest are appended in their order.
  void merge(std::vector<ENTRY>& sorted);
  void erase(uint32_t node);
  void clear();
  // Clears the handle of every queued record (before the queue is rebuilt).
  void release_records();
  // Changes whether an entry counts as a candidate.
  void set_qualified(uint32_t node, bool qualified);

  size_t size() const { return count(m_root); }
  size_t candidate_count() const { return qualified_count(m_root); }
  // The handle of the candidate at `rank` (< candidate_count()).
  uint32_t candidate_node(size_t rank) const;
  VESK_RTM_FLOP* candidate(size_t rank) const { return flop(candidate_node(rank)); }
  // Every candidate, in order.
  std::vector<VESK_RTM_FLOP*> candidates() const;

  // Walks the whole sequence: first() then next() until NONE.
  uint32_t first() const;
  uint32_t next(uint32_t node) const;
  VESK_RTM_FLOP* flop(uint32_t node) const { return m_nodes[node].flop; }
  const VESK_RTM_FLOP_ORDER& key(uint32_t node) const { return m_nodes[node].key; }
  bool qualified(uint32_t node) const { return m_nodes[node].qualified; }

 private:
  struct NODE {
    VESK_RTM_FLOP_ORDER key;
    VESK_RTM_FLOP* flop = nullptr;
    uint32_t left = NONE, right = NONE, parent = NONE;
    uint32_t priority = 0;
    uint32_t count = 1;
    uint32_t qualified_count = 0;
    uint32_t greatest = NONE;  // the node of the subtree's greatest key
    bool qualified = false;
  };

  uint32_t make_node(const ENTRY& entry);
  size_t count(uint32_t node) const { return node == NONE ? 0 : m_nodes[node].count; }
  size_t qualified_count(uint32_t node) const { return node == NONE ? 0 : m_nodes[node].qualified_count; }
  void pull(uint32_t node);
  void pull_to_root(uint32_t node);
  void rotate_up(uint32_t node);
  void replace_child(uint32_t parent, uint32_t old_child, uint32_t new_child);
  // Attaches a fresh node before `at` (at the end for NONE) and restores the
  // heap order of priorities.
  void insert_before(uint32_t at, uint32_t node);
  // The first node of the subtree at `root` whose key `key` orders before;
  // the subtree must hold one.
  uint32_t first_greater_in(uint32_t root, const VESK_RTM_FLOP_ORDER& key) const;
  // The first node at or after `from` whose key `key` orders before; NONE
  // when there is none.
  uint32_t first_greater_from(uint32_t from, const VESK_RTM_FLOP_ORDER& key) const;
  bool holds_greater(uint32_t root, const VESK_RTM_FLOP_ORDER& key) const {
    return root != NONE && key < m_nodes[m_nodes[root].greatest].key;
  }

  std::vector<NODE> m_nodes;
  std::vector<uint32_t> m_free;
  uint32_t m_root = NONE;
  uint64_t m_random = 0x9e3779b97f4a7c15ull;  // fixed seed: the same shape from run to run
};
