// ZTL::DENSE_HASH<K,V,OPS>: open-addressing hash map. Capacity is 0 or a
// power of two; each slot has two state bits (occupied, deleted), four slots
// to a byte. Probing steps by 1, 2, 3, ... from hash & (capacity - 1). Erase
// leaves a tombstone that insertion never reuses; tombstones go at the next
// rebuild. Host interfaces hand these tables across, so the slot layout is
// part of the contract.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "ztl/ztl_assert.h"
#include "ztl/ztl_hash_ops.h"

namespace ZTL {

template <typename K, typename V, typename OPS = ZTL_OPS<K>>
class DENSE_HASH {
 public:
  using value_type = std::pair<const K, V>;

  // {slot index, table}; the end iterator's slot is the capacity.
  template <bool CONST>
  class ITERATOR {
    using TABLE = std::conditional_t<CONST, const DENSE_HASH, DENSE_HASH>;

   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = DENSE_HASH::value_type;
    using difference_type = std::ptrdiff_t;
    using reference = std::conditional_t<CONST, const value_type&, value_type&>;
    using pointer = std::conditional_t<CONST, const value_type*, value_type*>;

    ITERATOR() = default;
    template <bool OTHER, typename = std::enable_if_t<CONST && !OTHER>>
    ITERATOR(const ITERATOR<OTHER>& other)  // NOLINT: iterator to const_iterator
        : m_slot(other.m_slot), m_table(other.m_table) {}

    uint32_t slot() const { return m_slot; }
    reference operator*() const { return m_table->m_slots[m_slot]; }
    pointer operator->() const { return &m_table->m_slots[m_slot]; }
    ITERATOR& operator++() {
      m_slot = m_table->next_occupied(m_slot + 1);
      return *this;
    }
    ITERATOR operator++(int) {
      ITERATOR old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const ITERATOR& a, const ITERATOR& b) { return a.m_slot == b.m_slot; }

   private:
    friend class DENSE_HASH;
    template <bool>
    friend class ITERATOR;
    ITERATOR(uint32_t slot, TABLE* table) : m_slot(slot), m_table(table) {}

    uint32_t m_slot = 0;
    TABLE* m_table = nullptr;
  };
  using iterator = ITERATOR<false>;
  using const_iterator = ITERATOR<true>;

  DENSE_HASH() = default;

  // Few tombstones (deleted x 32 below the capacity): the same slot layout.
  // Otherwise the entries are inserted afresh in slot order.
  DENSE_HASH(const DENSE_HASH& other) : m_count(other.m_count), m_capacity(other.m_capacity) {
    if (m_capacity == 0) return;
    allocate(m_capacity);
    if (static_cast<uint64_t>(other.m_deleted) * 32 < other.m_capacity) {
      std::memcpy(m_states, other.m_states, state_bytes(m_capacity));
      m_deleted = other.m_deleted;
      for (uint32_t i = other.next_occupied(0); i < m_capacity; i = other.next_occupied(i + 1))
        std::construct_at(&m_slots[i], other.m_slots[i]);
    } else {
      for (uint32_t i = other.next_occupied(0); i < m_capacity; i = other.next_occupied(i + 1)) {
        const uint32_t slot = probe(other.m_slots[i].first);
        std::construct_at(&m_slots[slot], other.m_slots[i]);
        mark_occupied(slot);
      }
    }
  }

  DENSE_HASH(DENSE_HASH&& other) noexcept { take(other); }

  DENSE_HASH& operator=(DENSE_HASH&& other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }

  DENSE_HASH& operator=(const DENSE_HASH& other) {
    if (this != &other) *this = DENSE_HASH(other);
    return *this;
  }

  ~DENSE_HASH() { release(); }

  uint32_t count() const { return m_count; }
  uint32_t size() const { return m_count; }
  bool empty() const { return m_count == 0; }
  uint32_t capacity() const { return m_capacity; }
  uint32_t deleted_count() const { return m_deleted; }

  iterator begin() { return iterator(next_occupied(0), this); }
  iterator end() { return iterator(m_capacity, this); }
  const_iterator begin() const { return const_iterator(next_occupied(0), this); }
  const_iterator end() const { return const_iterator(m_capacity, this); }

  iterator find(const K& key) { return iterator(find_slot(key), this); }
  const_iterator find(const K& key) const { return const_iterator(find_slot(key), this); }
  bool contains(const K& key) const { return find_slot(key) != m_capacity; }

  // The value of `key`, value-initialised when it is new.
  V& operator[](const K& key) {
    uint32_t slot = m_capacity;
    if (m_capacity != 0) {
      slot = probe(key);
      if (is_occupied(slot)) return m_slots[slot].second;
    }
    if (reserve(m_count + 1)) slot = probe(key);
    std::construct_at(&m_slots[slot], std::piecewise_construct, std::forward_as_tuple(key),
                      std::forward_as_tuple());
    mark_occupied(slot);
    ++m_count;
    return m_slots[slot].second;
  }

  bool erase(const K& key) {
    if (m_count == 0) return false;
    const uint32_t slot = probe(key);
    if (!is_occupied(slot)) return false;
    std::destroy_at(&m_slots[slot]);
    m_states[slot / 4] = static_cast<uint8_t>((m_states[slot / 4] & ~(OCCUPIED << shift(slot))) |
                                              (DELETED << shift(slot)));
    --m_count;
    ++m_deleted;
    return true;
  }

  // Room for `n` entries at a load of at most about three quarters. Rebuilds
  // (true) when the capacity is short or tombstones reach an eighth of it.
  bool reserve(uint32_t n) {
    const uint64_t need = (4ull * n + 2) / 3;
    if (m_capacity >= need && static_cast<uint64_t>(m_deleted) * 8 < m_capacity) return false;
    ZTL_ASSERT(need <= (1ull << 31));
    rebuild(need == 0 ? 0 : static_cast<uint32_t>(std::bit_ceil(need)));
    return true;
  }

  void clear() {
    release();
    m_count = m_capacity = m_deleted = 0;
  }

 private:
  static constexpr uint8_t OCCUPIED = 1;
  static constexpr uint8_t DELETED = 2;

  static uint32_t shift(uint32_t slot) { return (2 * slot) % 8; }
  static size_t state_bytes(uint32_t capacity) { return (2 * static_cast<size_t>(capacity) + 7) / 8; }

  uint8_t state(uint32_t slot) const { return (m_states[slot / 4] >> shift(slot)) & 3; }
  bool is_occupied(uint32_t slot) const { return state(slot) & OCCUPIED; }
  void mark_occupied(uint32_t slot) {
    m_states[slot / 4] = static_cast<uint8_t>(m_states[slot / 4] | (OCCUPIED << shift(slot)));
  }

  // The slot holding `key`, or the first slot that is neither occupied nor
  // deleted on its probe path. The capacity must not be 0.
  uint32_t probe(const K& key) const {
    const uint32_t mask = m_capacity - 1;
    uint32_t slot = OPS::hash(key) & mask;
    for (uint32_t step = 1;; ++step) {
      const uint8_t s = state(slot);
      if ((s & OCCUPIED) ? OPS::equal(m_slots[slot].first, key) : !(s & DELETED)) return slot;
      slot = (slot + step) & mask;
    }
  }

  uint32_t find_slot(const K& key) const {
    if (m_count == 0) return m_capacity;
    const uint32_t slot = probe(key);
    return is_occupied(slot) ? slot : m_capacity;
  }

  uint32_t next_occupied(uint32_t slot) const {
    while (slot < m_capacity && !is_occupied(slot)) ++slot;
    return slot;
  }

  void allocate(uint32_t capacity) {
    m_slots = std::allocator<value_type>().allocate(capacity);
    m_states = static_cast<uint8_t*>(std::calloc(state_bytes(capacity), 1));
    if (!m_states) throw std::bad_alloc();
  }

  // Moves every entry, in slot order, into a fresh table of `capacity`.
  void rebuild(uint32_t capacity) {
    value_type* old_slots = m_slots;
    uint8_t* old_states = m_states;
    const uint32_t old_capacity = m_capacity;
    m_slots = nullptr;
    m_states = nullptr;
    m_capacity = capacity;
    if (capacity != 0) allocate(capacity);
    for (uint32_t i = 0; i < old_capacity; ++i) {
      if (!((old_states[i / 4] >> shift(i)) & OCCUPIED)) continue;
      const uint32_t slot = probe(old_slots[i].first);
      std::construct_at(&m_slots[slot], std::move(old_slots[i]));
      mark_occupied(slot);
      std::destroy_at(&old_slots[i]);
    }
    if (old_slots) std::allocator<value_type>().deallocate(old_slots, old_capacity);
    std::free(old_states);
    m_deleted = 0;
  }

  void release() {
    for (uint32_t i = next_occupied(0); i < m_capacity; i = next_occupied(i + 1))
      std::destroy_at(&m_slots[i]);
    if (m_slots) std::allocator<value_type>().deallocate(m_slots, m_capacity);
    std::free(m_states);
    m_slots = nullptr;
    m_states = nullptr;
  }

  void take(DENSE_HASH& other) {
    m_slots = std::exchange(other.m_slots, nullptr);
    m_count = std::exchange(other.m_count, 0);
    m_capacity = std::exchange(other.m_capacity, 0);
    m_states = std::exchange(other.m_states, nullptr);
    m_deleted = std::exchange(other.m_deleted, 0);
  }

  value_type* m_slots = nullptr;
  uint32_t m_count = 0;
  uint32_t m_capacity = 0;
  uint8_t* m_states = nullptr;
  uint32_t m_deleted = 0;
};

}  // namespace ZTL
