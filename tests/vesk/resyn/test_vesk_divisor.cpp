// Covers of intervals: every function of up to four variables gets a cover
// inside its bounds whose cube and literal counts are those of a written-out
// sum of products; the memo table answers repeats; division re-expresses an
// interval with a new variable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "bdd/bdd_zbdd.h"
#include "resyn/vesk_divisor.h"
#include "resyn/vesk_truth_cover.h"

namespace {

constexpr int N = 4;
constexpr uint16_t ALL = 0xffff;

// Truth table over N variables: bit i for assignment i (bit k of i = variable k).
uint16_t var_table(int k) {
  uint16_t t = 0;
  for (unsigned i = 0; i < 16; ++i)
    if ((i >> k) & 1) t |= uint16_t(1u << i);
  return t;
}

bool eval(BDD_ZBDD f, unsigned bits) {
  BDD_ZBDD_MGR* mgr = f.manager();
  while (!f.is_constant()) f = (bits >> f.variable()) & 1 ? f.high_child() : f.low_child();
  return f == mgr->true_bdd();
}

uint16_t table(const BDD_ZBDD& f) {
  uint16_t t = 0;
  for (unsigned i = 0; i < 16; ++i)
    if (eval(f, i)) t |= uint16_t(1u << i);
  return t;
}

BDD_ZBDD from_table(BDD_ZBDD_MGR& mgr, uint16_t t) {
  BDD_ZBDD f = mgr.false_bdd();
  for (unsigned i = 0; i < 16; ++i) {
    if (!((t >> i) & 1)) continue;
    BDD_ZBDD term = mgr.true_bdd();
    for (int k = 0; k < N; ++k) term &= (i >> k) & 1 ? mgr.ithvar(k) : mgr.nithvar(k);
    f |= term;
  }
  return f;
}

// A cube: literal k present when bit k of `care` is set, positive when that
// bit of `value` is set.
struct CUBE {
  unsigned care = 0, value = 0;
  uint16_t table() const {
    uint16_t t = 0;
    for (unsigned i = 0; i < 16; ++i)
      if ((i & care) == value) t |= uint16_t(1u << i);
    return t;
  }
};

// The same recursion on truth tables, writing the cubes out. The variable
// split follows the BDD order: the lowest variable either bound depends on.
bool depends(uint16_t t, int k) {
  const uint16_t v = var_table(k);
  return ((t & v) >> (1 << k)) != (t & ~v & ALL);
}
uint16_t cofactor(uint16_t t, int k, bool high) {
  const uint16_t v = var_table(k);
  const uint16_t half = high ? (t & v) >> (1 << k) : (t & ~v & ALL);
  return uint16_t(half | (half << (1 << k)));
}
std::vector<CUBE> written_isop(uint16_t low, uint16_t up) {
  if (low == 0) return {};
  if (up == ALL) return {CUBE{}};
  int x = 0;
  while (!depends(low, x) && !depends(up, x)) ++x;
  const uint16_t l0 = cofactor(low, x, false), l1 = cofactor(low, x, true);
  const uint16_t u0 = cofactor(up, x, false), u1 = cofactor(up, x, true);
  const uint16_t f = l0 | l1, e = u0 & u1;
  if ((f & ~e & ALL) == 0) return written_isop(f, e);
  std::vector<CUBE> h = written_isop(l0, u0), g = written_isop(l1, u1);
  uint16_t th = 0, tg = 0;
  for (const CUBE& c : h) th |= c.table();
  for (const CUBE& c : g) tg |= c.table();
  const bool g_in_h = (tg & ~th & ALL) == 0, h_in_g = (th & ~tg & ALL) == 0;
  std::vector<CUBE> out;
  for (CUBE c : h) {
    if (!g_in_h && h_in_g) {
      out.push_back(c);
      continue;
    }
    c.care |= 1u << x;  // x low
    out.push_back(c);
  }
  for (CUBE c : g) {
    if (g_in_h) {
      out.push_back(c);
      continue;
    }
    c.care |= 1u << x;
    c.value |= 1u << x;
    out.push_back(c);
  }
  return out;
}

class DIVISOR_TEST : public ::testing::Test {
 protected:
  BDD_ZBDD_MGR mgr{100, 50000, 1000, false, false};
  VESK_DIVISOR div{&mgr};
  BDD_ZBDD x(int k) { return mgr.ithvar(k); }

  // Cover of [low, up]: inside the bounds, and counted as the written-out
  // cubes count.
  void check(uint16_t low, uint16_t up) {
    int cubes = -1, literals = -1;
    const BDD_ZBDD cover = div.isop(from_table(mgr, low), from_table(mgr, up), cubes, literals);
    const uint16_t t = table(cover);
    ASSERT_EQ(t & low, low) << low << " " << up;
    ASSERT_EQ(t & ~up & ALL, 0) << low << " " << up;
    const std::vector<CUBE> written = written_isop(low, up);
    uint16_t union_of_cubes = 0;
    int written_literals = 0;
    for (const CUBE& c : written) {
      union_of_cubes |= c.table();
      written_literals += __builtin_popcount(c.care);
    }
    ASSERT_EQ(union_of_cubes, t) << low << " " << up;
    ASSERT_EQ(cubes, static_cast<int>(written.size())) << low << " " << up;
    ASSERT_EQ(literals, written_literals) << low << " " << up;
  }
};

TEST_F(DIVISOR_TEST, EveryFunctionOfFourVariablesIsCoveredExactlyAndCountedAsWrittenOut) {
  for (unsigned t = 0; t <= ALL; ++t) check(static_cast<uint16_t>(t), static_cast<uint16_t>(t));
}

TEST_F(DIVISOR_TEST, IntervalsGetACoverBetweenTheirBounds) {
  std::mt19937 random(11);
  for (int i = 0; i < 3000; ++i) {
    const auto f = static_cast<uint16_t>(random());
    const auto low = static_cast<uint16_t>(f & random());
    const auto up = static_cast<uint16_t>(f | random());
    check(low, up);
  }
}

TEST_F(DIVISOR_TEST, GoldenCounts) {
  const struct {
    const char* what;
    BDD_ZBDD f;
    int cubes, literals;
  } cases[] = {
      {"xor3", x(0) ^ x(1) ^ x(2), 4, 12},
      {"majority", (x(0) & x(1)) | (x(0) & x(2)) | (x(1) & x(2)), 3, 6},
      {"mux", x(0).Ite(x(1), x(2)), 2, 4},
      {"and4", x(0) & x(1) & x(2) & x(3), 1, 4},
      {"true", mgr.true_bdd(), 1, 0},
      {"false", mgr.false_bdd(), 0, 0},
  };
  for (const auto& c : cases) {
    int cubes = -1, literals = -1;
    EXPECT_TRUE(div.isop(c.f, c.f, cubes, literals) == c.f) << c.what;
    EXPECT_EQ(cubes, c.cubes) << c.what;
    EXPECT_EQ(literals, c.literals) << c.what;
  }
}

TEST_F(DIVISOR_TEST, TheTableAnswersARepeatedInterval) {
  const BDD_ZBDD f = (x(0) & x(1)) | (x(2) ^ x(3));
  int cubes = 0, literals = 0;
  div.isop(f, f, cubes, literals);
  const int lookups = div.m_lookups, hits = div.m_hits;
  int again_cubes = 0, again_literals = 0;
  div.isop(f, f, again_cubes, again_literals);
  EXPECT_EQ(div.m_lookups, lookups + 1);
  EXPECT_EQ(div.m_hits, hits + 1);
  EXPECT_EQ(again_cubes, cubes);
  EXPECT_EQ(again_literals, literals);
}

TEST_F(DIVISOR_TEST, DivisionReexpressesTheFunctionWithTheNewVariable) {
  // f = (a & b) | (c & d) | (a & b & e): the divisor a & b as y leaves
  // y | (c & d). The recursion writes c & d + a & b + a & c & d (7 literals)
  // and, after the division, y + c & y + c & d (5).
  const BDD_ZBDD f = (x(0) & x(1)) | (x(2) & x(3)) | (x(0) & x(1) & x(4));
  div.set_bounds(f);
  div.cover_interval();
  EXPECT_EQ(div.state().m_literals, 7);
  const BDD_ZBDD d = x(0) & x(1);
  EXPECT_EQ(div.literal_gain(d, 5, nullptr), 2);
  div.divide(d, 5);
  EXPECT_TRUE(div.cover() == (x(5) | (x(2) & x(3))));
  EXPECT_EQ(div.state().m_support, (std::vector<int>{2, 3, 5}));
  EXPECT_EQ(div.state().m_literals, 5);
  EXPECT_EQ(div.m_peak_bound_nodes, std::max(div.state().m_low.size(), div.state().m_up.size()));
  // The new cover with y = d is the old function again.
  EXPECT_TRUE(div.cover().Compose(5, d) == f);
}

TEST_F(DIVISOR_TEST, ALiteralGainIsThatOfTheCoverOfItsInterval) {
  // Gains priced on truth tables (an interval with don't-cares left by a
  // division) and on BDDs (more signals than the tables take).
  BDD_ZBDD wide = mgr.false_bdd();
  for (int k = 0; k < VESK_TRUTH_COVER::MAX_SIGNALS + 2; k += 2) wide |= x(k) & x(k + 1);
  const int wide_y = VESK_TRUTH_COVER::MAX_SIGNALS + 2;
  const BDD_ZBDD narrow = (x(0) & x(1)) | (x(2) ^ x(3)) | (x(0) & x(4));
  const struct {
    const char* what;
    BDD_ZBDD f, first_divisor;
    int y;
    std::vector<BDD_ZBDD> divisors;
  } cases[] = {
      {"tables", narrow, x(0) & x(1), 6, {x(2) ^ x(3), x(5) | x(4), x(0) & x(4), x(2), mgr.true_bdd()}},
      {"BDDs", wide, BDD_ZBDD(), wide_y, {x(0) & x(1), x(2) | x(5), x(wide_y - 1)}},
  };
  for (const auto& c : cases) {
    VESK_DIVISOR engine(&mgr);
    engine.set_bounds(c.f);
    engine.cover_interval();
    if (c.first_divisor.manager()) engine.divide(c.first_divisor, c.y - 1);
    const VESK_DIV_STATE& state = engine.state();
    const BDD_ZBDD cover = engine.cover();
    std::vector<BDD_ZBDD> divisors = c.divisors;
    for (int v : state.m_support) {
      divisors.push_back(cover.Constrain(x(v)));
      divisors.push_back(cover.Constrain(mgr.nithvar(v)));
    }
    for (const BDD_ZBDD& d : divisors) {
      const BDD_ZBDD differ = x(c.y) ^ d;
      int cubes = 0, literals = 0;
      const BDD_ZBDD expected = engine.isop(state.m_low & !differ, state.m_up | differ, cubes, literals);
      int size = -1;
      EXPECT_EQ(engine.literal_gain(d, c.y, &size), state.m_literals - literals) << c.what;
      EXPECT_EQ(size, expected.support_size()) << c.what;
      EXPECT_EQ(engine.literal_gain(d, c.y, nullptr), state.m_literals - literals) << c.what;
    }
  }
}

}  // namespace
