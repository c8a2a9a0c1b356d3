#include "cdb/cdb_lut_inversion.h"

#include <cstdint>
#include <utility>

#include "cdb/cdb_atom_node.h"

namespace {

// Flips bit `bit` of the index of a 32-bit half.
uint32_t invert_half_index_bit(uint32_t half, int bit) {
  uint32_t out = 0;
  for (unsigned i = 0; i < 32; ++i)
    if ((half >> (i ^ (1u << bit))) & 1u) out |= 1u << i;
  return out;
}

// The half-index bit through which each input reaches the lower and the
// upper half of an extended LUT; -1 where the half does not read the input.
constexpr int LOWER_BIT[8] = {0, 1, 2, 3, 4, -1, -1, -1};
constexpr int UPPER_BIT[8] = {0, 1, -1, -1, 4, 2, 3, -1};

bool absorb(const CDB_ATOM_ITERM* iterm, bool* restructure, unsigned long long* mask, int max_input) {
  const CDB_ATOM_NODE* lut = iterm->get_my_node();
  const int input = iterm->get_port_type() - DB_DATAA;
  if (!lut || !lut->is_lcell_comb() || input < 0 || input > max_input) return false;
  if (!lut->test_bit(CDB_ATOM_BITS_EXTENDED_LUT)) {
    if (input >= CDB_LUTMASK::max_num_inputs) return false;
    *mask = CDB_LUTMASK(CDB_LUTMASK::max_num_inputs, *mask).invert_input(input).get_value();
    return true;
  }
  auto lower = static_cast<uint32_t>(*mask);
  auto upper = static_cast<uint32_t>(*mask >> 32);
  if (input == 7) {
    std::swap(lower, upper);
    *restructure = true;
  } else {
    if (LOWER_BIT[input] >= 0) lower = invert_half_index_bit(lower, LOWER_BIT[input]);
    if (UPPER_BIT[input] >= 0) upper = invert_half_index_bit(upper, UPPER_BIT[input]);
  }
  *mask = (static_cast<unsigned long long>(upper) << 32) | lower;
  return true;
}

}  // namespace

bool cdb_atom_absorb_iterm_inv_vr(const CDB_ATOM_ITERM* iterm, bool* restructure, unsigned long long* mask) {
  return absorb(iterm, restructure, mask, 7);
}

bool cdb_atom_absorb_iterm_inv(const CDB_ATOM_ITERM* iterm, bool* restructure, unsigned long long* mask) {
  return absorb(iterm, restructure, mask, 6);
}
