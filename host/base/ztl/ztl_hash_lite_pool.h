// Node memory of the chained hash containers: small zero-filled chunks carved
// by a cursor, growing with use up to a standard size. Nodes are never freed
// one by one; all memory goes back when the pool dies.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

class ZTL_HASH_LITE_POOL {
 public:
  explicit ZTL_HASH_LITE_POOL(uint32_t first_standard_size)
      : m_standard_size(first_standard_size) {}
  ~ZTL_HASH_LITE_POOL() {
    while (m_head) {
      CHUNK* next = m_head->next;
      std::free(m_head);
      m_head = next;
    }
  }
  ZTL_HASH_LITE_POOL(const ZTL_HASH_LITE_POOL&) = delete;
  ZTL_HASH_LITE_POOL& operator=(const ZTL_HASH_LITE_POOL&) = delete;

  // `n` bytes, 8-aligned and zero-filled when first handed out.
  void* allocate(uint32_t n) {
    n = (n + 7u) & ~7u;
    if (m_head && m_head->remaining >= n) return take(m_head, n);
    if (m_head && m_head->next && m_head->next->remaining >= n) {
      CHUNK* old_head = m_head;
      m_head = old_head->next;
      void* memory = take(m_head, n);
      reinsert(old_head);
      return memory;
    }
    CHUNK* chunk = new_chunk(n);
    void* memory = take(chunk, n);
    if (chunk->remaining > m_keep_threshold) {
      CHUNK* old_head = m_head;
      chunk->next = old_head ? old_head->next : nullptr;
      m_head = chunk;
      if (!old_head || m_tail == old_head) m_tail = chunk;
      if (old_head) reinsert(old_head);
    } else {
      append(chunk);
    }
    return memory;
  }

  uint32_t standard_chunk_size() const { return m_standard_size; }

  // (size, bytes remaining) of each chunk, head first.
  std::vector<std::pair<uint32_t, uint32_t>> chunk_usage() const {
    std::vector<std::pair<uint32_t, uint32_t>> usage;
    for (const CHUNK* c = m_head; c; c = c->next) usage.emplace_back(c->size, c->remaining);
    return usage;
  }

  // The size of a standard chunk for standard size `s`.
  static uint32_t size_class(uint32_t s) {
    const auto round_up = [](uint32_t v, uint32_t step) { return (v + step - 1) / step * step; };
    if (s <= 8) return 8;
    if (s <= 128) return round_up(s, 16);
    if (s <= 256) return round_up(s, 32);
    if (s <= 512) return round_up(s, 64);
    if (s <= 1024) return round_up(s, 128);
    for (uint32_t size : {1792u, 2688u, 4032u, 5376u, 8128u})
      if (s <= size) return size;
    return ((s + 103u) & ~63u) - 40u;
  }

 private:
  struct CHUNK {
    CHUNK* next;
    unsigned char* cursor;
    uint32_t remaining;
    uint32_t size;
  };
  static constexpr uint32_t HEADER = (sizeof(CHUNK) + 15u) & ~15u;

  static void* take(CHUNK* chunk, uint32_t n) {
    void* memory = chunk->cursor;
    chunk->cursor += n;
    chunk->remaining -= n;
    return memory;
  }

  CHUNK* new_chunk(uint32_t n) {
    uint32_t size = n;
    if (n < m_standard_size) {
      size = size_class(m_standard_size);
      if (--m_countdown == 0) {
        m_countdown = m_reload;
        m_standard_size = std::min(m_standard_size * 2, m_largest_standard_size);
      }
    }
    auto* chunk = static_cast<CHUNK*>(std::calloc(1, HEADER + size));
    if (!chunk) throw std::bad_alloc();
    chunk->next = nullptr;
    chunk->cursor = reinterpret_cast<unsigned char*>(chunk) + HEADER;
    chunk->remaining = size;
    chunk->size = size;
    return chunk;
  }

  void append(CHUNK* chunk) {
    chunk->next = nullptr;
    if (m_tail)
      m_tail->next = chunk;
    else
      m_head = chunk;
    m_tail = chunk;
  }

  // Chunks after the head stay ordered by bytes remaining, largest first;
  // nearly full ones go to the tail.
  void reinsert(CHUNK* chunk) {
    if (chunk->remaining > m_keep_threshold) {
      for (CHUNK* prev = m_head; prev->next; prev = prev->next) {
        if (prev->next->remaining <= chunk->remaining) {
          chunk->next = prev->next;
          prev->next = chunk;
          return;
        }
      }
    }
    append(chunk);
  }

  uint8_t m_countdown = 4;
  uint8_t m_reload = 4;
  uint32_t m_standard_size;
  uint32_t m_largest_standard_size = 4096;
  uint32_t m_keep_threshold = 7;
  CHUNK* m_head = nullptr;
  CHUNK* m_tail = nullptr;
};
