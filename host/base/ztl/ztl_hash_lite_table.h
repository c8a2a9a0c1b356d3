// The chained hash table under ZTL_HASH_LITE and ZTL_HASH_SET_LITE: prime
// bucket counts, new entries at the head of their chain, growth by half once
// the count passes four fifths of the buckets, nodes from a pool and a free
// list. Iteration order follows from these rules, and callers rely on it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "ztl/ztl_hash_lite_pool.h"
#include "ztl/ztl_hash_lite_size.h"
#include "ztl/ztl_hash_ops.h"

namespace ztl_detail {

// ENTRY is constructed only while the node is in a chain; `next` also links
// the free list.
template <typename ENTRY>
struct CHAIN_NODE {
  union {
    ENTRY entry;
  };
  CHAIN_NODE* next;
  CHAIN_NODE() {}
  ~CHAIN_NODE() {}
};

// POLICY: KEY, ENTRY, key_of(entry), construct(entry*, key, value...),
// first_pool_size(node size).
template <typename POLICY>
class CHAINED_TABLE {
 public:
  using KEY = typename POLICY::KEY;
  using ENTRY = typename POLICY::ENTRY;
  using NODE = CHAIN_NODE<ENTRY>;
  static_assert(alignof(NODE) <= 8, "pool memory is 8-aligned");

  static constexpr uint32_t DEFAULT_MINIMUM = 60;

  CHAINED_TABLE() { set_bucket_count(ztl_hash_lite_get_next_prime(DEFAULT_MINIMUM)); }

  // The copy keeps the source's size; entries arrive in the source's
  // iteration order, each at the head of its chain.
  CHAINED_TABLE(const CHAINED_TABLE& other)
      : m_bucket_count(other.m_bucket_count), m_threshold(other.m_threshold) {
    if (other.m_count == 0) return;
    create_storage();
    uint32_t bucket = 0;
    for (NODE* n = other.first(bucket); n; n = other.next(n, bucket)) {
      NODE* node = take_node();
      std::construct_at(&node->entry, n->entry);
      link(node, bucket_of(POLICY::key_of(node->entry)));
    }
    m_count = other.m_count;
  }

  CHAINED_TABLE(CHAINED_TABLE&& other) noexcept : CHAINED_TABLE() { swap(other); }

  CHAINED_TABLE& operator=(CHAINED_TABLE other) noexcept {
    swap(other);
    return *this;
  }

  ~CHAINED_TABLE() {
    destroy_entries();
    delete m_pool;
    std::free(m_buckets);
  }

  void swap(CHAINED_TABLE& other) noexcept {
    std::swap(m_count, other.m_count);
    std::swap(m_bucket_count, other.m_bucket_count);
    std::swap(m_threshold, other.m_threshold);
    std::swap(m_buckets, other.m_buckets);
    std::swap(m_free, other.m_free);
    std::swap(m_pool, other.m_pool);
  }

  uint32_t count() const { return m_count; }
  uint32_t bucket_count() const { return m_bucket_count; }
  uint32_t grow_threshold() const { return m_threshold; }
  const ZTL_HASH_LITE_POOL* pool() const { return m_pool; }

  uint32_t bucket_of(const KEY& key) const { return ZTL_LITE_HASH<KEY>()(key) % m_bucket_count; }

  NODE* find(const KEY& key) const {
    if (!m_buckets) return nullptr;
    for (NODE* n = m_buckets[bucket_of(key)]; n; n = n->next)
      if (POLICY::key_of(n->entry) == key) return n;
    return nullptr;
  }

  // An existing entry is returned unchanged (second false).
  template <typename... ARGS>
  std::pair<NODE*, bool> insert(const KEY& key, ARGS&&... args) {
    if (NODE* existing = find(key)) return {existing, false};
    if (!m_buckets) create_storage();
    NODE* node = take_node();
    POLICY::construct(&node->entry, key, std::forward<ARGS>(args)...);
    link(node, bucket_of(key));
    if (++m_count > m_threshold) resize(0);
    return {node, true};
  }

  bool erase(const KEY& key) {
    if (m_count == 0) return false;
    for (NODE** link = &m_buckets[bucket_of(key)]; *link; link = &(*link)->next) {
      NODE* node = *link;
      if (!(POLICY::key_of(node->entry) == key)) continue;
      *link = node->next;
      release(node);
      --m_count;
      return true;
    }
    return false;
  }

  // New bucket count `size`, or half as many again for 0; chains are
  // relinked walking the old buckets upwards, each from its head.
  void resize(uint32_t size) {
    if (size == 0) size = ztl_hash_lite_50_percent_increase_size(m_bucket_count);
    const uint32_t old_count = m_bucket_count;
    NODE** old_buckets = m_buckets;
    set_bucket_count(size);
    if (!old_buckets) return;
    m_buckets = new_buckets(size);
    for (uint32_t b = 0; b < old_count; ++b) {
      for (NODE* n = old_buckets[b]; n;) {
        NODE* next = n->next;
        link(n, bucket_of(POLICY::key_of(n->entry)));
        n = next;
      }
    }
    std::free(old_buckets);
  }

  // Both flags false returns the table to its default state.
  void clear(bool keep_buckets, bool keep_nodes) {
    if (m_pool) {
      if (keep_nodes) {
        uint32_t bucket = 0;
        for (NODE* n = first(bucket); n;) {
          NODE* next = this->next(n, bucket);
          release(n);
          n = next;
        }
      } else {
        m_free = nullptr;
        destroy_entries();
        delete m_pool;
        m_pool = nullptr;
      }
    }
    if (m_buckets) {
      if (keep_buckets) {
        std::memset(m_buckets, 0, sizeof(NODE*) * m_bucket_count);
      } else {
        std::free(m_buckets);
        m_buckets = nullptr;
        set_bucket_count(ztl_hash_lite_get_next_prime(DEFAULT_MINIMUM));
      }
    }
    if (m_buckets && !m_pool) m_pool = new ZTL_HASH_LITE_POOL(POLICY::first_pool_size(sizeof(NODE)));
    if (m_pool && !m_buckets) m_buckets = new_buckets(m_bucket_count);
    m_count = 0;
  }

  // Iteration: buckets from 0 upwards, each chain from its head. `bucket` is
  // the cursor's bucket.
  NODE* first(uint32_t& bucket) const {
    if (!m_buckets || m_count == 0) return nullptr;
    for (bucket = 0; bucket < m_bucket_count; ++bucket)
      if (m_buckets[bucket]) return m_buckets[bucket];
    return nullptr;
  }
  NODE* next(const NODE* node, uint32_t& bucket) const {
    if (node->next) return node->next;
    while (++bucket < m_bucket_count)
      if (m_buckets[bucket]) return m_buckets[bucket];
    return nullptr;
  }

 private:
  void set_bucket_count(uint32_t size) {
    m_bucket_count = size;
    m_threshold = static_cast<uint32_t>(4ull * size / 5);
  }

  static NODE** new_buckets(uint32_t size) {
    auto* buckets = static_cast<NODE**>(std::calloc(size, sizeof(NODE*)));
    if (!buckets) throw std::bad_alloc();
    return buckets;
  }

  void create_storage() {
    m_buckets = new_buckets(m_bucket_count);
    m_pool = new ZTL_HASH_LITE_POOL(POLICY::first_pool_size(sizeof(NODE)));
  }

  void link(NODE* node, uint32_t bucket) {
    node->next = m_buckets[bucket];
    m_buckets[bucket] = node;
  }

  NODE* take_node() {
    if (NODE* node = m_free) {
      m_free = node->next;
      return node;
    }
    return ::new (m_pool->allocate(sizeof(NODE))) NODE();
  }

  void release(NODE* node) {
    std::destroy_at(&node->entry);
    node->next = m_free;
    m_free = node;
  }

  void destroy_entries() {
    if (!m_buckets) return;
    for (uint32_t b = 0; b < m_bucket_count; ++b)
      for (NODE* n = m_buckets[b]; n; n = n->next) std::destroy_at(&n->entry);
  }

  uint32_t m_count = 0;
  uint32_t m_bucket_count = 0;
  uint32_t m_threshold = 0;
  NODE** m_buckets = nullptr;
  NODE* m_free = nullptr;
  ZTL_HASH_LITE_POOL* m_pool = nullptr;
};

}  // namespace ztl_detail
