// The table-level rules of the post-route LUT passes: the rotation's partner
// ports, the latest input, and the two-LUT symmetry test with its mask
// rewrite, each checked electrically.
#include <gtest/gtest.h>

#include <random>

#include "lutopt/vesk_lut_rot.h"
#include "lutopt/vesk_pr_resyn.h"
#include "lutopt_test_support.h"

namespace {

VESK_LUT_INPUTS using_ports(std::initializer_list<int> ports) {
  VESK_LUT_INPUTS in;
  int next = 0;
  for (int p : ports) in.source[p] = next++;
  return in;
}

TEST(LutRotPartners, PlainAndExtendedPorts) {
  using V = std::vector<int>;
  struct CASE {
    const char* what;
    VESK_LUT_INPUTS inputs;
    bool extended;
    int w;
    V want;
  };
  const CASE cases[] = {
      {"ports 0-3, latest on 0: the ports above 1 up to E", using_ports({0, 1, 2, 3}), false, 0, {2, 3, 4}},
      {"port F in use: every port above", using_ports({0, 1, 5}), false, 0, {1, 2, 3, 4, 5}},
      {"ports 0-5, latest on F: none", using_ports({0, 1, 2, 3, 4, 5}), false, 5, {}},
      {"latest on 3, F free", using_ports({0, 3}), false, 3, {4}},
      {"extended, A", using_ports({0, 7}), true, 0, {1, 4}},
      {"extended, B", using_ports({1, 7}), true, 1, {4}},
      {"extended, C", using_ports({2, 7}), true, 2, {3}},
      {"extended, F", using_ports({5, 7}), true, 5, {6}},
      {"extended, D", using_ports({3, 7}), true, 3, {}},
      {"extended, E", using_ports({4, 7}), true, 4, {}},
  };
  for (const CASE& c : cases) EXPECT_EQ(vesk_lut_rot_partners(c.inputs, c.extended, c.w), c.want) << c.what;
  EXPECT_TRUE(using_ports({6}).extended());
  EXPECT_FALSE(using_ports({0, 5}).extended());
}

TEST(LutInputs, TheLatestPortIsTheSmallestSlackAndTheLowestPortOnTies) {
  const std::vector<VESK_LUTOPT_SOURCE> sources{{nullptr, -20}, {nullptr, -50}, {nullptr, -50}};
  VESK_LUT_INPUTS in;
  in.source = {VESK_LUT_PORT_VCC, 0, 2, 1, 1, VESK_LUT_PORT_OPEN, VESK_LUT_PORT_OPEN, VESK_LUT_PORT_GND};
  EXPECT_EQ(in.latest_port(sources), 2);
  in.source[2] = 0;
  EXPECT_EQ(in.latest_port(sources), 3);  // one source on ports 3 and 4: the lower
  EXPECT_EQ(VESK_LUT_INPUTS().latest_port(sources), -1);
}

// Levels of the twelve table inputs for position x: index bit set is low.
VESK_LUT_LEVELS levels_of(int x, int first) {
  VESK_LUT_LEVELS levels{};
  for (int j = 0; j < 6; ++j) levels[j] = !((x >> (first + j)) & 1);
  return levels;
}

// A reading B on port v (inverted or not), as a function of A's other pins
// (table inputs 0 to 5) and B's pins (6 to 11).
bool pair_output(uint64_t a, uint64_t b, int v, bool inverted, int x) {
  VESK_LUT_LEVELS la = levels_of(x, 0);
  la[v] = vesk_lut_mask_output(b, false, levels_of(x, 6)) != inverted;
  return vesk_lut_mask_output(a, false, la);
}

TEST(PairTable, IsThePairsElectricalFunctionWithPlainAndInvertedPortV) {
  std::mt19937_64 random(5);
  for (int n = 0; n < 6; ++n) {
    const uint64_t a = random(), b = random();
    const int v = n % 6;
    for (bool inverted : {false, true}) {
      VESK_TRUTH_TABLE f;
      vesk_resyn_pair_table(a, b, v, inverted, f);
      for (int x = 0; x < 4096; ++x) ASSERT_EQ(f.get(x), pair_output(a, b, v, inverted, x)) << n << " " << x;
    }
  }
}

TEST(PairSymmetry, XnorIsRegularAndAndNotIsInverted) {
  // B passes its input A (b = 0); A reads B on port B (v = 1), the partner on A (p = 0).
  const uint64_t buffer = lutopt_mask("A");
  VESK_TRUTH_TABLE f;
  vesk_resyn_pair_table(lutopt_mask("A&B|!A&!B"), buffer, 1, false, f);
  EXPECT_EQ(vesk_resyn_symmetry(f, 0, 0), VESK_RESYN_SYMMETRY::REGULAR);
  vesk_resyn_pair_table(lutopt_mask("A&!B"), buffer, 1, false, f);
  EXPECT_EQ(vesk_resyn_symmetry(f, 0, 0), VESK_RESYN_SYMMETRY::INVERTED);
  vesk_resyn_pair_table(lutopt_mask("A&!B|C"), buffer, 1, false, f);
  EXPECT_EQ(vesk_resyn_symmetry(f, 0, 2), VESK_RESYN_SYMMETRY::NONE);
}

// The rewrite of a found partner keeps the pair's function: B's pin b takes
// A's pin p's signal and flag, A's pin p takes B's pin b's, and with inverted
// symmetry both masks invert the moved input. Signals: A's pins 0-5, B's 6-11.
TEST(PairSymmetry, EveryFoundPartnersRewriteKeepsTheFunction) {
  std::mt19937_64 random(11);
  int found = 0;
  for (int n = 0; n < 400; ++n) {
    // Sparse random functions of three inputs have symmetries often enough.
    auto small = [&] { return uint64_t(random() & 0xFF) * 0x0101010101010101ull; };
    const uint64_t a = small(), b = small();
    const int v = static_cast<int>(random() % 3), bport = static_cast<int>(random() % 3);
    const bool v_inv = random() & 1;
    VESK_TRUTH_TABLE f;
    vesk_resyn_pair_table(a, b, v, v_inv, f);
    for (int p = 0; p < 3; ++p) {
      if (p == v) continue;
      const VESK_RESYN_SYMMETRY s = vesk_resyn_symmetry(f, bport, p);
      if (s == VESK_RESYN_SYMMETRY::NONE) continue;
      ++found;
      const bool inv = s == VESK_RESYN_SYMMETRY::INVERTED;
      auto flip = [](uint64_t m, int k) {
        VESK_TRUTH_TABLE6 out;
        vesk_lutmask_invert_input(VESK_TRUTH_TABLE6::replicated(m), k, out);
        return out.m_words[0];
      };
      const uint64_t a2 = inv ? flip(a, p) : a, b2 = inv ? flip(b, bport) : b;
      for (int x = 0; x < 4096; ++x) {
        // After the rewrite B's pin b carries A's old pin-p level, A's pin p B's old pin-b level.
        VESK_LUT_LEVELS lb = levels_of(x, 6), la = levels_of(x, 0);
        const bool old_p = la[p], old_b = lb[bport];
        lb[bport] = old_p;
        la[p] = old_b;
        la[v] = vesk_lut_mask_output(b2, false, lb) != v_inv;
        ASSERT_EQ(vesk_lut_mask_output(a2, false, la), pair_output(a, b, v, v_inv, x)) << n << " " << p;
      }
    }
  }
  EXPECT_GT(found, 20);
}

TEST(PairSymmetry, AnInvertedPortVWouldMisleadTheUninvertedTable) {
  // A = B's output XOR pin A, read through an inverted port B. Composed as
  // if plain, the table is another function: the flag must enter it.
  const uint64_t a = lutopt_mask("A&!B|!A&B"), b = lutopt_mask("A&C");
  VESK_TRUTH_TABLE plain, inverted;
  vesk_resyn_pair_table(a, b, 1, false, plain);
  vesk_resyn_pair_table(a, b, 1, true, inverted);
  EXPECT_NE(plain, inverted);
  EXPECT_EQ(inverted, ~plain);
}

}  // namespace
