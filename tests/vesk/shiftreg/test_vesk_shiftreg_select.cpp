// Candidate selection: re-measured metrics against the stored ones, taps
// that follow a tap, their split, and the registers an accepted candidate uses.
#include <gtest/gtest.h>

#include "cdb/cdb_atom_node.h"
#include "vesk_shiftreg_fixture.h"

namespace {

// Builds a chain fed by source whose last register leaves through a LUT to an output; callers
// chain taps by passing one tap's regs.back() as the next source.
std::vector<CDB_ATOM_NODE*> tap(SHIFTREG_FIXTURE& f, const std::string& name, int length, DESIGN_SOURCE source) {
  auto regs = f.chain(name, length, source);
  f.b.output(name + "_o", f.b.lut(name + "_l", {regs.back()}, 0x1));
  return regs;
}

// Runs the selection on a queue of one register; the candidates stay.
std::vector<std::string> select(SHIFTREG_FIXTURE& f, CDB_ATOM_NODE* reg, int metric) {
  // The conversion is left out, and debug is on so the selection writes the trace lines the tests
  // count.
  VESK_SHIFTREG& pass = f.make_pass(false);
  pass.m_debug = true;
  const auto registers = pass.collect_registers();
  VESK_SHIFTREG_QUEUE queue;
  // Only the register under test is queued, at its index in the collected list, with the caller's
  // stored metric.
  for (size_t i = 0; i < registers.size(); ++i)
    if (registers[i] == reg) queue.emplace(metric, static_cast<int>(i));
  // The capture must exist before process_candidates so it records the selection's lines.
  host_test::MESSAGE_CAPTURE capture;
  pass.process_candidates(registers, queue);
  return capture.texts();
}

int count_with(const std::vector<std::string>& texts, const std::string& part) {
  int n = 0;
  // has() yields a bool, so each text adds at most one however often part appears in it.
  for (const std::string& text : texts) n += has(text, part);
  return n;
}

// One tap of 10 measures 30 against a stored 50. The lower metric is queued again, and when it
// comes back with 30 equal to the stored value it is taken, giving one candidate.
TEST(VeskShiftregSelect, LowerMetricIsQueuedAgainThenTaken) {
  SHIFTREG_FIXTURE f;
  auto regs = tap(f, "a", 10, f.b.input("d"));
  f.start();
  auto texts = select(f, regs[0], 50);
  EXPECT_EQ(count_with(texts, "Found shift register with metric 30 < stored 50 (tap distance 10, count 1). Reinsert"), 1);
  EXPECT_EQ(count_with(texts, "Found shift register with metric 30 same as stored (tap distance 10, count 1). Take it"), 1);
  EXPECT_EQ(f.pass->m_stats.candidates, 1);
}

// Three chained taps of 10 measure 50, above the stored 20, so the candidate is taken at once
// without being queued again.
TEST(VeskShiftregSelect, HigherMetricIsTakenAtOnce) {
  SHIFTREG_FIXTURE f;
  auto t1 = tap(f, "a", 10, f.b.input("d"));
  auto t2 = tap(f, "b", 10, t1.back());
  tap(f, "c", 10, t2.back());
  f.start();
  auto texts = select(f, t1[0], 20);
  EXPECT_EQ(count_with(texts, "Found shift register with metric 50 > stored 20 (tap distance 10, count 3). Take it"), 1);
  EXPECT_EQ(count_with(texts, "tap distance: 10 - number of taps: 3"), 1);
}

// Five registers are below the minimum tap distance of 8. Exactly two lines appear, the processing
// line and the rejection, with no reason after "structure rejected".
TEST(VeskShiftregSelect, ShortChainIsRejectedWithoutReason) {
  SHIFTREG_FIXTURE f;
  auto regs = tap(f, "a", 5, f.b.input("d"));
  f.start();
  auto texts = select(f, regs[0], 40);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_TRUE(has(texts[0], "Processing register: a0. Stored best solution metric 40"));
  EXPECT_TRUE(has(texts[1], " Register will not be processed: - structure rejected"));
}

TEST(VeskShiftregSelect, TapsFollowingATap) {
  struct CASE {
    int first, second, minimum;
    int taps, distance;
  };
  // 12 then 6 (minimum 4): the first tap splits into two of 6, then one more.
  // 10 then a chain of 35: cut every 10, the last 5 end it. 12 then 8: unused.
  const CASE cases[] = {{12, 6, 4, 3, 6}, {10, 35, 8, 4, 10}, {12, 8, 8, 1, 12}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
    SHIFTREG_FIXTURE f;
    auto t1 = tap(f, "a", c.first, f.b.input("d"));
    tap(f, "b", c.second, t1.back());
    f.start();
    cfg_set_value("vesk_shift_reg_min_tap_distance", std::to_string(c.minimum));
    VESK_SHIFTREG& pass = f.make_pass(false);
    // Registers are collected first, in the same order as the selection uses before it checks a
    // structure.
    pass.collect_registers();
    ASSERT_TRUE(pass.check_structure(t1[0]));
    EXPECT_EQ(pass.m_number_of_taps, c.taps);
    EXPECT_EQ(pass.m_tap_distance, c.distance);
    // There is one tap output term per tap.
    EXPECT_EQ(static_cast<int>(pass.m_tap_oterm_vec.size()), c.taps);
  }
}

// With minimum 4, taps of 12 and then 6 become taps ending every 6 registers, at a5, a11 and b5 in
// chain order.
TEST(VeskShiftregSelect, SplitTapsEndAtEveryDistance) {
  SHIFTREG_FIXTURE f;
  cfg_set_value("vesk_shift_reg_min_tap_distance", "4");
  auto t1 = tap(f, "a", 12, f.b.input("d"));
  auto t2 = tap(f, "b", 6, t1.back());
  f.start();
  VESK_SHIFTREG& pass = f.make_pass(false);
  pass.collect_registers();
  ASSERT_TRUE(pass.check_structure(t1[0]));
  const std::vector<CDB_ATOM_OTERM*> expected{t1[5]->get_output_term_by_type(DB_REG_OUT),
                                              t1[11]->get_output_term_by_type(DB_REG_OUT),
                                              t2[5]->get_output_term_by_type(DB_REG_OUT)};
  EXPECT_EQ(pass.m_tap_oterm_vec, expected);
}

// A single register p0 with a side LUT feeds chain a, and two single registers q0 and s0 sit
// behind its last register. a0 is queued at 30 with p0 and q0 at 20, and the trace shows a0's
// candidate marking all three neighbours before p0 and q0 are processed and found already used.
TEST(VeskShiftregSelect, FaninAndFanoutRegistersAreUsed) {
  SHIFTREG_FIXTURE f;
  auto before = f.chain("p", 1, f.b.input("d"));
  CDB_ATOM_NODE* side = f.b.lut("side", {before[0]}, 0x1);
  f.b.output("so", side);
  auto regs = f.chain("a", 10, before[0]);
  auto after1 = f.chain("q", 1, regs.back());
  auto after2 = f.chain("s", 1, regs.back());
  f.b.output("o1", after1[0]);
  f.b.output("o2", after2[0]);
  f.start();
  VESK_SHIFTREG& pass = f.make_pass(false);
  pass.m_debug = true;
  const auto registers = pass.collect_registers();
  VESK_SHIFTREG_QUEUE queue;
  int a0 = -1, p0 = -1, q0 = -1;
  for (size_t i = 0; i < registers.size(); ++i) {
    if (registers[i] == regs[0]) a0 = static_cast<int>(i);
    if (registers[i] == before[0]) p0 = static_cast<int>(i);
    if (registers[i] == after1[0]) q0 = static_cast<int>(i);
  }
  queue.emplace(30, a0);
  queue.emplace(20, p0);
  queue.emplace(20, q0);
  host_test::MESSAGE_CAPTURE capture;
  pass.process_candidates(registers, queue);
  EXPECT_TRUE(capture.contains("   * marked register p0 fanin to first dff"));
  EXPECT_TRUE(capture.contains("   * marked register q0 fanout of last dff"));
  EXPECT_TRUE(capture.contains("   * marked register s0 fanout of last dff"));
  EXPECT_TRUE(capture.contains("Register p0 is already used"));
  EXPECT_TRUE(capture.contains("Register q0 is already used"));
  EXPECT_TRUE(capture.contains("   * marked register a0 (1 in sr)"));
}

// A chain whose asynchronous clear is tied to VCC reports "Aclear issues" once and yields no
// candidate.
TEST(VeskShiftregSelect, ClearedChainHasAclearIssues) {
  SHIFTREG_FIXTURE f;
  DESIGN_REG_PINS pins;
  pins.aclr = DESIGN_PIN::vcc();
  auto regs = f.chain("a", 10, f.b.input("d"), pins);
  f.b.output("o", regs.back());
  f.start();
  auto texts = select(f, regs[0], 30);
  EXPECT_EQ(count_with(texts, "  Aclear issues"), 1);
  EXPECT_EQ(f.pass->m_stats.candidates, 0);
}

}  // namespace
