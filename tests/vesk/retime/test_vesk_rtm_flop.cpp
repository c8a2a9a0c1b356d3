// The retimable-register record: which registers are retimable, when two can
// become one (and what a demux would have to reproduce), location boxes,
// margins, and the candidate order.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "cga/cga.h"
#include "retime/vesk_rtm_flop.h"
#include "vesk_retime_fixture.h"

namespace {

using PIN = DESIGN_PIN;

// Three pads are made with the fixture. `a` is every register's data, while s1 and s2 serve as
// controls.
struct FLOP_TEST : ::testing::Test {
  RETIME_FIXTURE f;
  CDB_ATOM_NODE* a = f.b.input("a");
  CDB_ATOM_NODE* s1 = f.b.input("s1");
  CDB_ATOM_NODE* s2 = f.b.input("s2");

  // A register with a load, so that only its inputs decide.
  CDB_ATOM_NODE* reg(const char* name, const DESIGN_REG_PINS& pins) {
    CDB_ATOM_NODE* r = f.b.reg(name, a, pins);
    f.b.output(std::string("o_") + name, r);
    return r;
  }
  // init() decides validity and collects the pins. `skew` marks a record made for a skew step.
  static VESK_RTM_FLOP record(CDB_ATOM_NODE* atom, bool skew = false) {
    VESK_RTM_FLOP flop(atom, skew);
    flop.init();
    return flop;
  }
};

TEST_F(FLOP_TEST, WhichRegistersAreRetimable) {
  CDB_ATOM_OTERM* clk = f.clk;
  struct CASE {
    const char* name;
    CDB_ATOM_NODE* atom;
    bool valid;
  };
  // Data is disconnected only after building, at the end of the case list, so these registers
  // start out fully wired.
  CDB_ATOM_NODE* undriven_d = reg("undriven_d", {.clk = clk});
  CDB_ATOM_NODE* undriven_d_sload = reg("undriven_d_sload", {.clk = clk, .sdata = s1, .sload = PIN::vcc()});
  CDB_ATOM_NODE* other_port = reg("other_port", {.clk = clk});
  f.b.netlist().connect(s2->get_single_oterm(), other_port->create_input_term(DB_ASYNC_0));
  CDB_ATOM_NODE* unconnected_other_port = reg("unconnected_other_port", {.clk = clk});
  // The DB_ASYNC_1 terminal exists but is left open, which the table accepts as retimable.
  unconnected_other_port->create_input_term(DB_ASYNC_1);
  CDB_ATOM_NODE* vimo = reg("vimo", {.clk = clk});
  vimo->set_bit(CDB_ATOM_BITS_VIMO_MARKED, true);
  // Built without the helper, so this register has no load.
  CDB_ATOM_NODE* no_load = f.b.reg("no_load", a, clk);
  const std::vector<CASE> cases = {
      {"plain", reg("plain", {.clk = clk}), true},
      {"clock tied", reg("clock_tied", {.clk = PIN::vcc()}), false},
      {"no clock", reg("no_clock", {}), false},
      {"undriven data", undriven_d, false},
      {"undriven data, sload tied high", undriven_d_sload, true},
      {"sload without sdata", reg("sload_only", {.clk = clk, .sload = s1}), false},
      {"sclr tied low", reg("sclr_gnd", {.clk = clk, .sclr = PIN::gnd()}), true},
      {"sclr tied high", reg("sclr_vcc", {.clk = clk, .sclr = PIN::vcc()}), false},
      {"aclr tied low", reg("aclr_gnd", {.clk = clk, .aclr = PIN::gnd()}), true},
      {"aclr tied high", reg("aclr_vcc", {.clk = clk, .aclr = PIN::vcc()}), false},
      {"ena tied high", reg("ena_vcc", {.clk = clk, .ena = PIN::vcc()}), true},
      {"ena tied low", reg("ena_gnd", {.clk = clk, .ena = PIN::gnd()}), false},
      {"every control driven", reg("all", {.clk = clk, .ena = s1, .sclr = {s2, true}, .aclr = s1, .sdata = s2, .sload = s1}), true},
      {"data from the clock network", f.b.reg("clock_data", clk, clk), false},
      {"another port type connected", other_port, false},
      {"another port type open", unconnected_other_port, true},
      {"in-routing register", vimo, false},
      {"no load", no_load, false},
  };
  // Cases are referred to by position: 13 is clock data, 6 is sclr tied low, 10 is enable tied
  // high and 12 is every control driven. Reordering the table breaks these lookups.
  f.b.output("o_clock_data", cases[13].atom);
  f.b.netlist().disconnect(undriven_d->get_input_term_by_type(DB_DATA_IN));
  f.b.netlist().disconnect(undriven_d_sload->get_input_term_by_type(DB_DATA_IN));
  f.start();
  RETIME_FIXTURE::retime_messages(3);
  host_test::MESSAGE_CAPTURE messages;
  // The "Ignoring" messages are expected only for the other-port and in-routing registers, which
  // checks the reason each one was refused.
  for (const CASE& c : cases) EXPECT_EQ(record(c.atom).m_is_valid, c.valid) << c.name;
  EXPECT_TRUE(messages.contains("Ignoring invalid connection flop: " + std::to_string(other_port->get_id())));
  EXPECT_TRUE(messages.contains("Ignoring dont_touch flop: " + std::to_string(vimo->get_id())));

  // Pins tied to their inactive level are left out, the others kept.
  const VESK_RTM_FLOP sclr_gnd = record(cases[6].atom);
  EXPECT_EQ(sclr_gnd.m_pins[VESK_RTM_PIN::SYNCH_CLEAR], nullptr);
  EXPECT_EQ(record(cases[10].atom).m_pins[VESK_RTM_PIN::ENABLE], nullptr);
  const VESK_RTM_FLOP all = record(cases[12].atom);
  for (int pin = 0; pin < VESK_RTM_PIN::MAX_INPUT_PINS; ++pin) EXPECT_NE(all.m_pins[pin], nullptr) << pin;
  EXPECT_EQ(all.m_output, cases[12].atom->get_output_term_by_type(DB_REG_OUT));
  // An open input of another port type has a timing node but no timing.
  VESK_RTM_FLOP open_other = record(unconnected_other_port);
  open_other.refresh_cost(f.wns(), true);
  EXPECT_TRUE(open_other.m_has_cost);
}

TEST_F(FLOP_TEST, AnAsynchronousClearIsRefusedWhileASkewStepRuns) {
  CDB_ATOM_NODE* r = reg("r", {.clk = f.clk, .aclr = s1});
  f.start();
  EXPECT_TRUE(record(r).m_is_valid);
  // The record made afterwards without the skew flag refuses the asynchronous clear.
  s_skew_flop_mode = true;
  EXPECT_FALSE(record(r).m_is_valid);
  EXPECT_TRUE(record(r, true).m_is_valid);  // a skew record keeps it
}

// The data is refused with mismatch 0x1 and the sclr with 0x8, and both are fixable. A different
// aclr, an inverted aclr or another clock is incompatible with no fix. The power-up flag blocks
// compatibility unless skip_power_up is set.
TEST_F(FLOP_TEST, CompatibilityAndWhatADemuxWouldFix) {
  CDB_ATOM_OTERM* clk2 = f.b.clock("clk2", 3000);
  CDB_ATOM_NODE* base = reg("base", {.clk = f.clk, .sclr = s1, .aclr = s2});
  CDB_ATOM_NODE* same = reg("same", {.clk = f.clk, .sclr = s1, .aclr = s2});
  CDB_ATOM_NODE* other_data = f.b.reg("other_data", s2, {.clk = f.clk, .sclr = s1, .aclr = s2});
  f.b.output("o_other_data", other_data);
  CDB_ATOM_NODE* other_sclr = reg("other_sclr", {.clk = f.clk, .sclr = s2, .aclr = s2});
  CDB_ATOM_NODE* no_sclr = reg("no_sclr", {.clk = f.clk, .aclr = s2});
  CDB_ATOM_NODE* other_aclr = reg("other_aclr", {.clk = f.clk, .sclr = s1, .aclr = s1});
  CDB_ATOM_NODE* inverted_aclr = reg("inverted_aclr", {.clk = f.clk, .sclr = s1, .aclr = {s2, true}});
  CDB_ATOM_NODE* other_clock = reg("other_clock", {.clk = clk2, .sclr = s1, .aclr = s2});
  CDB_ATOM_NODE* dont_care = reg("dont_care", {.clk = f.clk, .sclr = s1, .aclr = s2});
  f.start();
  // The flag is set after start, on the design interface, so only this register differs in
  // power-up handling.
  cga_current_interface()->set_bool_data(dont_care, CGA_BOOL_DATA_POWER_UP_DONT_CARE, true);
  const VESK_RTM_FLOP ref = record(base);
  struct CASE {
    const char* name;
    CDB_ATOM_NODE* other;
    bool ignore_data, skip_power_up, compatible, fixable;
    int mismatch;
  } cases[] = {
      {"same controls", same, false, false, true, false, 0},
      {"other data", other_data, false, false, false, true, 0x1},
      {"other data, ignored", other_data, true, false, true, false, 0},
      {"other sclr", other_sclr, false, false, false, true, 0x8},
      {"no sclr", no_sclr, false, false, false, true, 0x8},
      {"other aclr", other_aclr, false, false, false, false, 0},
      {"inverted aclr", inverted_aclr, false, false, false, false, 0},
      {"other clock", other_clock, false, false, false, false, 0},
      {"power-up flag alone", dont_care, false, false, false, false, 0},
      {"power-up flag skipped", dont_care, false, true, true, false, 0},
  };
  for (const CASE& c : cases) {
    // Both outputs start at values the call must overwrite: fixable at the opposite of the
    // expected result and mismatch at -1.
    bool fixable = !c.fixable;
    int mismatch = -1;
    EXPECT_EQ(ref.is_compatible(record(c.other), c.ignore_data, c.skip_power_up, &fixable, &mismatch, true), c.compatible)
        << c.name;
    EXPECT_EQ(fixable, c.fixable) << c.name;
    EXPECT_EQ(mismatch, c.mismatch) << c.name;
    // Against the atom every pin must match.
    EXPECT_EQ(ref.is_compatible_atom(c.other, c.ignore_data, c.skip_power_up, true), c.compatible) << c.name;
  }
}

TEST_F(FLOP_TEST, ComparingInvalidOrModifiedRecordsIsAnInternalError) {
  CDB_ATOM_NODE* r = reg("r", {.clk = f.clk});
  CDB_ATOM_NODE* bad = reg("bad", {.clk = PIN::vcc()});
  f.start();
  host_test::THROWING_INTERNAL_ERRORS throwing;
  // Records compared must be valid and unmodified. The candidate ordering also raises an internal
  // error when given an invalid record.
  const VESK_RTM_FLOP good = record(r);
  VESK_RTM_FLOP modified = record(r);
  modified.m_is_modified = 1;
  const struct {
    const VESK_RTM_FLOP& other;
    const char* expression;
  } cases[] = {{record(bad), "m_is_valid && other.m_is_valid"},
               {modified, "!m_is_modified && !other.m_is_modified"}};
  for (const auto& c : cases) {
    try {
      good.is_compatible(c.other, false, false, nullptr, nullptr, false);
      ADD_FAILURE() << c.expression;
    } catch (const host_test::INTERNAL_ERROR& e) {
      EXPECT_EQ(e.expression, c.expression);
    }
  }
  EXPECT_THROW(VESK_RTM_FLOP_PTR_LT()(&good, &cases[0].other), host_test::INTERNAL_ERROR);
}

TEST_F(FLOP_TEST, LocationBoxes) {
  CDB_ATOM_NODE* boxed = reg("boxed", {.clk = f.clk});
  CDB_ATOM_NODE* same_box = reg("same_box", {.clk = f.clk});
  CDB_ATOM_NODE* other_box = reg("other_box", {.clk = f.clk});
  CDB_ATOM_NODE* in_region = reg("in_region", {.clk = f.clk});
  CDB_ATOM_NODE* free_reg = reg("free", {.clk = f.clk});
  CDB_ATOM_NODE* on_border = f.b.lut("on_border", {a}, 0x1);
  CDB_ATOM_NODE* outside = f.b.lut("outside", {a}, 0x1);
  CDB_ATOM_NODE* boxed_lut = f.b.lut("boxed_lut", {a}, 0x1);
  CDB_ATOM_NODE* unplaced = f.b.lut("unplaced", {a}, 0x1);  // as an inverter LUT made at stage 16
  // boxed, same_box and boxed_lut share a box, and region -2 has that same box. other_box differs
  // in one coordinate.
  f.b.constrain(boxed, {1, 0, 2, 1});
  f.b.constrain(same_box, {1, 0, 2, 1});
  f.b.constrain(other_box, {1, 0, 3, 1});
  f.b.constrain(boxed_lut, {1, 0, 2, 1});
  f.b.region(-2, {1, 0, 2, 1});
  f.b.constrain_to_region(in_region, -2);
  on_border->set_eplace_location(2, 1);
  outside->set_eplace_location(3, 1);
  f.start();
  const VESK_RTM_FLOP flop = record(boxed);
  EXPECT_TRUE(flop.same_location_constraint(same_box, false));
  EXPECT_TRUE(flop.same_location_constraint(in_region, false));  // the region's box
  EXPECT_FALSE(flop.same_location_constraint(other_box, false));
  EXPECT_FALSE(flop.same_location_constraint(free_reg, false));
  // Two registers without any constraint count as the same location.
  EXPECT_TRUE(record(free_reg).same_location_constraint(free_reg, false));
  // With the LUT flag set, only a placed LUT is tested against the box: (2,1) lies on its border
  // and (3,1) outside it. An unplaced LUT passes.
  EXPECT_TRUE(flop.same_location_constraint(on_border, true));
  EXPECT_FALSE(flop.same_location_constraint(outside, true));
  EXPECT_TRUE(flop.same_location_constraint(boxed_lut, true));
  EXPECT_TRUE(flop.same_location_constraint(unplaced, true));
  host_test::THROWING_INTERNAL_ERRORS throwing;
  EXPECT_THROW(flop.same_location_constraint(free_reg, true), host_test::INTERNAL_ERROR);  // not a LUT
}

TEST_F(FLOP_TEST, CostText) {
  CDB_ATOM_NODE* r = reg("r", {.clk = f.clk});
  f.start();
  VESK_RTM_FLOP flop = record(r);
  // A record without a cost prints [NA]. Otherwise it prints [in margin::in-negative flag][out
  // margin::out-negative flag].
  EXPECT_EQ(flop.cost_text(), "[NA]");
  flop.m_in_margin = -120;
  flop.m_in_negative = 1;
  flop.m_out_margin = 35;
  flop.m_has_cost = 1;
  EXPECT_EQ(flop.cost_text(), "[-120::1][35::0]");
}

TEST_F(FLOP_TEST, MarginsFollowTheTimingAndAControlCanBeCritical) {
  // slow: a chain of LUTs feeding the enable of `r`; its data comes straight
  // from a pad and its output feeds a pad.
  CDB_ATOM_NODE* slow = a;
  // Six LUTs in series slow the path into the enable register, so the enable can end up the
  // critical input pin.
  for (int i = 0; i < 6; ++i) slow = f.b.lut(RETIME_FIXTURE::numbered("slow", i), {slow}, 0x2);
  CDB_ATOM_NODE* src = f.b.reg("src", s1, f.clk);
  CDB_ATOM_NODE* r = f.b.reg("r", src, {.clk = f.clk, .ena = f.b.reg("ena_src", slow, f.clk)});
  CDB_ATOM_NODE* q = f.b.reg("q", r, f.clk);
  f.b.output("o", q);
  f.start();
  const VESK_WNS_MAP map = f.wns();
  VESK_RTM_FLOP flop = record(r);
  ASSERT_TRUE(flop.m_is_valid);
  flop.refresh_cost(map, true);
  EXPECT_TRUE(flop.m_has_cost);
  EXPECT_EQ(flop.m_out_margin, f.api->get_oterm_margin(flop.m_output, map));
  const int d = f.api->get_iterm_margin(flop.m_pins[VESK_RTM_PIN::DATA], map);
  const int ena = f.api->get_iterm_margin(flop.m_pins[VESK_RTM_PIN::ENABLE], map);
  // The input margin is the worse of the data and enable margins. On a tie the data pin is named
  // critical.
  EXPECT_EQ(flop.m_in_margin, std::min(d, ena));
  EXPECT_EQ(flop.m_crit_pin, d <= ena ? VESK_RTM_PIN::DATA : VESK_RTM_PIN::ENABLE);
  // The domain id is the third element of the first key in the WNS map.
  EXPECT_EQ(flop.get_domain_id(), map.begin()->first[2]);
}

TEST_F(FLOP_TEST, CandidateOrder) {
  std::vector<CDB_ATOM_NODE*> atoms;
  for (int i = 0; i < 4; ++i) atoms.push_back(reg(RETIME_FIXTURE::numbered("r", i).c_str(), {.clk = f.clk}));
  f.start();
  // Fields are set directly, bypassing init(), so each case changes only the margins that a rule
  // compares.
  auto make = [&](int atom, int in, int out, bool in_neg, bool out_neg) {
    VESK_RTM_FLOP flop(atoms[atom], false);
    flop.m_is_valid = 1;
    flop.m_is_modified = 0;
    flop.m_in_margin = in;
    flop.m_out_margin = out;
    flop.m_in_negative = in_neg;
    flop.m_out_negative = out_neg;
    return flop;
  };
  // The largest int, used as the margin of a side with no measurement.
  constexpr int UNMEASURED = 0x7fffffff;
  const struct {
    const char* rule;
    VESK_RTM_FLOP first, second;
  } cases[] = {
      {"smaller worst side", make(3, 10, 50, false, false), make(0, 20, 40, false, false)},
      {"negative on one side only", make(3, -5, 50, true, false), make(0, -5, 50, true, true)},
      {"one-sided before neither", make(3, -5, 50, false, true), make(0, -5, 50, false, false)},
      {"larger imbalance", make(3, -5, 90, false, false), make(0, -5, 50, false, false)},
      {"unmeasured side against a negative one", make(3, -120, UNMEASURED, false, false),
       make(0, -120, 2000000000, false, false)},
      {"atom id", make(1, 7, 9, false, false), make(2, 7, 9, false, false)},
  };
  // Each pair must order strictly. For example, "smaller worst side" puts min(10, 50) = 10 before
  // min(20, 40) = 20. "larger imbalance" puts 90 - (-5) = 95 before 55. In "atom id" only the atom
  // differs, and the record for r_1 must come first.
  const VESK_RTM_FLOP_PTR_LT before;
  for (const auto& c : cases) {
    EXPECT_TRUE(before(&c.first, &c.second)) << c.rule;
    EXPECT_FALSE(before(&c.second, &c.first)) << c.rule;
  }
  // The imbalance is computed in 64 bits: 2147483647 + 120 = 2147483767, which would overflow an
  // int.
  EXPECT_EQ(make(0, -120, UNMEASURED, false, false).imbalance(), int64_t{UNMEASURED} + 120);
}

}  // namespace
