// Register chains and taps: eligibility, and the tap sizes, tap outputs and
// tap counts that rank registers.
#include <gtest/gtest.h>

#include "cdb/cdb_atom_node.h"
#include "vesk_shiftreg_fixture.h"

namespace {

// A tap of `length` registers from `source` whose last output also feeds logic.
std::vector<CDB_ATOM_NODE*> tap(SHIFTREG_FIXTURE& f, const std::string& name, int length, DESIGN_SOURCE source) {
  // The registers come back in chain order from `source`, so `regs.back()` is the tap's end and
  // can seed the next tap, as ThreeTapsOfTen does.
  auto regs = f.chain(name, length, source);
  f.b.output(name + "_o", f.b.lut(name + "_l", {regs.back()}, 0x1));
  return regs;
}

// Each case builds one register on a new fixture and gives the `is_candidate_dff` answer expected
// once the pass exists.
TEST(VeskShiftregChains, Eligibility) {
  struct CASE {
    const char* what;
    std::function<CDB_ATOM_NODE*(SHIFTREG_FIXTURE&)> make;
    bool eligible;
  };
  const CASE cases[] = {
      {"plain", [](SHIFTREG_FIXTURE& f) { return f.chain("r", 1, f.b.input("d")).front(); }, true},
      {"constant clear",
       [](SHIFTREG_FIXTURE& f) {
         DESIGN_REG_PINS pins;
         // A clear tied to VCC keeps the register eligible; the next case drives the clear from an
         // input and expects it refused.
         pins.aclr = DESIGN_PIN::vcc();
         return f.chain("r", 1, f.b.input("d"), pins).front();
       },
       true},
      {"clear from logic",
       [](SHIFTREG_FIXTURE& f) {
         DESIGN_REG_PINS pins;
         pins.aclr = DESIGN_PIN(f.b.input("c"));
         return f.chain("r", 1, f.b.input("d"), pins).front();
       },
       false},
      {"483=3",
       [](SHIFTREG_FIXTURE& f) {
         CDB_ATOM_NODE* r = f.chain("r", 1, f.b.input("d")).front();
         f.assign(r, 483, "3");
         return r;
       },
       false},
      {"606=109",
       [](SHIFTREG_FIXTURE& f) {
         CDB_ATOM_NODE* r = f.chain("r", 1, f.b.input("d")).front();
         f.assign(r, 606, "109");
         return r;
       },
       false},
      {"606=108",
       [](SHIFTREG_FIXTURE& f) {
         // The same attribute as the case above, with value 108 instead of 109, flips the expected
         // answer to eligible.
         CDB_ATOM_NODE* r = f.chain("r", 1, f.b.input("d")).front();
         f.assign(r, 606, "108");
         return r;
       },
       true},
      {"power-up high",
       [](SHIFTREG_FIXTURE& f) {
         CDB_ATOM_NODE* r = f.chain("r", 1, f.b.input("d")).front();
         r->set_power_up_high(true);
         return r;
       },
       false},
  };
  // The register is built before `start`, and the pass is queried only after it.
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    SHIFTREG_FIXTURE f;
    CDB_ATOM_NODE* reg = c.make(f);
    f.start();
    EXPECT_EQ(f.make_pass().is_candidate_dff(reg), c.eligible);
  }
}

TEST(VeskShiftregChains, LutramFanoutOnlyRefusedOnVarnel) {
  for (DEV_FAMILY_ENUM family : {DEV_FAMILY_MORROWDALE, DEV_FAMILY_VARNEL}) {
    SHIFTREG_FIXTURE f(family);
    CDB_ATOM_NODE* r = f.chain("r", 1, f.b.input("d")).front();
    CDB_ATOM_NODE* a = f.b.input("a");
    // The lutram load on r is the only difference from the plain case; the expected answer depends
    // on the family alone.
    f.b.lutram("m", f.clk, r, {a});
    f.start();
    EXPECT_EQ(f.make_pass().is_candidate_dff(r), family == DEV_FAMILY_MORROWDALE);
  }
}

TEST(VeskShiftregChains, ChainOfFortyCountsDown) {
  SHIFTREG_FIXTURE f;
  auto regs = f.chain("r", 40, f.b.input("d"));
  // The last register gets two output loads.
  f.b.output("o1", regs.back());
  f.b.output("o2", regs.back());
  f.start();
  f.make_pass();
  auto t = f.measure();
  // Each register's tap runs to the chain's end: regs[0] has size 40, regs[39] size 1, and all
  // report the last register's output.
  for (int i = 0; i < 40; ++i) {
    const int k = t.index(regs[i]);
    ASSERT_GE(k, 0);
    EXPECT_EQ(t.size[k], 40 - i);
    EXPECT_EQ(t.oterm[k], regs.back()->get_output_term_by_type(DB_REG_OUT));
  }
  // The head of the single chain counts one tap.
  EXPECT_EQ(t.count[t.index(regs[0])], 1);
}

TEST(VeskShiftregChains, RingReportsItsLoopOnce) {
  SHIFTREG_FIXTURE f;
  CDB_ATOM_NODE* seed = f.b.input("d");
  auto regs = f.chain("r", 12, seed);
  // Close the ring: r0 is fed by r11.
  CDB_ATOM_ITERM* d0 = regs[0]->get_input_term_by_type(DB_DATA_IN);
  // Rewiring r0's data input from the input to r11's output closes a ring of 12 single-fanout
  // registers.
  f.b.netlist().disconnect(d0);
  f.b.netlist().connect(regs.back()->get_output_term_by_type(DB_REG_OUT), d0);
  f.start();
  f.make_pass();
  // The capture opens after `make_pass`, so only messages printed by `measure` are counted.
  host_test::MESSAGE_CAPTURE capture;
  auto t = f.measure();
  int loops = 0;
  // Twelve registers lie on the loop, yet the message must appear exactly once.
  for (const std::string& text : capture.texts()) loops += has(text, "Found loop of single-fanout registers");
  EXPECT_EQ(loops, 1);
  // Sizes still count down from r0: r0 has 12, r11 has 1.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(t.size[t.index(regs[i])], 12 - i);
}

TEST(VeskShiftregChains, ThreeTapsOfTen) {
  SHIFTREG_FIXTURE f;
  // Three taps of ten, each fed by the previous tap's last register and each ending in a LUT load.
  auto t1 = tap(f, "a", 10, f.b.input("d"));
  auto t2 = tap(f, "b", 10, t1.back());
  auto t3 = tap(f, "c", 10, t2.back());
  f.start();
  f.make_pass();
  auto t = f.measure();
  const int k = t.index(t1.front());
  EXPECT_EQ(t.size[k], 10);
  // The head of the first tap sees size 10 and all three taps, with the end at the third tap's
  // last register.
  EXPECT_EQ(t.count[k], 3);
  EXPECT_EQ(t.oterm[k], t3.back()->get_output_term_by_type(DB_REG_OUT));
  auto queue = f.pass->rank_registers(t.size, t.count);
  ASSERT_FALSE(queue.empty());
  // The first queue entry is keyed 50 and points at that head.
  EXPECT_EQ(queue.begin()->first, 50);
  EXPECT_EQ(queue.begin()->second, k);
}

TEST(VeskShiftregChains, JoinedTapSizes) {
  struct CASE {
    int first, second, minimum;
    int size, count;
  };
  // 16 then 8: 8 is not above a minimum of 8; with 4 the 16 splits into 8s.
  // 12 then 18: neither divides the other, one more tap is counted.
  const CASE cases[] = {{16, 8, 8, 16, 1}, {16, 8, 4, 8, 3}, {12, 18, 8, 12, 2}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second) + " min " + std::to_string(c.minimum));
    SHIFTREG_FIXTURE f;
    auto t1 = tap(f, "a", c.first, f.b.input("d"));
    tap(f, "b", c.second, t1.back());
    f.start();
    // The minimum tap distance is set after `start` and before `make_pass`.
    cfg_set_value("vesk_shift_reg_min_tap_distance", std::to_string(c.minimum));
    f.make_pass();
    auto t = f.measure();
    // Sizes and counts are read at the head of the first tap.
    const int k = t.index(t1.front());
    EXPECT_EQ(t.size[k], c.size);
    EXPECT_EQ(t.count[k], c.count);
  }
}

}  // namespace
