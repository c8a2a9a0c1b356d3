/*
 * Truth-table operations on a 64-bit value with active-low indices. Most index transforms rebuild
 * the value bit by bit, reading the old bit at a remapped index for each new index i. set_equation
 * runs a small parser once per index to fill a 6-input mask. set_value and invert trim the value
 * to its width with width_mask.
 */
#include "cdb/cdb_lutmask.h"

#include <cctype>
#include <cstdio>

#include "msg/msg.h"

namespace {

// Recursive-descent evaluation of an equation for one assignment of levels.
class EQUATION_PARSER {
 public:
  // Only a reference to the text is kept, so the string must outlive the parser; bit k of levels
  // is the electrical level of input k, with 1 read as true.
  EQUATION_PARSER(const std::string& text, unsigned levels) : m_text(text), m_levels(levels) {}

  // False when the text is malformed.
  bool evaluate(bool& result) {
    // Resetting the position and the error flag lets evaluate run again on the same text.
    m_pos = 0;
    m_ok = true;
    result = parse_or();
    skip_blanks();
    // The whole text must be consumed: "A B" parses A, stops at B and fails.
    return m_ok && m_pos == m_text.size();
  }

 private:
  void skip_blanks() {
    while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos]))) ++m_pos;
  }
  bool accept(char c) {
    skip_blanks();
    if (m_pos < m_text.size() && m_text[m_pos] == c) {
      ++m_pos;
      return true;
    }
    return false;
  }
  bool parse_or() {
    bool value = parse_and();
    while (accept('|')) value = parse_and() || value;
    return value;
  }
  bool parse_and() {
    bool value = parse_not();
    while (accept('&')) value = parse_not() && value;
    return value;
  }
  bool parse_not() {
    if (accept('!')) return !parse_not();
    if (accept('(')) {
      const bool value = parse_or();
      // A missing ')' only sets the error flag, so parsing carries on and evaluate reports the
      // failure.
      if (!accept(')')) m_ok = false;
      return value;
    }
    skip_blanks();
    if (m_pos < m_text.size()) {
      const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(m_text[m_pos])));
      // Letters are case-insensitive and limited to A..F; anything else, including the end of the
      // text, falls through to the error below.
      if (letter >= 'A' && letter < 'A' + CDB_LUTMASK::max_num_inputs) {
        ++m_pos;
        return (m_levels >> (letter - 'A')) & 1u;
      }
    }
    m_ok = false;
    return false;
  }

  const std::string& m_text;
  unsigned m_levels;
  size_t m_pos = 0;
  bool m_ok = true;
};

}  // namespace

void CDB_LUTMASK::set_value(int num_inputs, uint64_t value) {
  MSG_ASSERT(num_inputs >= 0 && num_inputs <= max_num_inputs, "CDB");
  m_num_inputs = num_inputs;
  // Bits beyond 2^num_inputs are dropped: with 4 inputs, 0x1FFFF keeps 0xFFFF.
  m_value = value & width_mask(num_inputs);
}

bool CDB_LUTMASK::is_independent_of(int input) const {
  // An input outside the mask counts as unused.
  if (input < 0 || input >= m_num_inputs) return true;
  CDB_LUTMASK flipped = *this;
  // If exchanging the two cofactors leaves the value unchanged, the output ignores the input.
  flipped.invert_input(input);
  return flipped.m_value == m_value;
}

uint64_t CDB_LUTMASK::output_with_input_high(int input) const {
  // imask covers the indices whose bit is set (input low); clearing them leaves the outputs for a
  // high input at their own indices.
  return m_value & ~imask(m_num_inputs, input).get_value();
}

uint64_t CDB_LUTMASK::output_with_input_low(int input) const {
  // Shifting by 2^input moves index j | (1 << input) down to j, so both cofactors line up where
  // the bit is clear; for input 0, bit 1 lands on bit 0.
  return (m_value >> (1u << input)) & ~imask(m_num_inputs, input).get_value();
}

bool CDB_LUTMASK::is_positive_unate(int input) const {
  if (is_independent_of(input)) return true;
  // Positive unate: no index where the low level gives 1 and the high level gives 0.
  return (output_with_input_low(input) & ~output_with_input_high(input)) == 0;
}

bool CDB_LUTMASK::is_negative_unate(int input) const {
  if (is_independent_of(input)) return true;
  return (output_with_input_high(input) & ~output_with_input_low(input)) == 0;
}

CDB_LUTMASK CDB_LUTMASK::imask(int num_inputs, int input) {
  MSG_ASSERT(input >= 0 && input < num_inputs, "CDB");
  uint64_t value = 0;
  // For 2 inputs and input 0, indices 1 and 3 have bit 0 set, which gives 0xA.
  for (unsigned i = 0; i < (1u << num_inputs); ++i)
    if ((i >> input) & 1u) value |= uint64_t{1} << i;
  return CDB_LUTMASK(num_inputs, value);
}

CDB_LUTMASK& CDB_LUTMASK::invert() {
  // Masking keeps bits above the width at zero, so is_const_1 and equality still hold.
  m_value = ~m_value & width_mask(m_num_inputs);
  return *this;
}

CDB_LUTMASK& CDB_LUTMASK::invert_input(int input) {
  MSG_ASSERT(input >= 0 && input < m_num_inputs, "CDB");
  uint64_t value = 0;
  for (int i = 0; i < index_count(); ++i)
    if (bit(static_cast<unsigned>(i ^ (1 << input)))) value |= uint64_t{1} << i;
  m_value = value;
  return *this;
}

CDB_LUTMASK& CDB_LUTMASK::switch_inputs(int a, int b) {
  MSG_ASSERT(a >= 0 && a < m_num_inputs && b >= 0 && b < m_num_inputs, "CDB");
  uint64_t value = 0;
  for (int i = 0; i < index_count(); ++i) {
    const int bit_a = (i >> a) & 1, bit_b = (i >> b) & 1;
    // source is i with bits a and b exchanged: for a=0 and b=2, index 1 reads old index 4.
    const int source = (i & ~((1 << a) | (1 << b))) | (bit_a << b) | (bit_b << a);
    if (bit(static_cast<unsigned>(source))) value |= uint64_t{1} << i;
  }
  m_value = value;
  return *this;
}

CDB_LUTMASK& CDB_LUTMASK::rotate_inputs(std::span<const int> perm) {
  MSG_ASSERT(perm.size() >= static_cast<size_t>(m_num_inputs), "CDB");
  uint64_t value = 0;
  for (int i = 0; i < index_count(); ++i) {
    int source = 0;
    for (int k = 0; k < m_num_inputs; ++k) {
      MSG_ASSERT(perm[k] >= 0 && perm[k] < m_num_inputs, "CDB");
      // Old input k's index bit comes from position perm[k] of the new index, so that position
      // carries what input k carried.
      source |= ((i >> perm[k]) & 1) << k;
    }
    if (bit(static_cast<unsigned>(source))) value |= uint64_t{1} << i;
  }
  m_value = value;
  return *this;
}

bool CDB_LUTMASK::set_equation(const std::string& text) {
  uint64_t value = 0;
  for (unsigned i = 0; i < 64; ++i) {
    // Index bit k set means input k is low.
    EQUATION_PARSER parser(text, ~i & 63u);
    bool output = false;
    if (!parser.evaluate(output)) return false;
    if (output) value |= uint64_t{1} << i;
  }
  set_value(max_num_inputs, value);
  return true;
}

CDB_LUTMASK& CDB_LUTMASK::tie_input_to_constant(char letter, bool level) {
  const int input = std::toupper(static_cast<unsigned char>(letter)) - 'A';
  MSG_ASSERT(input >= 0 && input < m_num_inputs, "CDB");
  // A high level corresponds to a cleared index bit, a low level to a set one.
  const int index_bit = level ? 0 : 1 << input;
  uint64_t value = 0;
  for (int i = 0; i < index_count(); ++i)
    if (bit(static_cast<unsigned>((i & ~(1 << input)) | index_bit))) value |= uint64_t{1} << i;
  m_value = value;
  return *this;
}

CDB_LUTMASK CDB_LUTMASK::get_sub_lutmask_from_4luts(bool q0, bool q1, bool q2, bool q3) const {
  const bool selected[4] = {q0, q1, q2, q3};
  uint64_t value = 0;
  int count = 0;
  for (int q = 0; q < 4; ++q) {
    if (!selected[q]) continue;
    // A third selected quarter would not fit in five inputs.
    MSG_ASSERT(count < 2, "CDB");
    // Quarter q is bits 16q..16q+15 and lands at 16*count, so selecting q1 and q3 packs bits 16-31
    // and 48-63 into the low 32 bits.
    value |= ((m_value >> (16 * q)) & 0xffffu) << (16 * count);
    ++count;
  }
  MSG_ASSERT(count > 0, "CDB");
  return CDB_LUTMASK(count == 1 ? 4 : 5, value);
}

std::string CDB_LUTMASK::get_string_value(uint64_t value, int num_inputs) {
  // One hex digit holds four outputs: 3 inputs give 2 digits, 6 give 16, and 2 or fewer give one
  // digit.
  const int digits = num_inputs <= 2 ? 1 : 1 << (num_inputs - 2);
  char text[24];
  std::snprintf(text, sizeof text, "%0*llX", digits,
                static_cast<unsigned long long>(value & width_mask(num_inputs)));
  return text;
}
