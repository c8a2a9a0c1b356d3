// Covers of intervals on truth tables: the same cover, cubes, literals and
// support as the BDD recursion of the divisor on every interval tried, for
// tables of one word (fewer than six signals, six) and of several words, over
// signals that are not consecutive BDD indices; the tables of functions and
// of single signals; the limit on the signals.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "bdd/bdd_zbdd.h"
#include "resyn/vesk_divisor.h"
#include "resyn/vesk_truth_cover.h"

namespace {

class TRUTH_COVER_TEST : public ::testing::Test {
 protected:
  BDD_ZBDD_MGR mgr{100, 50000, 1000, false, false};
  VESK_DIVISOR div{&mgr};
  VESK_TRUTH_COVER truth;
  std::mt19937 random{5};

  // Signals 1, 3, 4, 6, ...: gaps in the BDD order that the tables skip.
  static std::vector<int> signals_of(int n) {
    std::vector<int> signals;
    for (int k = 0; k < n; ++k) signals.push_back(k + (k + 1) / 2);
    return signals;
  }

  // The value of `f` for table index `index` over `signals` (the first
  // signal is the index's most significant bit).
  static bool eval(BDD_ZBDD f, const std::vector<int>& signals, unsigned index) {
    BDD_ZBDD_MGR* m = f.manager();
    const int n = static_cast<int>(signals.size());
    while (!f.is_constant()) {
      int p = 0;
      while (signals[p] != f.variable()) ++p;
      f = (index >> (n - 1 - p)) & 1 ? f.high_child() : f.low_child();
    }
    return f == m->true_bdd();
  }

  // A function over the signals from position `p` on that is 1 on about
  // `percent` of the points.
  BDD_ZBDD random_function(const std::vector<int>& signals, int percent, size_t p = 0) {
    if (p == signals.size()) return static_cast<int>(random() % 100) < percent ? mgr.true_bdd() : mgr.false_bdd();
    return mgr.ithvar(signals[p]).Ite(random_function(signals, percent, p + 1),
                                      random_function(signals, percent, p + 1));
  }

  // Both recursions on [low, up] give the same cover and counts.
  void check(const BDD_ZBDD& low, const BDD_ZBDD& up, const char* what) {
    int cubes = -1, literals = -1;
    const BDD_ZBDD bdd_cover = div.isop(low, up, cubes, literals);
    VESK_TRUTH_COVER::TABLE low_table, up_table, cover, expected;
    truth.table_of(low, low_table);
    truth.table_of(up, up_table);
    int table_cubes = -1, table_literals = -1;
    truth.cover(low_table, up_table, cover, table_cubes, table_literals);
    truth.table_of(bdd_cover, expected);
    ASSERT_EQ(cover, expected) << what;
    ASSERT_EQ(table_cubes, cubes) << what;
    ASSERT_EQ(table_literals, literals) << what;
    ASSERT_EQ(truth.support_size(cover), bdd_cover.support_size()) << what;
  }
};

TEST_F(TRUTH_COVER_TEST, EveryIntervalGetsTheCoverAndCountsOfTheBddRecursion) {
  for (const int n : {1, 3, 5, 6, 7, 9}) {
    const std::vector<int> signals = signals_of(n);
    ASSERT_TRUE(truth.set_signals(signals));
    BDD_ZBDD parity = mgr.false_bdd(), chain = mgr.false_bdd();
    for (int p = 0; p < n; ++p) {
      parity = parity ^ mgr.ithvar(signals[p]);
      chain = p % 2 ? chain & mgr.ithvar(signals[p]) : chain | mgr.ithvar(signals[p]);
    }
    const BDD_ZBDD first = mgr.ithvar(signals[0]), last = mgr.ithvar(signals[n - 1]);
    const struct {
      const char* what;
      BDD_ZBDD low, up;
    } cases[] = {
        {"false", mgr.false_bdd(), mgr.false_bdd()},
        {"true", mgr.true_bdd(), mgr.true_bdd()},
        {"anything", mgr.false_bdd(), mgr.true_bdd()},
        {"parity", parity, parity},
        {"parity with the last signal free", parity & last, parity | last},
        {"and-or chain", chain, chain},
        {"first signal", first, first | (last & !first)},
    };
    for (const auto& c : cases) check(c.low, c.up, c.what);
    for (int i = 0; i < 150; ++i) {
      const BDD_ZBDD f = random_function(signals, 50);
      check(f & random_function(signals, 70), f | random_function(signals, 20), "random interval");
    }
  }
}

TEST_F(TRUTH_COVER_TEST, TablesHoldTheFunctionOnEveryPoint) {
  const std::vector<int> signals = signals_of(8);
  ASSERT_TRUE(truth.set_signals(signals));
  const BDD_ZBDD f = random_function(signals, 40);
  // A node shared by both branches of its parent, and one whose child skips signals.
  const BDD_ZBDD shared = (mgr.ithvar(signals[0]) ^ mgr.ithvar(signals[2])) & mgr.ithvar(signals[7]);
  for (const BDD_ZBDD& g : {f, shared, mgr.ithvar(signals[5]), mgr.nithvar(signals[0])}) {
    VESK_TRUTH_COVER::TABLE t;
    truth.table_of(g, t);
    for (unsigned index = 0; index < 256; ++index)
      ASSERT_EQ((t[index / 64] >> (index % 64)) & 1, eval(g, signals, index) ? 1u : 0u) << index;
  }
  for (const int s : signals) {
    VESK_TRUTH_COVER::TABLE of_function, of_signal;
    truth.table_of(mgr.ithvar(s), of_function);
    truth.signal_table(s, of_signal);
    EXPECT_EQ(of_signal, of_function) << s;
    EXPECT_EQ(truth.support_size(of_signal), 1);
  }
}

TEST_F(TRUTH_COVER_TEST, TakesAtMostTheLimitOfSignals) {
  std::vector<int> signals;
  for (int k = 0; k < VESK_TRUTH_COVER::MAX_SIGNALS; ++k) signals.push_back(k);
  EXPECT_TRUE(truth.set_signals(signals));
  signals.push_back(VESK_TRUTH_COVER::MAX_SIGNALS);
  EXPECT_FALSE(truth.set_signals(signals));
  EXPECT_TRUE(truth.signals().empty());
}

}  // namespace
