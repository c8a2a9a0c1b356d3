// ZTL_INT_SET_T<T>: a set of integers kept as 64-bit masks in a
// ZTL::DENSE_HASH keyed by value / 64; bit value % 64 of a mask marks the
// member. Dense runs of ids (atom ids) cost a word per 64. A mask never stays
// empty: erasing its last member erases it. Iteration follows the table's
// slot order, ascending within one mask.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>

#include "ztl/ztl_dense_hash.h"

template <typename T>
class ZTL_INT_SET_T {
  static_assert(std::is_unsigned_v<T> && sizeof(T) <= 4, "members are unsigned ids");
  using TABLE = ZTL::DENSE_HASH<T, uint64_t>;

 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using reference = T;
    using pointer = void;

    const_iterator() = default;
    T operator*() const { return static_cast<T>(m_word->first * 64u + std::countr_zero(m_bits)); }
    const_iterator& operator++() {
      m_bits &= m_bits - 1;
      if (m_bits == 0) {
        ++m_word;
        load();
      }
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.m_word == b.m_word && a.m_bits == b.m_bits;
    }

   private:
    friend class ZTL_INT_SET_T;
    const_iterator(typename TABLE::const_iterator word, typename TABLE::const_iterator end)
        : m_word(word), m_end(end) {
      load();
    }
    void load() { m_bits = m_word == m_end ? 0 : m_word->second; }

    typename TABLE::const_iterator m_word;
    typename TABLE::const_iterator m_end;
    uint64_t m_bits = 0;
  };
  using iterator = const_iterator;

  // True when `value` was not a member yet.
  bool insert(T value) {
    uint64_t& mask = m_words[static_cast<T>(value / 64)];
    const uint64_t bit = uint64_t{1} << (value % 64);
    if (mask & bit) return false;
    mask |= bit;
    ++m_count;
    return true;
  }
  // True when `value` was a member.
  bool erase(T value) {
    const auto word = m_words.find(static_cast<T>(value / 64));
    const uint64_t bit = uint64_t{1} << (value % 64);
    if (word == m_words.end() || !(word->second & bit)) return false;
    word->second &= ~bit;
    if (word->second == 0) {
      const T key = word->first;
      m_words.erase(key);
    }
    --m_count;
    return true;
  }
  bool contains(T value) const {
    const auto word = m_words.find(static_cast<T>(value / 64));
    return word != m_words.end() && (word->second >> (value % 64) & 1u);
  }
  size_t size() const { return m_count; }
  bool empty() const { return m_count == 0; }
  void clear() {
    m_words.clear();
    m_count = 0;
  }
  // The masks by value / 64, for code that reads the words directly.
  const TABLE& words() const { return m_words; }

  const_iterator begin() const { return const_iterator(m_words.begin(), m_words.end()); }
  const_iterator end() const { return const_iterator(m_words.end(), m_words.end()); }

 private:
  TABLE m_words;
  size_t m_count = 0;
};
