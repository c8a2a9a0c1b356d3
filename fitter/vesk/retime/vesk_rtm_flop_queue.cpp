// The candidate queue of a register manager: the treap that holds it, and the
// manager's full build and per-round merge of refreshed records.
#include "retime/vesk_rtm_flop_queue.h"

#include <tbb/parallel_sort.h>

#include <algorithm>

#include "cdb/cdb_atom_node.h"
#include "retime/vesk_rtm_flop_mgr.h"
#include "util/vesk_message.h"

namespace {
// Below this many refreshed records, merge_into_queue sorts them serially.
constexpr size_t PARALLEL_SORT_MIN = 500;
}

// --- the treap

uint32_t VESK_RTM_FLOP_QUEUE::make_node(const ENTRY& entry) {
  // xorshift64*: cheap, and deterministic for a given history.
  m_random ^= m_random >> 12;
  m_random ^= m_random << 25;
  m_random ^= m_random >> 27;
  NODE node;
  node.key = entry.key;
  node.flop = entry.flop;
  // The priority is the top half of the scrambled product; random priorities keep the tree's depth
  // logarithmic in expectation. Indices freed by erase are reused before the array grows.
  node.priority = static_cast<uint32_t>((m_random * 0x2545f4914f6cdd1dull) >> 32);
  node.qualified = entry.qualified;
  uint32_t index;
  if (m_free.empty()) {
    index = static_cast<uint32_t>(m_nodes.size());
    m_nodes.push_back(node);
  } else {
    index = m_free.back();
    m_free.pop_back();
    m_nodes[index] = node;
  }
  pull(index);
  return index;
}

void VESK_RTM_FLOP_QUEUE::pull(uint32_t index) {
  NODE& node = m_nodes[index];
  // Children must already be current: count is the subtree size, qualified_count its qualified
  // entries, greatest the index of the node with the largest key in it. The in-order sequence need
  // not be sorted by key (build_full_queue sorts only its first entries), so searches for a
  // greater key rely on greatest.
  node.count = static_cast<uint32_t>(1 + count(node.left) + count(node.right));
  node.qualified_count =
      static_cast<uint32_t>((node.qualified ? 1 : 0) + qualified_count(node.left) + qualified_count(node.right));
  node.greatest = index;
  for (uint32_t child : {node.left, node.right})
    if (child != NONE && m_nodes[node.greatest].key < m_nodes[m_nodes[child].greatest].key)
      node.greatest = m_nodes[child].greatest;
}

void VESK_RTM_FLOP_QUEUE::pull_to_root(uint32_t node) {
  // Recomputes the aggregates of a node and of each ancestor after a change below them.
  for (; node != NONE; node = m_nodes[node].parent) pull(node);
}

void VESK_RTM_FLOP_QUEUE::replace_child(uint32_t parent, uint32_t old_child, uint32_t new_child) {
  // A NONE parent means old_child was the root.
  if (parent == NONE)
    m_root = new_child;
  else if (m_nodes[parent].left == old_child)
    m_nodes[parent].left = new_child;
  else
    m_nodes[parent].right = new_child;
  if (new_child != NONE) m_nodes[new_child].parent = parent;
}

void VESK_RTM_FLOP_QUEUE::rotate_up(uint32_t node) {
  const uint32_t parent = m_nodes[node].parent;
  // The rotation keeps the in-order sequence; the parent is pulled before the node because it
  // becomes the node's child.
  replace_child(m_nodes[parent].parent, parent, node);
  if (m_nodes[parent].left == node) {
    const uint32_t moved = m_nodes[node].right;
    m_nodes[parent].left = moved;
    if (moved != NONE) m_nodes[moved].parent = parent;
    m_nodes[node].right = parent;
  } else {
    const uint32_t moved = m_nodes[node].left;
    m_nodes[parent].right = moved;
    if (moved != NONE) m_nodes[moved].parent = parent;
    m_nodes[node].left = parent;
  }
  m_nodes[parent].parent = node;
  pull(parent);
  pull(node);
}

void VESK_RTM_FLOP_QUEUE::insert_before(uint32_t at, uint32_t node) {
  if (m_root == NONE) {
    m_root = node;
    return;
  }
  // The new node becomes the last of `at`'s left subtree, or of the whole tree.
  uint32_t parent = at == NONE ? m_root : m_nodes[at].left;
  bool as_left = false;
  // When `at` has no left child, the node becomes that child, directly before `at` in sequence;
  // otherwise it goes to the right of the rightmost node of that subtree.
  if (parent == NONE) {
    parent = at;
    as_left = true;
  }
  if (!as_left)
    while (m_nodes[parent].right != NONE) parent = m_nodes[parent].right;
  (as_left ? m_nodes[parent].left : m_nodes[parent].right) = node;
  m_nodes[node].parent = parent;
  // Aggregates are pulled up first because rotate_up recomputes only the two nodes it turns; then
  // the node rises while its priority exceeds its parent's, keeping the heap order.
  pull_to_root(parent);
  while (m_nodes[node].parent != NONE && m_nodes[m_nodes[node].parent].priority < m_nodes[node].priority)
    rotate_up(node);
}

void VESK_RTM_FLOP_QUEUE::erase(uint32_t node) {
  // Down to a leaf under the child of higher priority, then cut off.
  for (;;) {
    const uint32_t left = m_nodes[node].left, right = m_nodes[node].right;
    if (left == NONE && right == NONE) break;
    const bool take_left = right == NONE || (left != NONE && m_nodes[left].priority > m_nodes[right].priority);
    rotate_up(take_left ? left : right);
  }
  // The leaf is cut off and its ancestors recomputed; resetting the record's m_queue_node is left
  // to the caller.
  const uint32_t parent = m_nodes[node].parent;
  replace_child(parent, node, NONE);
  pull_to_root(parent);
  m_nodes[node] = NODE();
  m_free.push_back(node);
}

// Marks every record in the tree as unqueued, so collect_garbage may free the expired ones; clear
// does not do this itself.
void VESK_RTM_FLOP_QUEUE::release_records() {
  // Free nodes hold no record.
  for (NODE& node : m_nodes)
    if (node.flop) node.flop->m_queue_node = NONE;
}

void VESK_RTM_FLOP_QUEUE::clear() {
  // Records keep their old node indices, which is why build_full_queue calls release_records
  // first.
  m_nodes.clear();
  m_free.clear();
  m_root = NONE;
}

void VESK_RTM_FLOP_QUEUE::set_qualified(uint32_t node, bool qualified) {
  // An unchanged flag skips the walk to the root.
  if (m_nodes[node].qualified == qualified) return;
  m_nodes[node].qualified = qualified;
  pull_to_root(node);
}

void VESK_RTM_FLOP_QUEUE::assign(std::vector<ENTRY>& entries) {
  clear();
  m_nodes.reserve(entries.size());
  // A Cartesian tree over the priorities, built along the sequence; a node
  // leaving the right spine has its whole subtree.
  std::vector<uint32_t> spine;
  for (ENTRY& entry : entries) {
    const uint32_t node = make_node(entry);
    entry.node = node;
    uint32_t last = NONE;
    // Nodes of lower priority than the new one are popped and become its left subtree; each leaves
    // the spine finished, so it is pulled then. Example: priorities 5, 9, 3 give 9 as root, with 5
    // on its left and 3 on its right.
    while (!spine.empty() && m_nodes[spine.back()].priority < m_nodes[node].priority) {
      last = spine.back();
      spine.pop_back();
      pull(last);
    }
    m_nodes[node].left = last;
    if (last != NONE) m_nodes[last].parent = node;
    if (!spine.empty()) {
      m_nodes[spine.back()].right = node;
      m_nodes[node].parent = spine.back();
    }
    spine.push_back(node);
  }
  if (spine.empty()) return;
  m_root = spine.front();
  // Spine nodes are pulled from the bottom up, since each one's right child is the next node on
  // the spine.
  for (auto node = spine.rbegin(); node != spine.rend(); ++node) pull(*node);
}

// Precondition: the subtree holds a key greater than `key` (callers test holds_greater first), as
// the loop has no NONE exit. It goes left whenever the left subtree holds one, so it finds the
// first such node in sequence.
uint32_t VESK_RTM_FLOP_QUEUE::first_greater_in(uint32_t root, const VESK_RTM_FLOP_ORDER& key) const {
  for (uint32_t node = root;;) {
    const NODE& here = m_nodes[node];
    if (holds_greater(here.left, key))
      node = here.left;
    else if (key < here.key)
      return node;
    else
      node = here.right;
  }
}

// Scans the sequence from `from` onward: the node, its right subtree, then each ancestor reached
// from its left side followed by that ancestor's right subtree. NONE when no later node has a
// greater key.
uint32_t VESK_RTM_FLOP_QUEUE::first_greater_from(uint32_t from, const VESK_RTM_FLOP_ORDER& key) const {
  if (key < m_nodes[from].key) return from;
  if (holds_greater(m_nodes[from].right, key)) return first_greater_in(m_nodes[from].right, key);
  for (uint32_t node = from, parent = m_nodes[from].parent; parent != NONE;
       node = parent, parent = m_nodes[parent].parent) {
    if (m_nodes[parent].left != node) continue;
    if (key < m_nodes[parent].key) return parent;
    if (holds_greater(m_nodes[parent].right, key)) return first_greater_in(m_nodes[parent].right, key);
  }
  return NONE;
}

// The entries must be sorted: nodes passed over for one entry have keys not greater than it, hence
// not greater than the next one, so each search resumes at the last insertion point. An entry goes
// after queued nodes with equal keys. Once no greater node is left, the remaining entries are
// appended at the end.
void VESK_RTM_FLOP_QUEUE::merge(std::vector<ENTRY>& sorted) {
  uint32_t at = first();
  size_t i = 0;
  for (; i < sorted.size() && at != NONE; ++i) {
    at = first_greater_from(at, sorted[i].key);
    if (at == NONE) break;
    sorted[i].node = make_node(sorted[i]);
    insert_before(at, sorted[i].node);
  }
  for (; i < sorted.size(); ++i) {
    sorted[i].node = make_node(sorted[i]);
    insert_before(NONE, sorted[i].node);
  }
}

// rank must be below candidate_count, as the loop has no NONE exit. Example: with two qualified
// entries on the left and a qualified root, rank 2 returns the root and rank 3 searches the right
// subtree for rank 0.
uint32_t VESK_RTM_FLOP_QUEUE::candidate_node(size_t rank) const {
  for (uint32_t node = m_root;;) {
    const NODE& here = m_nodes[node];
    const size_t left = qualified_count(here.left);
    if (rank < left) {
      node = here.left;
      continue;
    }
    rank -= left;
    if (here.qualified) {
      if (rank == 0) return node;
      --rank;
    }
    node = here.right;
  }
}

std::vector<VESK_RTM_FLOP*> VESK_RTM_FLOP_QUEUE::candidates() const {
  std::vector<VESK_RTM_FLOP*> out;
  out.reserve(candidate_count());
  for (uint32_t node = first(); node != NONE; node = next(node))
    if (m_nodes[node].qualified) out.push_back(m_nodes[node].flop);
  return out;
}

uint32_t VESK_RTM_FLOP_QUEUE::first() const {
  uint32_t node = m_root;
  if (node != NONE)
    while (m_nodes[node].left != NONE) node = m_nodes[node].left;
  return node;
}

uint32_t VESK_RTM_FLOP_QUEUE::next(uint32_t node) const {
  if (m_nodes[node].right != NONE) {
    node = m_nodes[node].right;
    while (m_nodes[node].left != NONE) node = m_nodes[node].left;
    return node;
  }
  uint32_t parent = m_nodes[node].parent;
  while (parent != NONE && m_nodes[parent].right == node) {
    node = parent;
    parent = m_nodes[parent].parent;
  }
  return parent;
}

// --- the manager's queue

bool VESK_RTM_FLOP_MGR::qualifies(const VESK_RTM_FLOP* flop, int crit) const {
  // A crit of 0 or less turns the margin test off. Example: crit 100, margins -20 in and 150 out,
  // min_imbalance 50: the smaller margin -20 is at most 100 and the imbalance 170 exceeds 50, so
  // the record qualifies.
  return (crit <= 0 || flop->min_margin() <= crit) && flop->imbalance() > m_min_imbalance;
}

void VESK_RTM_FLOP_MGR::build_full_queue(int crit) {
  const bool print = vesk_get_rtm_log_channel().level >= 3;
  // Free slots are listed anew from expired or null slots, which IsExpired treats alike.
  m_free_slots.clear();
  std::vector<VESK_RTM_FLOP*> queue;
  for (uint32_t i = 0; i < m_flops.size(); ++i) {
    VESK_RTM_FLOP* flop = m_flops[i];
    if (VESK_RTM_FLOP::IsExpired(flop)) {
      m_free_slots.push_back(i);
      continue;
    }
    if (!flop->m_is_valid) continue;
    if (print) vesk_print_rtm_message(3, "Flop: %d, Cost: %s", flop->m_atom->get_id(), flop->cost_text().c_str());
    if (qualifies(flop, crit)) queue.push_back(flop);
  }
  // Every qualifying record enters the tree, but only the first n are sorted and m_queue_length
  // counts only those; the rest follow in unspecified order.
  const size_t n = std::min<size_t>(queue.size(), m_queue_size);
  m_queue_length = static_cast<int>(n);
  std::partial_sort(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(n), queue.end(),
                    VESK_RTM_FLOP_PTR_LT());
  // Old nodes release their records before the tree is rebuilt, so records that are not queued
  // again read NONE.
  m_queue.release_records();
  std::vector<VESK_RTM_FLOP_QUEUE::ENTRY> entries;
  entries.reserve(queue.size());
  for (VESK_RTM_FLOP* flop : queue) entries.push_back({flop, flop->order_key(), true});
  m_queue.assign(entries);
  for (const VESK_RTM_FLOP_QUEUE::ENTRY& entry : entries) entry.flop->m_queue_node = entry.node;
  // The rebuilt tree holds no stale entries, so the suspects are dropped.
  m_queue_suspects.clear();
  m_queue_crit = crit;
}

void VESK_RTM_FLOP_MGR::merge_into_queue(std::vector<VESK_RTM_FLOP*>& refreshed, int crit) {
  // Sorted because merge needs its entries in order.
  if (refreshed.size() < PARALLEL_SORT_MIN)
    std::sort(refreshed.begin(), refreshed.end(), VESK_RTM_FLOP_PTR_LT());
  else
    tbb::parallel_sort(refreshed.begin(), refreshed.end(), VESK_RTM_FLOP_PTR_LT());
  // Stale entries go; refreshed records come back in their new places.
  auto drop_stale = [this](VESK_RTM_FLOP* flop) {
    if (flop->m_queue_node == VESK_RTM_FLOP_QUEUE::NONE) return;
    // A queued record stays only when it is live, valid and not refreshed; refreshed records are
    // removed here and put back below at their new places.
    if (!VESK_RTM_FLOP::IsExpired(flop) && flop->m_is_valid && !flop->m_refresh_out && !flop->m_refresh_in) return;
    m_queue.erase(flop->m_queue_node);
    flop->m_queue_node = VESK_RTM_FLOP_QUEUE::NONE;
  };
  for (VESK_RTM_FLOP* flop : m_queue_suspects) drop_stale(flop);
  m_queue_suspects.clear();
  for (VESK_RTM_FLOP* flop : refreshed) drop_stale(flop);
  // A changed criticality decides each remaining entry's flag again before the new entries are
  // added.
  if (crit != m_queue_crit) {
    for (uint32_t node = m_queue.first(); node != VESK_RTM_FLOP_QUEUE::NONE; node = m_queue.next(node))
      m_queue.set_qualified(node, qualifies(m_queue.flop(node), crit));
    m_queue_crit = crit;
  }
  std::vector<VESK_RTM_FLOP_QUEUE::ENTRY> entries;
  entries.reserve(refreshed.size());
  for (VESK_RTM_FLOP* flop : refreshed) entries.push_back({flop, flop->order_key(), qualifies(flop, crit)});
  m_queue.merge(entries);
  for (const VESK_RTM_FLOP_QUEUE::ENTRY& entry : entries) {
    entry.flop->m_queue_node = entry.node;
    entry.flop->m_refresh_out = 0;
    entry.flop->m_refresh_in = 0;
  }
  // The length can only shrink in a merge: a length of 200 with 180 candidates left gives 180.
  m_queue_length = std::min(m_queue_length, static_cast<int>(m_queue.candidate_count()));
}
