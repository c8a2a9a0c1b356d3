// Twelve- and six-input truth tables against bit-by-bit references, the LUT
// builders, and the free-partner test.
#include <gtest/gtest.h>

#include <random>

#include "h/vesk_incr_route.h"
#include "host_test/host_test.h"
#include "vesk_lut_eval.h"
#include "vesk_test_support.h"
#include "vesk_vcm_fixture.h"

namespace {

template <int W>
std::vector<VESK_TRUTH_TABLE_OF<W>> sample_tables() {
  using T = VESK_TRUTH_TABLE_OF<W>;
  // The all-zero and all-one constants come first, then each single-input projection, then eight
  // random tables. The fixed seed 31 keeps every run identical.
  std::vector<T> out{T(), T::replicated(~uint64_t{0})};
  for (int k = 0; k < T::num_inputs; ++k) {
    T single;
    vesk_lutmask_input_mask(k, single);
    out.push_back(single);
  }
  std::mt19937_64 random(31);
  for (int n = 0; n < 8; ++n) {
    T t;
    for (uint64_t& w : t.m_words) w = random();
    out.push_back(t);
  }
  return out;
}

// The reference: position by position.
template <int W, class F>
VESK_TRUTH_TABLE_OF<W> reference(F value_at) {
  VESK_TRUTH_TABLE_OF<W> r;
  // A table of width W holds 64*W positions: 64 for six inputs, 4096 for twelve.
  for (int x = 0; x < 64 * W; ++x) r.set(x, value_at(x));
  return r;
}

template <int W>
void check_operations() {
  using T = VESK_TRUTH_TABLE_OF<W>;
  for (const T& f : sample_tables<W>()) {
    for (int k = 0; k < T::num_inputs; ++k) {
      // Position weight of input k. For k=2, bit is 4, so the positive cofactor at x=1 must equal
      // f at 5.
      const int bit = 1 << k;
      T out;
      vesk_lutmask_positive_cofactor(f, k, out);
      EXPECT_EQ(out, reference<W>([&](int x) { return f.get(x | bit); })) << k;
      vesk_lutmask_negative_cofactor(f, k, out);
      EXPECT_EQ(out, reference<W>([&](int x) { return f.get(x & ~bit); })) << k;
      vesk_lutmask_invert_input(f, k, out);
      EXPECT_EQ(out, reference<W>([&](int x) { return f.get(x ^ bit); })) << k;
      bool depends = false;
      // f depends on input k if some pair of positions differing only in bit k differ in value.
      for (int x = 0; x < 64 * W; ++x) depends = depends || f.get(x) != f.get(x ^ bit);
      EXPECT_EQ(vesk_lutmask_depends_on_input(f, k), depends) << k;
      // The shifts are exact on a table masked to the half they move away from.
      T high, low;
      // high holds the positions where input k is 1. low is f with those positions cleared.
      vesk_lutmask_input_mask(k, high);
      low = f & ~high;
      vesk_lutmask_shift_up(low, k, out);
      EXPECT_EQ(out, reference<W>([&](int x) { return (x & bit) && f.get(x - bit); })) << k;
      vesk_lutmask_shift_down(f & high, k, out);
      EXPECT_EQ(out, reference<W>([&](int x) { return !(x & bit) && f.get(x + bit); })) << k;
      for (int c = 0; c < T::num_inputs; ++c) {
        vesk_lutmask_swap_inputs(f, k, c, out);
        // For k=0 and c=1 at x=1 (a_bit 1, c_bit 0), the swapped table reads f at position 2.
        EXPECT_EQ(out, reference<W>([&](int x) {
                    const int a_bit = (x >> k) & 1, c_bit = (x >> c) & 1;
                    return f.get((x & ~bit & ~(1 << c)) | (c_bit << k) | (a_bit << c));
                  }))
            << k << " " << c;
      }
    }
    int support = 0;
    for (int k = 0; k < T::num_inputs; ++k) support += vesk_lutmask_depends_on_input(f, k);
    EXPECT_EQ(vesk_lutmask_support_size(f), support);
  }
}

TEST(TruthTable, EveryOperationOnBothSizesMatchesTheReference) {
  check_operations<1>();
  check_operations<64>();
}

TEST(TruthTable, ProjectionsAndConstants) {
  EXPECT_EQ(vesk_lutmask_input_projection(0), 0xAAAAAAAAAAAAAAAAull);
  EXPECT_EQ(vesk_lutmask_input_projection(5), 0xFFFFFFFF00000000ull);
  EXPECT_EQ(vesk_lutmask_input_projection(6), 0u);
  EXPECT_EQ(vesk_lutmask_support_size(VESK_TRUTH_TABLE()), 0);
  // A constant depends on no input, so its support is 0.
  EXPECT_EQ(vesk_lutmask_support_size(VESK_TRUTH_TABLE::replicated(~uint64_t{0})), 0);
  // Cofactoring input 11 copies words 32 to 63 into both halves.
  VESK_TRUTH_TABLE f, out;
  // Input 11 has weight 2048, which is word 32. The positive cofactor therefore fills word w from
  // word 32+(w&31): for example, both word 5 and word 37 take word 37.
  for (int w = 0; w < 64; ++w) f.m_words[w] = uint64_t(w) * 0x9E3779B97F4A7C15ull;
  vesk_lutmask_positive_cofactor(f, 11, out);
  for (int w = 0; w < 64; ++w) EXPECT_EQ(out.m_words[w], f.m_words[32 + (w & 31)]);
}

TEST(TruthTable, BuildersFromMasks) {
  const uint64_t mask = 0x0123456789ABCDEFull;
  // Placements -3 everywhere: the replicated mask.
  VESK_TRUTH_TABLE t;
  // -3 keeps input j at position j. The six-input mask is then only repeated across all 4096
  // positions.
  vesk_lutmask_from_lut_inputs(mask, {-3, -3, -3, -3, -3, -3}, t);
  EXPECT_EQ(t, VESK_TRUTH_TABLE::replicated(mask));
  // Inputs at new places, one tied high (-1) and one low (-2), electrically.
  const std::array<int, 6> placement{7, -1, 0, -3, 11, -2};
  vesk_lutmask_from_lut_inputs(mask, placement, t);
  for (int x = 0; x < 4096; ++x) {
    VESK_LUT_LEVELS levels{};
    // The reference hands vesk_lut_mask_output the complement of each input's bit as its level. A
    // -1 input gets true and a -2 input gets false.
    for (int j = 0; j < 6; ++j)
      levels[j] = placement[j] >= 0 ? !((x >> placement[j]) & 1) : placement[j] == -1 ? true
                                                                 : placement[j] == -2 ? false
                                                                                      : !((x >> j) & 1);
    ASSERT_EQ(t.get(x), vesk_lut_mask_output(mask, false, levels)) << x;
  }
}

TEST(TruthTable, BuildersFromALutAndTheFreePartner) {
  VESK_VCM_FIXTURE f;
  // a = f(r0, in) in ALE 0 of LAB (2, 0), upper half; the lower half is empty.
  VESK_TRUTH_TABLE low, high, swapped;
  vesk_lutmask_from_lut(f.a, false, low);
  EXPECT_EQ(low, VESK_TRUTH_TABLE::replicated(vesk_get_lutmask(f.a)));
  vesk_lutmask_from_lut(f.a, true, high);
  // The upper half sees a's inputs moved up by six places, so position x reads the lower table at
  // x>>6.
  for (int x = 0; x < 4096; ++x) ASSERT_EQ(high.get(x), low.get(x >> 6)) << x;
  vesk_lutmask_swap_inputs(low, 0, 6, swapped);
  for (int x = 0; x < 4096; ++x)
    ASSERT_EQ(swapped.get(x), low.get((x & ~1) | ((x >> 6) & 1))) << x;
  // a depends on exactly two inputs, r0 and in.
  EXPECT_EQ(vesk_lutmask_support_size(low), 2);

  EXPECT_TRUE(vesk_lut_partner_location_free(f.a));
  const DYGR_PLACE_INFO& place = *f.design->device()->get_die_info()->get_place_info();
  // A register moved into a companion slot of the empty half.
  f.amu->set_gid(f.r2, place.get_lab_slot_gid(2, 0, 1), false);
  EXPECT_FALSE(vesk_lut_partner_location_free(f.a));
  f.amu->return_to_vcm_checkpoint(0);
  EXPECT_TRUE(vesk_lut_partner_location_free(f.a));
  // A LUT moved into the partner half of l0 (ALE 1 of LAB (2, 2)).
  ASSERT_TRUE(vesk_lut_partner_location_free(f.loads[0]));
  f.amu->set_gid(f.loads[1], place.get_lab_slot_gid(2, 2, 9), false);
  EXPECT_FALSE(vesk_lut_partner_location_free(f.loads[0]));
  f.amu->return_to_vcm_checkpoint(0);

  // r0 is a register, not a LUT, so both calls raise an internal error, which this scope turns
  // into an exception.
  host_test::THROWING_INTERNAL_ERRORS throwing;
  EXPECT_THROW(vesk_lut_partner_location_free(f.r0), host_test::INTERNAL_ERROR);
  EXPECT_THROW(vesk_lutmask_from_lut(f.r0, false, low), host_test::INTERNAL_ERROR);
}

}  // namespace
