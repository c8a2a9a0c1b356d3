// The register manager's candidate queue against a plain list that merges
// refreshed records the straightforward way: a walk that drops stale entries
// and puts each refreshed record before the first later entry it orders
// before, appending those that order after all of the rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <random>
#include <set>
#include <vector>

#include "retime/vesk_rtm_flop_queue.h"

namespace {

// Holds one queued record for the reference list: its ordering key, and whether it is a candidate.
// Only qualified entries are expected back from the queue's candidate ranks, but unqualified ones
// still keep their place in the full order.
struct REF_ENTRY {
  VESK_RTM_FLOP_ORDER key;
  bool qualified;
};

// Arguments go into the key in field order. The tie cases below show what the key order is: margin
// ascending, then one-sided before two-sided, then larger imbalance first, then smaller id.
VESK_RTM_FLOP_ORDER order(int margin, bool one_sided, int64_t imbalance, uint32_t id) {
  return {margin, one_sided, imbalance, id};
}

// The list merge the queue must reproduce.
void reference_merge(std::list<REF_ENTRY>& list, const std::set<uint32_t>& stale, std::vector<REF_ENTRY> refreshed) {
  // Sorting first lets one cursor `b` place the refreshed records in key order. Each one can only
  // land at or after the place of the one before it.
  std::sort(refreshed.begin(), refreshed.end(), [](const REF_ENTRY& a, const REF_ENTRY& b) { return a.key < b.key; });
  size_t b = 0;
  // `node` does not advance after an erase or an insert. After an insert, the next refreshed
  // record is compared with the same entry. Example: with 1(-50), 2 stale, 3(-30) and refreshed
  // 9(-60), 2(-45), 8(-35), the walk gives 9,1,2,8,3.
  for (auto node = list.begin(); node != list.end();) {
    if (stale.contains(node->key.atom_id)) {
      node = list.erase(node);
      continue;
    }
    // The comparison is only with the current entry, not with everything after it. So in an
    // unsorted tail, a record goes before the first later entry it orders before, even if an
    // earlier entry orders after it.
    if (b < refreshed.size() && refreshed[b].key < node->key) {
      list.insert(node, refreshed[b++]);
      continue;
    }
    ++node;
  }
  // Whatever orders after every remaining entry is appended, still in key order.
  for (; b < refreshed.size(); ++b) list.push_back(refreshed[b]);
}

// Drives the real queue and the reference list with the same inputs, so the two can be compared
// after each step. `handle_of` maps an atom id to the queue node that holds it, or to NONE.
struct QUEUE_MODEL {
  VESK_RTM_FLOP_QUEUE queue;
  std::list<REF_ENTRY> reference;
  std::vector<uint32_t> handle_of;  // by atom id

  static std::vector<VESK_RTM_FLOP_QUEUE::ENTRY> entries_of(const std::vector<REF_ENTRY>& from) {
    std::vector<VESK_RTM_FLOP_QUEUE::ENTRY> entries;
    // The flop pointer is left null; the queue's order and candidate set here depend only on the
    // key and the flag.
    for (const REF_ENTRY& entry : from) entries.push_back({nullptr, entry.key, entry.qualified});
    return entries;
  }
  // Reads the node handle that assign and merge leave in each entry. Padding with NONE means ids
  // never seen read as not queued.
  void remember(const std::vector<VESK_RTM_FLOP_QUEUE::ENTRY>& entries) {
    for (const VESK_RTM_FLOP_QUEUE::ENTRY& entry : entries) {
      if (handle_of.size() <= entry.key.atom_id) handle_of.resize(entry.key.atom_id + 1, VESK_RTM_FLOP_QUEUE::NONE);
      handle_of[entry.key.atom_id] = entry.node;
    }
  }
  void assign(const std::vector<REF_ENTRY>& sequence) {
    reference.assign(sequence.begin(), sequence.end());
    // Old handles would point into the queue's previous contents.
    handle_of.clear();
    std::vector<VESK_RTM_FLOP_QUEUE::ENTRY> entries = entries_of(sequence);
    queue.assign(entries);
    remember(entries);
  }
  // `stale` must hold the ids of the refreshed records that are queued.
  void merge(const std::set<uint32_t>& stale, const std::vector<REF_ENTRY>& refreshed) {
    reference_merge(reference, stale, refreshed);
    // Stale records are erased by handle before the merge, so they take no place in it. Ids that
    // were never queued, or were already erased, are skipped.
    for (uint32_t id : stale) {
      if (id >= handle_of.size() || handle_of[id] == VESK_RTM_FLOP_QUEUE::NONE) continue;
      queue.erase(handle_of[id]);
      handle_of[id] = VESK_RTM_FLOP_QUEUE::NONE;
    }
    std::vector<REF_ENTRY> sorted = refreshed;
    // The queue is given its entries in the same key order that reference_merge inserts them.
    std::sort(sorted.begin(), sorted.end(), [](const REF_ENTRY& a, const REF_ENTRY& b) { return a.key < b.key; });
    std::vector<VESK_RTM_FLOP_QUEUE::ENTRY> entries = entries_of(sorted);
    queue.merge(entries);
    remember(entries);
  }
  std::vector<uint32_t> queue_ids() const {
    std::vector<uint32_t> ids;
    for (uint32_t node = queue.first(); node != VESK_RTM_FLOP_QUEUE::NONE; node = queue.next(node))
      ids.push_back(queue.key(node).atom_id);
    return ids;
  }
  std::vector<uint32_t> reference_ids() const {
    std::vector<uint32_t> ids;
    for (const REF_ENTRY& entry : reference) ids.push_back(entry.key.atom_id);
    return ids;
  }
  // The full order is checked first, and a mismatch stops there. Then the candidate ranks must
  // list the qualified entries in list order, and the size must count every entry, qualified or
  // not.
  void expect_same() const {
    ASSERT_EQ(queue_ids(), reference_ids());
    std::vector<uint32_t> candidates, expected;
    for (size_t rank = 0; rank < queue.candidate_count(); ++rank)
      candidates.push_back(queue.key(queue.candidate_node(rank)).atom_id);
    for (const REF_ENTRY& entry : reference)
      if (entry.qualified) expected.push_back(entry.key.atom_id);
    EXPECT_EQ(candidates, expected);
    EXPECT_EQ(queue.size(), reference.size());
  }
};

TEST(RTM_FLOP_QUEUE, MergesAsTheListWalkDoes) {
  // Ids 1..6 after a partial sort of the first three: the tail is unsorted.
  const std::vector<REF_ENTRY> built = {{order(-50, false, 10, 1), true}, {order(-40, false, 10, 2), true},
                                        {order(-30, false, 10, 3), true}, {order(20, false, 10, 4), true},
                                        {order(-10, false, 10, 5), true}, {order(40, false, 10, 6), true}};
  struct CASE {
    const char* what;
    std::set<uint32_t> stale;
    std::vector<REF_ENTRY> refreshed;
    std::vector<uint32_t> expected;
  };
  const std::vector<CASE> cases = {
      {"before the first later entry it orders before, inside the unsorted tail",
       {},
       {{order(30, false, 10, 7), true}},
       {1, 2, 3, 4, 5, 7, 6}},
      {"after everything: appended", {}, {{order(90, false, 10, 7), true}}, {1, 2, 3, 4, 5, 6, 7}},
      {"a refreshed record leaves its place; the next one is looked for after the previous",
       {2},
       {{order(-45, false, 10, 2), true}, {order(-35, false, 10, 8), false}, {order(-60, false, 10, 9), true}},
       {9, 1, 2, 8, 3, 4, 5, 6}},
      {"ties on the margin order by one side negative, imbalance, then id",
       {},
       {{order(-40, true, 1, 7), true}, {order(-40, false, 20, 8), true}, {order(-40, false, 10, 0), true}},
       {1, 7, 8, 0, 2, 3, 4, 5, 6}},
      {"stale entries do not hold a place",
       {4, 5, 6},
       {{order(30, false, 10, 7), true}},
       {1, 2, 3, 7}},
      {"everything stale", {1, 2, 3, 4, 5, 6}, {{order(5, false, 1, 8), true}, {order(1, false, 1, 7), true}}, {7, 8}},
  };
  // Each case starts from a fresh model built from the same unsorted sequence.
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    QUEUE_MODEL model;
    model.assign(built);
    model.merge(c.stale, c.refreshed);
    EXPECT_EQ(model.queue_ids(), c.expected);
    model.expect_same();
  }
}

TEST(RTM_FLOP_QUEUE, RandomRoundsMatchTheListMerge) {
  std::mt19937 random(38);
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE(run);
    // Narrow ranges (margins -20..19, imbalance 0..4, one-sided about one in four) make ties
    // frequent, so the later parts of the key are exercised.
    auto random_key = [&](uint32_t id) {
      return order(static_cast<int>(random() % 40) - 20, random() % 4 == 0, static_cast<int64_t>(random() % 5), id);
    };
    QUEUE_MODEL model;
    uint32_t next_id = 0;
    // A full build: the most critical `length` sorted, the rest as found.
    const size_t n = random() % 300;
    std::vector<REF_ENTRY> built;
    for (size_t i = 0; i < n; ++i) built.push_back({random_key(next_id++), true});
    // The length can be anything from 0 to n. partial_sort orders only that prefix and leaves the
    // tail unsorted, as a full build does.
    const size_t length = n ? random() % (n + 1) : 0;
    std::partial_sort(built.begin(), built.begin() + static_cast<std::ptrdiff_t>(length), built.end(),
                      [](const REF_ENTRY& a, const REF_ENTRY& b) { return a.key < b.key; });
    model.assign(built);
    model.expect_same();
    for (int round = 0; round < 30; ++round) {
      const std::vector<uint32_t> queued = model.reference_ids();
      std::set<uint32_t> stale;
      std::vector<REF_ENTRY> refreshed;
      std::set<uint32_t> taken;
      // Some queued records refresh (and leave their places), some expire,
      // some new or unqueued ones come in.
      const size_t k = random() % 12;
      for (size_t i = 0; i < k && !queued.empty(); ++i) {
        const uint32_t id = queued[random() % queued.size()];
        // An id picked twice would otherwise be refreshed twice in one round.
        if (!taken.insert(id).second) continue;
        stale.insert(id);
        // Two in three chosen records come back with a new key, and the rest simply expire. About
        // one in five of every refreshed record is not a candidate.
        if (random() % 3 != 0) refreshed.push_back({random_key(id), random() % 5 != 0});
      }
      for (size_t i = random() % 4; i > 0; --i) refreshed.push_back({random_key(next_id++), random() % 5 != 0});
      model.merge(stale, refreshed);
      model.expect_same();
      // Stops at the first divergence, so later rounds do not pile up follow-on failures.
      if (HasFailure()) return;
    }
  }
}

// Clearing and setting the flag on id 2 changes which node sits at candidate rank 1 (3, then 2)
// without moving anything in the order. Clearing the queue leaves it with size 0 and no first
// node.
TEST(RTM_FLOP_QUEUE, QualifiedFlagsDecideTheCandidates) {
  QUEUE_MODEL model;
  model.assign({{order(-3, false, 1, 1), true}, {order(-2, false, 1, 2), true}, {order(-1, false, 1, 3), true}});
  model.queue.set_qualified(model.handle_of[2], false);
  ASSERT_EQ(model.queue.candidate_count(), 2u);
  EXPECT_EQ(model.queue.key(model.queue.candidate_node(1)).atom_id, 3u);
  model.queue.set_qualified(model.handle_of[2], true);
  EXPECT_EQ(model.queue.key(model.queue.candidate_node(1)).atom_id, 2u);
  model.queue.clear();
  EXPECT_EQ(model.queue.size(), 0u);
  EXPECT_EQ(model.queue.first(), VESK_RTM_FLOP_QUEUE::NONE);
}

}  // namespace
