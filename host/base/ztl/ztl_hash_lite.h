// ZTL_HASH_LITE<K,V>: chained hash map (see ztl_hash_lite_table.h for the
// rules that fix its iteration order). Keys hash through ZTL_LITE_HASH<K>.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <type_traits>
#include <utility>

#include "ztl/ztl_assert.h"
#include "ztl/ztl_hash_lite_table.h"

template <typename K, typename V>
class ZTL_HASH_LITE {
  struct POLICY {
    using KEY = K;
    using ENTRY = std::pair<const K, V>;
    static const K& key_of(const ENTRY& entry) { return entry.first; }
    template <typename... ARGS>
    static void construct(ENTRY* entry, const K& key, ARGS&&... value) {
      std::construct_at(entry, std::piecewise_construct, std::forward_as_tuple(key),
                        std::forward_as_tuple(std::forward<ARGS>(value)...));
    }
    // Ten nodes, at least 512 bytes.
    static uint32_t first_pool_size(size_t node_size) {
      return static_cast<uint32_t>(std::max<size_t>(10 * node_size, 512));
    }
  };
  using TABLE = ztl_detail::CHAINED_TABLE<POLICY>;
  using NODE = typename TABLE::NODE;

 public:
  using value_type = std::pair<const K, V>;

  // Remembers the bucket count it was made under: stepping after the map grew
  // is a check failure.
  template <bool CONST>
  class ITERATOR {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = ZTL_HASH_LITE::value_type;
    using difference_type = std::ptrdiff_t;
    using reference = std::conditional_t<CONST, const value_type&, value_type&>;
    using pointer = std::conditional_t<CONST, const value_type*, value_type*>;

    ITERATOR() = default;
    template <bool OTHER, typename = std::enable_if_t<CONST && !OTHER>>
    ITERATOR(const ITERATOR<OTHER>& other)  // NOLINT: iterator to const_iterator
        : m_hash(other.m_hash), m_node(other.m_node), m_bucket(other.m_bucket),
          m_bucket_cnt(other.m_bucket_cnt) {}

    reference operator*() const { return m_node->entry; }
    pointer operator->() const { return &m_node->entry; }
    ITERATOR& operator++() {
      ZTL_ASSERT((m_hash != 0) && (m_bucket_cnt == m_hash->bucket_count()));
      m_node = m_hash->m_table.next(m_node, m_bucket);
      return *this;
    }
    ITERATOR operator++(int) {
      ITERATOR old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const ITERATOR& a, const ITERATOR& b) { return a.m_node == b.m_node; }

   private:
    friend class ZTL_HASH_LITE;
    template <bool>
    friend class ITERATOR;
    ITERATOR(const ZTL_HASH_LITE* hash, NODE* node, uint32_t bucket)
        : m_hash(hash), m_node(node), m_bucket(bucket), m_bucket_cnt(hash->bucket_count()) {}

    const ZTL_HASH_LITE* m_hash = nullptr;
    NODE* m_node = nullptr;
    uint32_t m_bucket = 0;
    uint32_t m_bucket_cnt = 0;
  };
  using iterator = ITERATOR<false>;
  using const_iterator = ITERATOR<true>;

  ZTL_HASH_LITE() = default;

  uint32_t count() const { return m_table.count(); }
  uint32_t size() const { return m_table.count(); }
  bool empty() const { return m_table.count() == 0; }
  uint32_t bucket_count() const { return m_table.bucket_count(); }
  // Node memory, null until the first insertion.
  const ZTL_HASH_LITE_POOL* node_pool() const { return m_table.pool(); }

  iterator begin() { return make<iterator>(); }
  iterator end() { return iterator(this, nullptr, 0); }
  const_iterator begin() const { return make<const_iterator>(); }
  const_iterator end() const { return const_iterator(this, nullptr, 0); }

  iterator find(const K& key) { return at_key<iterator>(key, m_table.find(key)); }
  const_iterator find(const K& key) const { return at_key<const_iterator>(key, m_table.find(key)); }
  bool contains(const K& key) const { return m_table.find(key) != nullptr; }

  // A present key keeps its value (second false).
  std::pair<iterator, bool> insert(const K& key, const V& value) {
    auto [node, inserted] = m_table.insert(key, value);
    return {at_key<iterator>(key, node), inserted};
  }
  // The value of `key`, value-initialised when it is new.
  V& operator[](const K& key) { return m_table.insert(key).first->entry.second; }
  // Inserts or overwrites.
  void set(const K& key, const V& value) { (*this)[key] = value; }
  bool erase(const K& key) { return m_table.erase(key); }

  // With both flags false the map returns to its default state. Kept nodes
  // go to the free list; kept buckets keep the current size.
  void clear(bool keep_buckets = false, bool keep_nodes = false) {
    m_table.clear(keep_buckets, keep_nodes);
  }
  // New bucket count `size`; 0 grows by half.
  void resize(uint32_t size = 0) { m_table.resize(size); }

 private:
  template <typename IT>
  IT make() const {
    uint32_t bucket = 0;
    NODE* node = m_table.first(bucket);
    return IT(this, node, bucket);
  }
  template <typename IT>
  IT at_key(const K& key, NODE* node) const {
    return IT(this, node, node ? m_table.bucket_of(key) : 0);
  }

  TABLE m_table;
};
