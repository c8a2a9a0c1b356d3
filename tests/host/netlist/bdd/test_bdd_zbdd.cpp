// The BDD package against truth tables, and its engine-wide rules: each
// manager keeps its own variable order, node ids survive garbage collection,
// engine errors and misuse become internal errors.
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "bdd/bdd_zbdd.h"
#include "host_test/bdd_stats.h"
#include "host_test/host_test.h"

namespace {

constexpr int N = 6;

// The function's value under `bits` (bit k: variable k), read by walking the
// diagram with the package's own node accessors.
bool eval(BDD_ZBDD f, unsigned bits) {
  BDD_ZBDD_MGR* mgr = f.manager();
  while (!f.is_constant()) f = (bits >> f.variable()) & 1 ? f.high_child() : f.low_child();
  return f == mgr->true_bdd();
}

// The truth table over N variables, bit i for assignment i.
uint64_t table(const BDD_ZBDD& f) {
  uint64_t t = 0;
  for (unsigned i = 0; i < (1u << N); ++i)
    if (eval(f, i)) t |= uint64_t{1} << i;
  return t;
}

// Truth tables of the variables: bit i of var_table(k) is bit k of i.
uint64_t var_table(int k) {
  uint64_t t = 0;
  for (unsigned i = 0; i < (1u << N); ++i)
    if ((i >> k) & 1) t |= uint64_t{1} << i;
  return t;
}

// The function of a truth table, built as a sum of minterms.
BDD_ZBDD from_table(BDD_ZBDD_MGR& mgr, uint64_t t) {
  BDD_ZBDD f = mgr.false_bdd();
  for (unsigned i = 0; i < (1u << N); ++i) {
    if (!((t >> i) & 1)) continue;
    BDD_ZBDD term = mgr.true_bdd();
    for (int k = 0; k < N; ++k) term &= (i >> k) & 1 ? mgr.ithvar(k) : mgr.nithvar(k);
    f |= term;
  }
  return f;
}

class BDD_TEST : public ::testing::Test {
 protected:
  BDD_ZBDD_MGR mgr{100, 50000, 1000, false, false};
  BDD_ZBDD x(int k) { return mgr.ithvar(k); }
};

TEST_F(BDD_TEST, OperatorsMatchTruthTables) {
  const uint64_t a = var_table(0), b = var_table(1), c = var_table(2), d = var_table(5);
  const struct {
    const char* what;
    std::function<BDD_ZBDD()> f;
    uint64_t expected;
  } cases[] = {
      {"and", [&] { return x(0) & x(1); }, a & b},
      {"or", [&] { return x(0) | x(2); }, a | c},
      {"xor", [&] { return x(1) ^ x(5); }, b ^ d},
      {"not", [&] { return !x(2); }, ~c},
      {"nithvar", [&] { return mgr.nithvar(5); }, ~d},
      {"and=", [&] { BDD_ZBDD f = x(0); f &= (!x(1)); return f; }, a & ~b},
      {"or=", [&] { BDD_ZBDD f = x(5); f |= x(2) & x(1); return f; }, d | (c & b)},
      {"ite", [&] { return x(0).Ite(x(1), x(2)); }, (a & b) | (~a & c)},
      {"true", [&] { return mgr.true_bdd(); }, ~uint64_t{0}},
      {"false", [&] { return mgr.false_bdd(); }, 0},
      {"empty construction", [&] { return BDD_ZBDD(&mgr); }, 0},
      {"compose", [&] { return (x(0) | x(3)).Compose(0, x(1) & x(2)); }, (b & c) | var_table(3)},
      {"compose of an absent variable", [&] { return (x(1) & x(2)).Compose(0, x(5)); }, b & c},
      {"exist", [&] { return ((x(0) & x(1)) | ((!x(0)) & x(2))).Exist(x(0)); }, b | c},
      {"forall", [&] { return ((x(0) & x(1)) | ((!x(0)) & x(2))).ForAll(x(0)); }, b & c},
      {"exist of two", [&] { return (x(0) & x(1) & x(5)).Exist(x(0) & x(5)); }, b},
  };
  for (const auto& c : cases) EXPECT_EQ(table(c.f()), c.expected) << c.what;
}

TEST_F(BDD_TEST, TruthTableRoundTripsAndEquality) {
  // A spread of six-input functions: each built from its table reads back.
  for (uint64_t t : {uint64_t{0x8000000000000001}, uint64_t{0x6996966996696996}, uint64_t{0x0123456789abcdef},
                     uint64_t{0xfffefffefffefffe}, uint64_t{0xdeadbeefcafef00d}}) {
    const BDD_ZBDD f = from_table(mgr, t);
    EXPECT_EQ(table(f), t);
    EXPECT_TRUE(f == from_table(mgr, t));
    EXPECT_TRUE(f != !f);
  }
}

TEST_F(BDD_TEST, ConstrainAgreesWithTheFunctionWhereTheCareSetHolds) {
  const BDD_ZBDD f = (x(0) & x(1)) | (x(2) ^ x(3));
  for (const BDD_ZBDD& care : {x(1), x(0) & !x(2), x(3) | x(5)}) {
    const BDD_ZBDD g = f.Constrain(care);
    EXPECT_EQ(table(g & care), table(f & care));
  }
  // By a single variable: the cofactor.
  EXPECT_EQ(table(f.Constrain(x(0))), table(x(1) | (x(2) ^ x(3))));
  EXPECT_EQ(table(f.Constrain(mgr.nithvar(0))), table(x(2) ^ x(3)));
}

TEST_F(BDD_TEST, SupportSizeLevelsAndChildren) {
  const BDD_ZBDD f = (x(4) & x(1)) | x(3);
  std::vector<int> support;
  f.build_support(support);
  EXPECT_EQ(support, (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(f.support_size(), 3);
  EXPECT_EQ(f.variable(), 1);
  EXPECT_EQ(f.level(), 1);
  EXPECT_EQ(f.size(), 4);  // x1, x3 on both of its branches, x4
  EXPECT_EQ(table(f.low_child()), table(x(3)));
  EXPECT_EQ(table(f.high_child()), table(x(4) | x(3)));
  const BDD_ZBDD t = mgr.true_bdd();
  EXPECT_TRUE(t.is_constant());
  EXPECT_EQ(t.variable(), -1);
  EXPECT_GT(t.level(), 1000);
  EXPECT_EQ(t.size(), 0);
  EXPECT_EQ(t.support_size(), 0);
}

TEST(BddManagers, TwoManagersEachKeepTheirOwnOrder) {
  BDD_ZBDD_MGR first(1, 50000, 1000, false, false);
  BDD_ZBDD_MGR second(1, 50000, 1000, false, false);
  // Interleaved creation: the engine's variables alternate between the two.
  for (int k = 0; k < 4; ++k) {
    second.ithvar(k);
    first.ithvar(k);
  }
  for (BDD_ZBDD_MGR* mgr : {&first, &second}) {
    const BDD_ZBDD f = mgr->ithvar(3) & mgr->ithvar(0) & mgr->ithvar(2);
    EXPECT_EQ(f.variable(), 0);
    EXPECT_EQ(f.high_child().variable(), 2);
    EXPECT_EQ(f.high_child().high_child().variable(), 3);
    std::vector<int> support;
    f.build_support(support);
    EXPECT_EQ(support, (std::vector<int>{0, 2, 3}));
  }
  // A manager made while another lives keeps its order too.
  {
    BDD_ZBDD_MGR third(1, 50000, 1000, false, false);
    const BDD_ZBDD g = third.ithvar(1) | third.ithvar(0);
    EXPECT_EQ(g.variable(), 0);
    EXPECT_EQ(g.low_child().variable(), 1);
  }
}

TEST(BddManagers, VariablesBeyondTheReserveAreMadeOnDemandInOrder) {
  // Resynthesis asks for up to 15 signals and 60 divisors on a reserve of 100,
  // while another manager may hold its own.
  BDD_ZBDD_MGR other(100, 50000, 1000, false, false);
  other.ithvar(99);
  BDD_ZBDD_MGR mgr(100, 50000, 1000, false, false);
  const BDD_ZBDD f = mgr.ithvar(120) & mgr.ithvar(74);
  EXPECT_EQ(mgr.num_vars(), 121);
  EXPECT_EQ(f.variable(), 74);
  EXPECT_EQ(f.level(), 74);
  EXPECT_EQ(f.high_child().variable(), 120);
  EXPECT_TRUE(f.Compose(120, mgr.ithvar(3)) == (mgr.ithvar(3) & mgr.ithvar(74)));
}

TEST(BddManagers, ReleasedVariablesAreReusedAndTheEngineDoesNotGrow) {
  { BDD_ZBDD_MGR warm(8, 50000, 1000, false, false); warm.ithvar(7); }
  const int vars = host_test::bdd_package_stats().engine_vars;
  for (int i = 0; i < 200; ++i) {
    BDD_ZBDD_MGR mgr(8, 50000, 1000, false, false);
    BDD_ZBDD f = mgr.false_bdd();
    for (int k = 0; k < 8; ++k) f |= mgr.ithvar(k) & mgr.nithvar((k + 3) % 8);
  }
  EXPECT_EQ(host_test::bdd_package_stats().engine_vars, vars);
  EXPECT_EQ(host_test::bdd_package_stats().live_managers, 0);
}

TEST_F(BDD_TEST, NodeIdsSurviveGarbageCollection) {
  const BDD_ZBDD f = (x(0) ^ x(1)) & (x(2) | x(3));
  const int id = f.id();
  const uint64_t t = table(f);
  for (int i = 0; i < 50; ++i) (void)from_table(mgr, 0x9e3779b97f4a7c15ull * (i + 1));  // garbage
  const int before = host_test::bdd_package_stats().live_nodes;
  host_test::bdd_collect_garbage();
  EXPECT_LT(host_test::bdd_package_stats().live_nodes, before);
  EXPECT_EQ(f.id(), id);
  EXPECT_EQ(table(f), t);
  EXPECT_EQ(((x(0) ^ x(1)) & (x(2) | x(3))).id(), id);
}

TEST_F(BDD_TEST, EngineErrorsAndMisuseAreInternalErrors) {
  host_test::THROWING_INTERNAL_ERRORS throwing;
  // The engine's own report: a constant has no children.
  try {
    (void)mgr.true_bdd().low_child();
    FAIL() << "no internal error";
  } catch (const host_test::INTERNAL_ERROR& e) {
    EXPECT_NE(std::string(e.what()).find("Module: BDD"), std::string::npos) << e.what();
    EXPECT_NE(e.expression.find("BDD"), std::string::npos) << e.expression;  // the engine's text
  }
  BDD_ZBDD_MGR other(1, 50000, 1000, false, false);
  EXPECT_THROW((void)(x(0) & other.ithvar(0)), host_test::INTERNAL_ERROR);
  EXPECT_THROW((void)(x(0) == other.ithvar(0)), host_test::INTERNAL_ERROR);
  EXPECT_THROW((void)!BDD_ZBDD(), host_test::INTERNAL_ERROR);
  EXPECT_THROW(BDD_ZBDD_MGR(1, 1000, 100, true, false), host_test::INTERNAL_ERROR);
  // A manager made on another thread while this one lives.
  bool refused = false;
  std::thread([&] {
    try {
      BDD_ZBDD_MGR elsewhere(1, 1000, 100, false, false);
    } catch (const host_test::INTERNAL_ERROR&) {
      refused = true;
    }
  }).join();
  EXPECT_TRUE(refused);
}

TEST(BddManagers, DestroyingAManagerUnderALiveFunctionEndsTheProcess) {
  EXPECT_EXIT(
      {
        auto* mgr = new BDD_ZBDD_MGR(1, 1000, 100, false, false);
        static BDD_ZBDD keep = mgr->ithvar(0);
        delete mgr;
      },
      ::testing::ExitedWithCode(3), "Internal Error: m_live_functions == 0");
}

}  // namespace
