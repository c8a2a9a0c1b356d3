// The cone equivalence check on a two-LUT cone and networks that replace it:
// equal, permuted, single LUTs, different, uncomposable and empty lists.
#include <gtest/gtest.h>

#include "resyn/vesk_verify.h"
#include "resyn_fixture.h"
#include "resyn_network.h"

namespace {

// old: root = l1 | c with l1 = a & b.
struct CONES {
  // Builds the old cone (a & b) | c, sinks only its root, then adds replacement LUTs over the same
  // sources before start.
  CONES() {
    a = f.source("a");
    b = f.source("b");
    c = f.source("c");
    d = f.source("d");
    l1 = f.lut("l1", {a, b}, lut_mask("A & B", 2));
    root = f.lut("root", {l1, c}, lut_mask("A | B", 2));
    f.sink("q", root);
    // Replacements, not loaded yet.
    n1 = f.lut("n1", {a, b}, lut_mask("A & B", 2));
    n2 = f.lut("n2", {n1, c}, lut_mask("A | B", 2));
    // p1 and p2 list their inputs in swapped order and their masks name the pins to match, so they
    // compute l1 and root again.
    p1 = f.lut("p1", {b, a}, lut_mask("B & A", 2));
    p2 = f.lut("p2", {c, p1}, lut_mask("B | A", 2));
    w2 = f.lut("w2", {n1, d}, lut_mask("A | B", 2));  // reads d for c
    // With A = c, B = a and C = b, one three-input LUT computes c | (a & b), the whole old cone.
    whole = f.lut("whole", {c, a, b}, lut_mask("A | (B & C)", 3));
    f.start();
  }
  RESYN_FIXTURE f;
  CDB_ATOM_NODE *a, *b, *c, *d, *l1, *root, *n1, *n2, *p1, *p2, *w2, *whole;
};

TEST(ResynVerify, EqualAndPermutedNetworksPassSilently) {
  CONES t;
  cfg_set_value("msg_debug_level.VESK", "2");
  const struct {
    const char* what;
    std::vector<CDB_ATOM_NODE*> old_nodes, new_nodes;
  } cases[] = {
      {"same structure", {t.root, t.l1}, {t.n1, t.n2}},
      {"permuted inputs", {t.root, t.l1}, {t.p1, t.p2}},
      {"one LUT for the cone", {t.root, t.l1}, {t.whole}},
      {"single LUTs", {t.l1}, {t.p1}},
  };
  for (const auto& c : cases) {
    // A checker made with 0 must pass these cases without printing anything.
    VESK_VERIFY check(0);
    host_test::MESSAGE_CAPTURE capture;
    EXPECT_TRUE(check.verify(c.old_nodes, c.new_nodes)) << c.what;
    EXPECT_TRUE(capture.messages().empty()) << c.what;
    // Each verify call leaves the manager and variable members null, so it releases what it built.
    EXPECT_EQ(check.m_bdd_mgr, nullptr);
    EXPECT_EQ(check.m_vars, nullptr);
  }
  // Made with 1, a passing check traces the root, each expanded node and each new LUT, then
  // reports success, each at a message's start.
  VESK_VERIFY verbose(1);
  host_test::MESSAGE_CAPTURE capture;
  EXPECT_TRUE(verbose.verify({t.root, t.l1}, {t.n1, t.n2}));
  for (const char* line : {"ROOT NODE", "EXPAND NODE", "NEW LUT", "Verification SUCCEEDED"})
    EXPECT_TRUE(std::any_of(capture.messages().begin(), capture.messages().end(),
                            [line](const host_test::CAPTURED_MESSAGE& m) { return m.text.find(line) == 0; }))
        << line;
}

// w2 reads d where root reads c, so the functions differ: the check prints its result and both
// supports, then raises an internal error on "ret".
TEST(ResynVerify, ADifferentFunctionPrintsBothSupportsThenIsAnInternalError) {
  CONES t;
  cfg_set_value("msg_debug_level.VESK", "2");
  host_test::THROWING_INTERNAL_ERRORS throwing;
  host_test::MESSAGE_CAPTURE capture;
  VESK_VERIFY check(0);
  try {
    check.verify({t.root, t.l1}, {t.n1, t.w2});
    FAIL() << "no internal error";
  } catch (const host_test::INTERNAL_ERROR& e) {
    EXPECT_EQ(e.expression, "ret");
  }
  std::vector<std::string> texts;
  for (const auto& m : capture.messages()) texts.push_back(m.text);
  // The five lines are the failure line, then a label and a support list for each function; c is
  // only in the old one, d only in the new.
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts[0], "Verification FAILED");
  EXPECT_EQ(texts[1], "fn1 support:");
  EXPECT_NE(texts[2].find(" c"), std::string::npos) << texts[2];
  EXPECT_EQ(texts[3], "fn2 support:");
  EXPECT_NE(texts[4].find(" d"), std::string::npos) << texts[4];
}

TEST(ResynVerify, AListedLutThatFeedsNothingComposedFailsWithoutReadingAVariable) {
  CONES t;
  cfg_set_value("msg_debug_level.VESK", "2");
  host_test::MESSAGE_CAPTURE capture;
  VESK_VERIFY check(0);
  // n2 feeds nothing of the old cone; w2 nothing of the new one.
  EXPECT_FALSE(check.verify({t.root, t.n2}, {t.n1, t.n2}));
  EXPECT_TRUE(capture.contains("Verification FAILED"));
  EXPECT_TRUE(capture.contains("fn2 support:"));
  // This failure still leaves both members null.
  EXPECT_FALSE(check.verify({t.root, t.l1}, {t.w2, t.n2}));
  EXPECT_EQ(check.m_bdd_mgr, nullptr);
  EXPECT_EQ(check.m_vars, nullptr);
  capture.clear();
  // An empty list on either side fails and prints nothing, as the empty capture after clear shows.
  EXPECT_FALSE(check.verify({}, {t.n1}));
  EXPECT_FALSE(check.verify({t.root}, {}));
  EXPECT_TRUE(capture.messages().empty());
}

}  // namespace
