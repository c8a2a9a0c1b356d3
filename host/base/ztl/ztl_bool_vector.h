// ZTL_BOOL_VECTOR: a dynamic bit vector; bit i is bit i % 32 of word i / 32.
// Bits at or above the size are always 0.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "ztl/ztl_assert.h"

// Owns a word array from calloc. m_capacity counts words, not bits, and every bit from m_size to
// the end of the capacity is kept at zero; operator== and growing resize both depend on this.
class ZTL_BOOL_VECTOR {
 public:
  ZTL_BOOL_VECTOR() = default;
  explicit ZTL_BOOL_VECTOR(uint32_t size, bool value = false) { resize(size, value); }
  // Starts empty and copies through operator=, which sizes the array to the source.
  ZTL_BOOL_VECTOR(const ZTL_BOOL_VECTOR& other) { *this = other; }
  // Swapping with the empty default state leaves the source empty.
  ZTL_BOOL_VECTOR(ZTL_BOOL_VECTOR&& other) noexcept { swap(other); }
  ~ZTL_BOOL_VECTOR() { std::free(m_words); }

  ZTL_BOOL_VECTOR& operator=(const ZTL_BOOL_VECTOR& other) {
    if (this == &other) return *this;
    if (other.m_size == 0) {
      std::free(m_words);
      m_words = nullptr;
      m_size = m_capacity = 0;
      return *this;
    }
    // Resizing first clears any of this vector's bits above the new size; the memcpy then
    // overwrites the used words, and the words past them stay zero.
    resize(other.m_size, false);
    std::memcpy(m_words, other.m_words, used_words(m_size) * sizeof(uint32_t));
    return *this;
  }
  ZTL_BOOL_VECTOR& operator=(ZTL_BOOL_VECTOR&& other) noexcept {
    ZTL_BOOL_VECTOR moved(std::move(other));
    swap(moved);
    return *this;
  }
  void swap(ZTL_BOOL_VECTOR& other) noexcept {
    std::swap(m_words, other.m_words);
    std::swap(m_size, other.m_size);
    std::swap(m_capacity, other.m_capacity);
  }

  uint32_t size() const { return m_size; }
  // Words allocated.
  uint32_t capacity() const { return m_capacity; }

  bool get(uint32_t i) const {
    ZTL_ASSERT(i < m_size);
    // Bit 37 is bit 5 of word 1.
    return (m_words[i / 32] >> (i % 32)) & 1u;
  }
  bool operator[](uint32_t i) const { return get(i); }
  void set(uint32_t i, bool value) {
    ZTL_ASSERT(i < m_size);
    if (value)
      m_words[i / 32] |= 1u << (i % 32);
    else
      m_words[i / 32] &= ~(1u << (i % 32));
  }

  // Shrinking clears the bits given up; growing sets the new bits to `value`.
  // The word array only ever grows.
  void resize(uint32_t n, bool value = false) {
    const uint32_t old_size = m_size;
    if (n < old_size) {
      // Shrinking from 40 to 10 bits clears bits 10..39: the top 22 bits of word 0 and bits 0..7
      // of word 1.
      if (n == 0)
        std::memset(m_words, 0, m_capacity * sizeof(uint32_t));
      else
        write_range(n, old_size - 1, false);
    }
    const uint32_t words = used_words(n);
    if (words > m_capacity) {
      // calloc zeroes the new words, so bits past the old capacity start as false; the old words
      // are then copied over them.
      auto* grown = static_cast<uint32_t*>(std::calloc(words, sizeof(uint32_t)));
      if (!grown) throw std::bad_alloc();
      if (m_words) std::memcpy(grown, m_words, m_capacity * sizeof(uint32_t));
      std::free(m_words);
      m_words = grown;
      m_capacity = words;
    }
    m_size = n;
    // New bits are written only for true; for false they are already zero by the invariant.
    if (value && n > old_size) write_range(old_size, n - 1, true);
  }

  // Bits first..last, both included.
  void set_range(uint32_t first, uint32_t last, bool value) {
    ZTL_ASSERT(first <= last && last < m_size);
    if (first == 0 && last == m_size - 1) {
      if (value)
        set_all();
      else
        std::memset(m_words, 0, m_capacity * sizeof(uint32_t));
      return;
    }
    write_range(first, last, value);
  }

  void set_all() {
    if (m_size == 0) return;
    const uint32_t words = used_words(m_size);
    std::memset(m_words, 0xff, words * sizeof(uint32_t));
    // Masks off bits past the size in the last word: for size 40, word 1 keeps only its low 8
    // bits.
    if (m_size % 32) m_words[words - 1] &= (1u << (m_size % 32)) - 1;
  }

  friend bool operator==(const ZTL_BOOL_VECTOR& a, const ZTL_BOOL_VECTOR& b) {
    return a.m_size == b.m_size &&
           (a.m_size == 0 ||
            std::memcmp(a.m_words, b.m_words, used_words(a.m_size) * sizeof(uint32_t)) == 0);
  }

 private:
  // Computed in 64 bits so that a size near 2^32 does not wrap; 33 bits need 2 words.
  static uint32_t used_words(uint32_t bits) { return static_cast<uint32_t>((bits + 31ull) / 32); }

  void write_range(uint32_t first, uint32_t last, bool value) {
    for (uint32_t word = first / 32; word <= last / 32; ++word) {
      const uint32_t low = word == first / 32 ? first % 32 : 0;
      const uint32_t high = word == last / 32 ? last % 32 : 31;
      // Covers bits low..high of this word. high == 31 is handled separately because shifting 1u
      // by 32 is undefined. For bits 3..5 in one word: ((1<<6)-1) & ~((1<<3)-1) = 0x38.
      const uint32_t mask = (high == 31 ? ~0u : (1u << (high + 1)) - 1) & ~((1u << low) - 1);
      if (value)
        m_words[word] |= mask;
      else
        m_words[word] &= ~mask;
    }
  }

  uint32_t* m_words = nullptr;
  uint32_t m_size = 0;
  // Resize never lowers it; the array is freed only by copying from an empty vector or by
  // destruction.
  uint32_t m_capacity = 0;
};
