// Truth tables of functions of up to twelve inputs, for the post-route LUT
// rewrites that reason about one or two LUTs at a time: the twelve-input
// table (64 words, 4096 bits) and the six-input table (one word, a LUT
// mask's layout). Bit x of a table is the value for the input vector x whose
// bit k is input k: inputs 0 to 5 pick a bit inside a word, inputs 6 to 11
// pick the word. With a LUT mask's active-low index, "input k is 1" means
// index bit k set (the signal low); the operations are index arithmetic.
//
// Every operation reads its table and writes a new one into storage the
// caller gives, which must not be the argument's.
#pragma once

#include <array>
#include <cstdint>

class CDB_ATOM_NODE;

template <int WORDS>
struct VESK_TRUTH_TABLE_OF {
  static_assert(WORDS == 1 || WORDS == 64);
  static constexpr int num_inputs = WORDS == 1 ? 6 : 12;
  static constexpr int num_words = WORDS;

  std::array<uint64_t, WORDS> m_words{};

  // Every word set to `word`.
  static VESK_TRUTH_TABLE_OF replicated(uint64_t word) {
    VESK_TRUTH_TABLE_OF t;
    t.m_words.fill(word);
    return t;
  }
  bool operator==(const VESK_TRUTH_TABLE_OF&) const = default;
  bool get(int x) const { return (m_words[x >> 6] >> (x & 63)) & 1u; }
  void set(int x, bool value) {
    const uint64_t bit = uint64_t{1} << (x & 63);
    m_words[x >> 6] = value ? (m_words[x >> 6] | bit) : (m_words[x >> 6] & ~bit);
  }
  bool is_zero() const {
    for (uint64_t w : m_words)
      if (w != 0) return false;
    return true;
  }
  bool is_ones() const {
    for (uint64_t w : m_words)
      if (w != ~uint64_t{0}) return false;
    return true;
  }
  bool is_constant() const { return is_zero() || is_ones(); }

  friend VESK_TRUTH_TABLE_OF operator&(const VESK_TRUTH_TABLE_OF& a, const VESK_TRUTH_TABLE_OF& b) {
    VESK_TRUTH_TABLE_OF r;
    for (int i = 0; i < WORDS; ++i) r.m_words[i] = a.m_words[i] & b.m_words[i];
    return r;
  }
  friend VESK_TRUTH_TABLE_OF operator|(const VESK_TRUTH_TABLE_OF& a, const VESK_TRUTH_TABLE_OF& b) {
    VESK_TRUTH_TABLE_OF r;
    for (int i = 0; i < WORDS; ++i) r.m_words[i] = a.m_words[i] | b.m_words[i];
    return r;
  }
  friend VESK_TRUTH_TABLE_OF operator~(const VESK_TRUTH_TABLE_OF& a) {
    VESK_TRUTH_TABLE_OF r;
    for (int i = 0; i < WORDS; ++i) r.m_words[i] = ~a.m_words[i];
    return r;
  }
};

using VESK_TRUTH_TABLE = VESK_TRUTH_TABLE_OF<64>;
using VESK_TRUTH_TABLE6 = VESK_TRUTH_TABLE_OF<1>;

// The word whose bit j is set exactly when bit k of j is (k from 0 to 5); 0
// for any other k.
uint64_t vesk_lutmask_input_projection(int k);
// The table whose positions with input k at 1 are set.
template <int W>
void vesk_lutmask_input_mask(int k, VESK_TRUTH_TABLE_OF<W>& out);

// out(x) = f(x with input k at 1), on both halves of k.
template <int W>
void vesk_lutmask_positive_cofactor(const VESK_TRUTH_TABLE_OF<W>& f, int k, VESK_TRUTH_TABLE_OF<W>& out);
// out(x) = f(x with input k at 0).
template <int W>
void vesk_lutmask_negative_cofactor(const VESK_TRUTH_TABLE_OF<W>& f, int k, VESK_TRUTH_TABLE_OF<W>& out);
// out(x) = f(x XOR 2^k): the two halves of k exchanged.
template <int W>
void vesk_lutmask_invert_input(const VESK_TRUTH_TABLE_OF<W>& f, int k, VESK_TRUTH_TABLE_OF<W>& out);
// out(x) = f(x with bits a and c exchanged).
template <int W>
void vesk_lutmask_swap_inputs(const VESK_TRUTH_TABLE_OF<W>& f, int a, int c, VESK_TRUTH_TABLE_OF<W>& out);
// The low half of k moved into the high half, the low half cleared. For k
// below 6 whole words shift by 2^k bits, which is exact only when f is zero on
// the high half.
template <int W>
void vesk_lutmask_shift_up(const VESK_TRUTH_TABLE_OF<W>& f, int k, VESK_TRUTH_TABLE_OF<W>& out);
// The high half of k moved into the low half, the high half cleared; exact
// for k below 6 only when f is zero on the low half.
template <int W>
void vesk_lutmask_shift_down(const VESK_TRUTH_TABLE_OF<W>& f, int k, VESK_TRUTH_TABLE_OF<W>& out);
template <int W>
bool vesk_lutmask_depends_on_input(const VESK_TRUTH_TABLE_OF<W>& f, int k);
// The number of inputs f depends on.
template <int W>
int vesk_lutmask_support_size(const VESK_TRUTH_TABLE_OF<W>& f);

// The LUT's function on inputs 0 to 5, or with `upper` on 6 to 11 (LUT input
// j at table input j + 6). A non-LUT atom is an internal error.
void vesk_lutmask_from_lut(const CDB_ATOM_NODE* lut, bool upper, VESK_TRUTH_TABLE& out);
// The mask's function with LUT input j at table input placement[j] (distinct
// where 0 or more); -1 ties input j to logic 1 (its signal high: index bit 0),
// -2 to logic 0, any other negative value leaves it where it is.
void vesk_lutmask_from_lut_inputs(uint64_t mask, const std::array<int, 6>& placement, VESK_TRUTH_TABLE& out);
// The LUT's partner half-location and the register sub-locations that go
// with it hold no atom. A non-LUT atom is an internal error.
bool vesk_lut_partner_location_free(const CDB_ATOM_NODE* lut);
