// LUT truth tables.
//
// Bit i of the value is the LUT output for index i, and bit k of an index set
// means input k is LOW (active-low index). The index operations (imask,
// invert_input, switch_inputs, rotate_inputs, cofactors) work on index bits;
// set_equation and tie_input_to_constant speak of electrical input levels and
// translate them. A mask of n inputs uses the low 2^n bits.
#pragma once

#include <cstdint>
#include <span>
#include <string>

class CDB_LUTMASK {
 public:
  static constexpr int max_num_inputs = 6;

  CDB_LUTMASK() = default;
  CDB_LUTMASK(int num_inputs, uint64_t value) { set_value(num_inputs, value); }

  void set_value(int num_inputs, uint64_t value);
  uint64_t get_value() const { return m_value; }
  int get_num_inputs() const { return m_num_inputs; }

  bool operator==(const CDB_LUTMASK& other) const = default;

  bool is_independent_of(int input) const;
  // Raising input `input` never lowers (positive) or never raises (negative)
  // the output; both hold for an input the mask ignores, neither for an
  // XOR-like input.
  bool is_positive_unate(int input) const;
  bool is_negative_unate(int input) const;
  bool is_const_0() const { return m_value == 0; }
  bool is_const_1() const { return m_value == width_mask(m_num_inputs); }

  // The mask whose output is index bit `input`: 0xAAAA... for input 0.
  // Electrically an inverter of that input; its complement is a buffer.
  static CDB_LUTMASK imask(int num_inputs, int input);

  CDB_LUTMASK& invert();                 // complements the output
  CDB_LUTMASK& invert_input(int input);  // swaps bits j and j ^ (1 << input)
  CDB_LUTMASK& switch_inputs(int a, int b);
  // perm[k] is the new position of input k: position perm[k] then carries what
  // input k carried.
  CDB_LUTMASK& rotate_inputs(std::span<const int> perm);

  // Letters A..F are inputs 0..5; operators ! & | and parentheses, in that
  // order of precedence. Gives a 6-input mask; false (mask unchanged) on a
  // malformed text.
  bool set_equation(const std::string& text);
  // Fixes the electrical level of input `letter` ('A'..'F'); the mask then no
  // longer depends on it.
  CDB_LUTMASK& tie_input_to_constant(char letter, bool level);

  // The 16-bit quarters selected by q0..q3, lowest first: one quarter gives a
  // 4-input mask, two give a 5-input mask.
  CDB_LUTMASK get_sub_lutmask_from_4luts(bool q0, bool q1, bool q2, bool q3) const;

  // Upper-case hex of the low 2^num_inputs bits, zero-padded.
  static std::string get_string_value(uint64_t value, int num_inputs);
  static std::string get_string_value(const CDB_LUTMASK& mask, int num_inputs) {
    return get_string_value(mask.get_value(), num_inputs);
  }

  static uint64_t width_mask(int num_inputs) {
    return num_inputs >= 6 ? ~uint64_t{0} : (uint64_t{1} << (1u << num_inputs)) - 1;
  }

 private:
  int index_count() const { return 1 << m_num_inputs; }
  // Outputs with input `input` high and low, at the indices where its index
  // bit is clear.
  uint64_t output_with_input_high(int input) const;
  uint64_t output_with_input_low(int input) const;
  bool bit(unsigned index) const { return (m_value >> index) & 1u; }

  int m_num_inputs = 0;
  uint64_t m_value = 0;
};
