// ZTL_HASH_SET_LITE<K>: the set form of ZTL_HASH_LITE, with the same bucket,
// growth and iteration rules. Keys hash through ZTL_LITE_HASH<K>.
#pragma once

#include <cstdint>
#include <iterator>
#include <utility>

#include "ztl/ztl_assert.h"
#include "ztl/ztl_hash_lite_table.h"

template <typename K>
class ZTL_HASH_SET_LITE {
  struct POLICY {
    using KEY = K;
    using ENTRY = K;
    static const K& key_of(const ENTRY& entry) { return entry; }
    static void construct(ENTRY* entry, const K& key) { std::construct_at(entry, key); }
    static uint32_t first_pool_size(size_t /*node_size*/) { return 256; }
  };
  using TABLE = ztl_detail::CHAINED_TABLE<POLICY>;
  using NODE = typename TABLE::NODE;

 public:
  using value_type = K;

  // Remembers the bucket count it was made under: stepping after the set grew
  // is a check failure.
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = K;
    using difference_type = std::ptrdiff_t;
    using reference = const K&;
    using pointer = const K*;

    const_iterator() = default;
    reference operator*() const { return m_node->entry; }
    pointer operator->() const { return &m_node->entry; }
    const_iterator& operator++() {
      ZTL_ASSERT((m_set != 0) && (m_bucket_cnt == m_set->bucket_count()));
      m_node = m_set->m_table.next(m_node, m_bucket);
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.m_node == b.m_node;
    }

   private:
    friend class ZTL_HASH_SET_LITE;
    const_iterator(const ZTL_HASH_SET_LITE* set, NODE* node, uint32_t bucket)
        : m_set(set), m_node(node), m_bucket(bucket), m_bucket_cnt(set->bucket_count()) {}

    const ZTL_HASH_SET_LITE* m_set = nullptr;
    NODE* m_node = nullptr;
    uint32_t m_bucket = 0;
    uint32_t m_bucket_cnt = 0;
  };
  using iterator = const_iterator;

  ZTL_HASH_SET_LITE() = default;

  uint32_t count() const { return m_table.count(); }
  uint32_t size() const { return m_table.count(); }
  bool empty() const { return m_table.count() == 0; }
  uint32_t bucket_count() const { return m_table.bucket_count(); }
  // Node memory, null until the first insertion.
  const ZTL_HASH_LITE_POOL* node_pool() const { return m_table.pool(); }

  const_iterator begin() const {
    uint32_t bucket = 0;
    NODE* node = m_table.first(bucket);
    return const_iterator(this, node, bucket);
  }
  const_iterator end() const { return const_iterator(this, nullptr, 0); }

  const_iterator find(const K& key) const {
    NODE* node = m_table.find(key);
    return const_iterator(this, node, node ? m_table.bucket_of(key) : 0);
  }
  bool contains(const K& key) const { return m_table.find(key) != nullptr; }

  // Second false when the key was present already.
  std::pair<const_iterator, bool> insert(const K& key) {
    auto [node, inserted] = m_table.insert(key);
    return {const_iterator(this, node, m_table.bucket_of(key)), inserted};
  }
  bool erase(const K& key) { return m_table.erase(key); }

  // With both flags false the set returns to its default state. Kept nodes
  // go to the free list; kept buckets keep the current size.
  void clear(bool keep_buckets = false, bool keep_nodes = false) {
    m_table.clear(keep_buckets, keep_nodes);
  }
  // New bucket count `size`; 0 grows by half.
  void resize(uint32_t size = 0) { m_table.resize(size); }

 private:
  TABLE m_table;
};
