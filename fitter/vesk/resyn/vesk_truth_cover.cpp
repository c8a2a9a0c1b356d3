/*
 * Turns BDDs over at most MAX_SIGNALS chosen variables into bit-packed truth tables, and covers an
 * interval of such tables by halving them signal by signal. set_signals must come first: it fixes
 * the position map, the table width in words and one scratch buffer per recursion level, which
 * table_of, signal_table, cover and support_size all read. table_of converts a BDD bottom-up into
 * m_pool, memoising shared nodes and widening each child's smaller table to its parent's signals.
 * cover sends one-word tables to cover_bits and wider ones to cover_words, which splits by words
 * until a half fits one word.
 */
#include "resyn/vesk_truth_cover.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "util/vesk_message.h"

namespace {
constexpr uint64_t ONES = ~uint64_t{0};

// The lowest `bits` bits (all for 64).
uint64_t low_bits(int bits) { return bits >= 64 ? ONES : (uint64_t{1} << bits) - 1; }

// Bit i set when bit s of i is clear, by s below 6.
constexpr uint64_t CLEAR_INDEX_BIT[6] = {0x5555555555555555ull, 0x3333333333333333ull, 0x0f0f0f0f0f0f0f0full,
                                         0x00ff00ff00ff00ffull, 0x0000ffff0000ffffull, 0x00000000ffffffffull};

bool is_zero(const uint64_t* a, int words) {
  return std::all_of(a, a + words, [](uint64_t w) { return w == 0; });
}

bool is_ones(const uint64_t* a, int words) {
  return std::all_of(a, a + words, [](uint64_t w) { return w == ONES; });
}

// True when every bit set in a is also set in b.
bool implies(const uint64_t* a, const uint64_t* b, int words) {
  for (int i = 0; i < words; ++i)
    if (a[i] & ~b[i]) return false;
  return true;
}

// The literals of the cover x ? g : h whose halves have p0 and p1 cubes:
// a side contained in the other needs no literal of x.
int split_literals(bool g_in_h, bool h_in_g, int p0, int q0, int p1, int q1) {
  // Example with p0 2, q0 3, p1 1 and q1 2: when neither half lies inside the other, all three
  // cubes take x, giving 3 + 2 + 3 = 8; when g lies inside h, only h's two cubes do, giving 7.
  return q0 + q1 + (g_in_h ? p0 : h_in_g ? p1 : p0 + p1);
}
}  // namespace

// The previous signals' positions are reset first, so a failing call leaves none set. For 8
// signals, m_words is 4, scratch level 0 gets 2 words and level 1 gets 4, one level for each half
// size cover_words splits to.
bool VESK_TRUTH_COVER::set_signals(const std::vector<int>& signals) {
  for (int index : m_signals) m_position[index] = -1;
  m_signals.clear();
  if (static_cast<int>(signals.size()) > MAX_SIGNALS) return false;
  m_signals = signals;
  const int n = static_cast<int>(signals.size());
  for (int p = 0; p < n; ++p) {
    if (signals[p] >= static_cast<int>(m_position.size())) m_position.resize(signals[p] + 1, -1);
    m_position[signals[p]] = p;
  }
  m_words = words_at(0);
  for (int half = 1, level = 0; half < m_words; half *= 2, ++level) {
    if (static_cast<int>(m_scratch.size()) <= level) m_scratch.resize(level + 1);
    m_scratch[level].resize(2 * static_cast<size_t>(half));
  }
  return true;
}

// Example: 8 signals from k 0 need 2^2 = 4 words, while six or fewer fit one word.
int VESK_TRUTH_COVER::words_at(int k) const {
  const int n = static_cast<int>(m_signals.size()) - k;
  return n <= 6 ? 1 : 1 << (n - 6);
}

// Example: 3 signals give 8 bits; six or more fill the word.
int VESK_TRUTH_COVER::bits_at(int k) const {
  const int n = static_cast<int>(m_signals.size()) - k;
  return n >= 6 ? 64 : 1 << n;
}

// The dropped signals are the most significant, so the wider table is the source repeated. A
// one-word 4-bit table 1010 doubles to 8 and then 16 bits for two more signals, and that word is
// copied into every output word.
void VESK_TRUTH_COVER::widen(const uint64_t* src, int from, int to, uint64_t* out) const {
  const int src_words = words_at(from), out_words = words_at(to);
  if (src_words == 1) {
    uint64_t word = src[0];
    for (int bits = bits_at(from); bits < bits_at(to); bits *= 2) word |= word << bits;
    std::fill(out, out + out_words, word);
    return;
  }
  for (int w = 0; w < out_words; w += src_words) std::memcpy(out + w, src, src_words * sizeof(uint64_t));
}

// A true table sets only the table's own bits, so unused high bits stay 0.
void VESK_TRUTH_COVER::fill(bool value, int k, uint64_t* out) const {
  std::fill(out, out + words_at(k), value ? low_bits(bits_at(k)) : 0);
}

// Children are converted before this node's words are added, and offsets rather than pointers are
// kept, because m_pool.resize may move the storage. The low child fills the lower half and the
// high child the upper: with 3 signals from k, the word is h0 | h1 << 4. Multi-word halves are
// written straight into the pool, while one-word halves are staged in halves and shifted together.
size_t VESK_TRUTH_COVER::node_table(const BDD_ZBDD& f) {
  const auto known = m_node_tables.find(f.id());
  if (known != m_node_tables.end()) return known->second;
  const int index = f.variable();
  VESK_ASSERT(index < static_cast<int>(m_position.size()) && m_position[index] >= 0);
  const int k = m_position[index];
  const BDD_ZBDD children[2] = {f.low_child(), f.high_child()};
  size_t child_at[2] = {0, 0};
  for (int side = 0; side < 2; ++side)
    if (!children[side].is_constant()) child_at[side] = node_table(children[side]);
  const int words = words_at(k);
  const size_t at = m_pool.size();
  m_pool.resize(at + words);
  uint64_t halves[2][1];
  for (int side = 0; side < 2; ++side) {
    uint64_t* half = words == 1 ? halves[side] : m_pool.data() + at + side * words / 2;
    const BDD_ZBDD& child = children[side];
    if (child.is_constant())
      fill(child == f.manager()->true_bdd(), k + 1, half);
    else
      widen(m_pool.data() + child_at[side], m_position[child.variable()], k + 1, half);
  }
  if (words == 1) m_pool[at] = halves[0][0] | (halves[1][0] << (bits_at(k) / 2));
  m_node_tables.emplace(f.id(), at);
  return at;
}

void VESK_TRUTH_COVER::table_of(const BDD_ZBDD& f, TABLE& out) {
  out.resize(m_words);
  if (f.is_constant()) {
    fill(f == f.manager()->true_bdd(), 0, out.data());
    return;
  }
  // Node ids map to pool offsets, so the memo is cleared together with the pool on each call.
  m_node_tables.clear();
  m_pool.clear();
  const size_t at = node_table(f);
  widen(m_pool.data() + at, m_position[f.variable()], 0, out.data());
}

// The first signal is the most significant index bit, so position p is bit n-1-p. With 8 signals,
// position 0 is bit 7 in blocks of 2 words: words 0 and 1 are clear, words 2 and 3 set.
void VESK_TRUTH_COVER::signal_table(int index, TABLE& out) const {
  VESK_ASSERT(index < static_cast<int>(m_position.size()) && m_position[index] >= 0);
  out.resize(m_words);
  const int bit = static_cast<int>(m_signals.size()) - 1 - m_position[index];  // of a table index
  if (bit < 6) {
    std::fill(out.begin(), out.end(), ~CLEAR_INDEX_BIT[bit] & low_bits(bits_at(0)));
    return;
  }
  const int block = 1 << (bit - 6);
  for (int w = 0; w < m_words; ++w) out[w] = (w / block) & 1 ? ONES : 0;
}

void VESK_TRUTH_COVER::cover(const TABLE& low, const TABLE& up, TABLE& out, int& cubes, int& literals) {
  VESK_ASSERT(implies(low.data(), up.data(), m_words));
  out.resize(m_words);
  if (m_words == 1)
    cover_bits(bits_at(0), low[0], up[0], out[0], cubes, literals);
  else
    cover_words(m_words, low.data(), up.data(), out.data(), cubes, literals);
}

// The steps of VESK_DIVISOR::isop, one signal at a time. A signal neither
// bound depends on takes the "not needed" branch (its halves are equal), as
// the BDD recursion passes over it.
void VESK_TRUTH_COVER::cover_bits(int bits, uint64_t low, uint64_t up, uint64_t& out, int& cubes,
                                  int& literals) const {
  // With one bit, a nonzero low forces up to the full table, so the split below always has at
  // least two bits.
  if (low == 0) {
    out = 0;
    cubes = literals = 0;
    return;
  }
  if (up == low_bits(bits)) {
    out = up;
    cubes = 1;
    literals = 0;
    return;
  }
  const int half = bits / 2;
  const uint64_t mask = low_bits(half);
  const uint64_t l0 = low & mask, l1 = (low >> half) & mask, u0 = up & mask, u1 = (up >> half) & mask;
  // f must be covered on both halves and only e is allowed on both. When f lies inside e, one
  // cover serves both halves and is copied to each.
  const uint64_t f = l0 | l1, e = u0 & u1;
  if ((f & ~e) == 0) {
    uint64_t x = 0;
    cover_bits(half, f, e, x, cubes, literals);  // the signal is not needed
    out = x | (x << half);
    return;
  }
  // Otherwise each half is covered on its own, and the counts are combined by split_literals.
  uint64_t h = 0, g = 0;
  int p0 = 0, q0 = 0, p1 = 0, q1 = 0;
  cover_bits(half, l0, u0, h, p0, q0);
  cover_bits(half, l1, u1, g, p1, q1);
  out = h | (g << half);
  cubes = p0 + p1;
  literals = split_literals((g & ~h) == 0, (h & ~g) == 0, p0, q0, p1, q1);
}

void VESK_TRUTH_COVER::cover_words(int words, const uint64_t* low, const uint64_t* up, uint64_t* out, int& cubes,
                                   int& literals) {
  if (words == 1) {
    cover_bits(64, low[0], up[0], out[0], cubes, literals);
    return;
  }
  if (is_zero(low, words)) {
    std::fill(out, out + words, 0);
    cubes = literals = 0;
    return;
  }
  if (is_ones(up, words)) {
    std::fill(out, out + words, ONES);
    cubes = 1;
    literals = 0;
    return;
  }
  const int half = words / 2;
  const uint64_t *l0 = low, *l1 = low + half, *u0 = up, *u1 = up + half;
  // Level log2(half) holds f and e. Deeper calls use lower levels, so these stay intact during
  // their own recursion.
  uint64_t* f = m_scratch[std::countr_zero(static_cast<unsigned>(half))].data();
  uint64_t* e = f + half;
  for (int i = 0; i < half; ++i) {
    f[i] = l0[i] | l1[i];
    e[i] = u0[i] & u1[i];
  }
  if (implies(f, e, half)) {
    cover_words(half, f, e, out, cubes, literals);  // the signal is not needed
    std::copy(out, out + half, out + half);
    return;
  }
  int p0 = 0, q0 = 0, p1 = 0, q1 = 0;
  cover_words(half, l0, u0, out, p0, q0);
  cover_words(half, l1, u1, out + half, p1, q1);
  cubes = p0 + p1;
  // out + half lying inside out is the case of g lying inside h.
  literals = split_literals(implies(out + half, out, half), implies(out, out + half, half), p0, q0, p1, q1);
}

// For a bit below 6, each index with that bit clear is compared with the index 2^bit above it,
// within each word. For a higher bit, each block of 2^(bit-6) words is compared with the block
// after it. Unused high bits are 0 on both sides.
int VESK_TRUTH_COVER::support_size(const TABLE& t) const {
  const int n = static_cast<int>(m_signals.size());
  int count = 0;
  for (int bit = 0; bit < n; ++bit) {
    bool depends = false;
    if (bit < 6) {
      const uint64_t clear = CLEAR_INDEX_BIT[bit];
      for (int w = 0; w < m_words && !depends; ++w) depends = ((t[w] >> (1 << bit)) & clear) != (t[w] & clear);
    } else {
      const int block = 1 << (bit - 6);
      for (int w = 0; w < m_words && !depends; w += 2 * block)
        depends = !std::equal(t.begin() + w, t.begin() + w + block, t.begin() + w + block);
    }
    if (depends) ++count;
  }
  return count;
}
