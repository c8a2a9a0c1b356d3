// The BDD variable table: LUT masks to BDDs and back in both polarities,
// shared sources, tied and open inputs, and the timing values of a variable.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "bdd/bdd_zbdd.h"
#include "cut/cut_lcell_util.h"
#include "design/host_design.h"
#include "design_builder.h"
#include "h/vesk_design.h"
#include "host_test/host_test.h"
#include "resyn/vesk_vars.h"
#include "sta/sta.h"
#include "tdc/tdc_accessories.h"
#include "timing/vesk_tdb_api.h"

namespace {

// Six registers feeding one six-input LUT and one three-input LUT; `l3b`
// shares its first two sources with `l3`.
struct VARS_DESIGN {
  explicit VARS_DESIGN(DEV_FAMILY_ENUM family = DEV_FAMILY_MORROWDALE) : b(family) {
    clk = b.clock("clk", 2000);
    for (int k = 0; k < 6; ++k) {
      const char digit[2] = {static_cast<char>('0' + k), 0};
      regs[k] = b.reg(std::string("r") + digit, b.input(std::string("p") + digit), clk);
    }
    l6 = b.lut("l6", {regs[0], regs[1], regs[2], regs[3], regs[4], regs[5]}, 0);
    l3 = b.lut("l3", {regs[0], regs[1], regs[2]}, 0x80);
    l3b = b.lut("l3b", {regs[1], regs[0]}, 0x1);
    for (CDB_ATOM_NODE* lut : {l6, l3, l3b}) b.reg(lut->get_name() + "_q", lut, clk);
    design = b.make_current();
    tdc_create_timing_netlist(*design, 2);
    vesk_create_design(VESK_POST_APL_BLE, VESK_OPTIONS{});
  }
  ~VARS_DESIGN() {
    vesk_delete_design();
    tdc_destroy_timing_netlist();
    host_test::reset_process();
  }
  VESK_TDB_API* api() const { return VESK_DESIGN::Get()->m_tdb_api.get(); }

  struct RESET {
    RESET() { host_test::reset_process(); }
  } reset;  // before the builder: it resets the devices too
  DESIGN_BUILDER b;
  CDB_ATOM_OTERM* clk;
  CDB_ATOM_NODE* regs[6];
  CDB_ATOM_NODE *l6, *l3, *l3b;
  HOST_DESIGN* design;
};

class VARS_TEST : public ::testing::Test {
 protected:
  VARS_DESIGN d;
  BDD_ZBDD_MGR mgr{100, 50000, 1000, false, false};
  VESK_VARS vars{nullptr, &mgr, 0, false};

  // build_bdd, then back to a mask with input j reading the variable of the
  // LUT's input j.
  uint64_t round_trip(CDB_ATOM_NODE* lut, int inputs) {
    BDD_ZBDD f;
    vars.atom_bdd(&f, lut);
    std::vector<int> order;
    for (int j = 0; j < inputs; ++j) order.push_back(j);
    uint64_t mask = 0;
    vars.bdd_to_lutmask(f, order, 0, &mask, 0);
    return mask;
  }
};

TEST_F(VARS_TEST, EveryThreeInputFunctionRoundTrips) {
  for (unsigned m = 0; m < 256; ++m) {
    d.l3->set_lutmask(CDB_LUTMASK(3, m));
    ASSERT_EQ(round_trip(d.l3, 3), CUT_LCELL_UTIL::get_lutmask(d.l3)) << m;
  }
  EXPECT_TRUE(vars.is_active_low());
  EXPECT_EQ(vars.vars().size(), 3u);  // one variable per source, made once
}

TEST_F(VARS_TEST, SixInputMasksRoundTrip) {
  std::mt19937_64 random(17);
  std::vector<uint64_t> masks{0, ~uint64_t{0}, 0x8000000000000000ull, 0x6996966996696996ull};
  for (int i = 0; i < 60; ++i) masks.push_back(random());
  for (uint64_t m : masks) {
    d.l6->set_lutmask(CDB_LUTMASK(6, m));
    ASSERT_EQ(round_trip(d.l6, 6), m) << std::hex << m;
  }
}

TEST_F(VARS_TEST, ActiveLowVariableOfInputZero) {
  // A buffer of input A: index bit 0 clear (A high) gives 1.
  d.l6->set_lutmask(CDB_LUTMASK(6, 0x5555555555555555ull));
  BDD_ZBDD f;
  vars.atom_bdd(&f, d.l6);
  EXPECT_TRUE(f == mgr.ithvar(0));
  uint64_t mask = 0;
  vars.bdd_to_lutmask(mgr.ithvar(0), {0, 1, 2, 3, 4, 5}, 0, &mask, 0);
  EXPECT_EQ(mask, 0x5555555555555555ull);
}

TEST_F(VARS_TEST, TiedAndOpenInputs) {
  // l6: A driven, B tied high, C tied low (inverted constant), D to F open.
  CDB_ATOM_NODE* lut = d.l6;
  CDB_ATOM_NETLIST& netlist = *lut->get_parent_netlist();
  for (int j = 1; j < 6; ++j) netlist.disconnect(lut->get_input_term_by_type(DB_DATAA + j));
  lut->get_input_term_by_type(DB_DATAB)->tie_to_constant(true);
  lut->get_input_term_by_type(DB_DATAC)->tie_to_constant(false);
  std::mt19937_64 random(5);
  for (int i = 0; i < 20; ++i) {
    const uint64_t m = random();
    lut->set_lutmask(CDB_LUTMASK(6, m));
    // The function of A: B high (index bit 1 clear), C low (bit 2 set), any
    // value of the rest.
    uint64_t expected = 0;
    for (unsigned idx = 0; idx < 64; ++idx) {
      if (((idx >> 1) & 1) || !((idx >> 2) & 1) || !((m >> idx) & 1)) continue;
      for (unsigned out = 0; out < 64; ++out)
        if ((out & 1) == (idx & 1)) expected |= uint64_t{1} << out;
    }
    ASSERT_EQ(round_trip(lut, 1), expected) << std::hex << m;
  }
}

TEST_F(VARS_TEST, LutWithOnlyTiedInputsHasAConstantFunction) {
  CDB_ATOM_NODE* lut = d.l3b;
  CDB_ATOM_NETLIST& netlist = *lut->get_parent_netlist();
  for (int j = 0; j < 2; ++j) {
    netlist.disconnect(lut->get_input_term_by_type(DB_DATAA + j));
    lut->get_input_term_by_type(DB_DATAA + j)->tie_to_constant(j == 0);
  }
  lut->set_lutmask(CDB_LUTMASK(2, 0x4));  // A high, B low
  BDD_ZBDD f;
  vars.atom_bdd(&f, lut);
  EXPECT_TRUE(f == mgr.true_bdd());
  lut->set_lutmask(CDB_LUTMASK(2, 0x1));
  vars.atom_bdd(&f, lut);
  EXPECT_TRUE(f == mgr.false_bdd());
}

TEST(VarsTiming, SharedSourcesShareAVariableWithTheWorstValues) {
  VARS_DESIGN d;
  VESK_WNS_MAP map;
  d.api()->get_wns_map(map);
  BDD_ZBDD_MGR mgr(100, 50000, 1000, false, false);
  VESK_VARS vars(&map, &mgr, 0, false);
  BDD_ZBDD f;
  vars.build_bdd(&f, d.l3, 10, 1, 2, true);
  vars.build_bdd(&f, d.l3b, 0, 0, 0, false);
  ASSERT_EQ(vars.vars().size(), 3u);
  // r0 feeds A of l3 and B of l3b.
  const VESK_VARS_ITEM* r0 = vars.vars()[0];
  EXPECT_EQ(r0->m_source, d.regs[0]->get_single_oterm());
  EXPECT_EQ(r0->m_uses, 2);
  EXPECT_TRUE(r0->m_flag);  // of its first use
  EXPECT_EQ(r0->m_local_fanouts, 3);
  CDB_ATOM_ITERM* first = d.l3->get_input_term_by_type(DB_DATAA);
  CDB_ATOM_ITERM* second = d.l3b->get_input_term_by_type(DB_DATAB);
  EXPECT_EQ(r0->m_iterm, first);
  EXPECT_EQ(r0->m_margin, std::min(d.api()->get_iterm_margin(first, map), d.api()->get_iterm_margin(second, map)));
  int a1, b1, a2, b2;
  const int delay1 = vars.input_delay(first, &a1, &b1);
  const int delay2 = vars.input_delay(second, &a2, &b2);
  EXPECT_GT(delay1, 0);
  EXPECT_GT(a1, 0);
  EXPECT_EQ(r0->m_delay, std::max(delay1 + 10, delay2));
  EXPECT_EQ(r0->m_a, std::max(a1 + 1, a2));
  EXPECT_EQ(r0->m_b, std::max(b1 + 2, b2));
  EXPECT_TRUE(vars.all_inputs_timed());
}

TEST(VarsTiming, FixedDelayMode) {
  VARS_DESIGN d;
  VESK_WNS_MAP map;
  d.api()->get_wns_map(map);
  BDD_ZBDD_MGR mgr(100, 50000, 1000, false, false);
  VESK_VARS vars(&map, &mgr, 0, true);
  BDD_ZBDD f;
  vars.build_bdd(&f, d.l3, 5, 0, 0, false);
  for (const VESK_VARS_ITEM* item : vars.vars()) {
    EXPECT_EQ(item->m_delay, VESK_VARS::FIXED_INPUT_DELAY + 5);
    EXPECT_EQ(item->m_a, 0);
  }
}

// An atom whose data port the host reads active high: a LUT-RAM's address.
CDB_ATOM_NODE* active_high_cell(VARS_DESIGN& d) {
  CDB_ATOM_NETLIST& netlist = *d.design->netlist();
  CDB_ATOM_NODE* ram = netlist.create_node(CDB_ATOM_LUTRAM, "ram");
  ram->create_output_term(DB_LUTRAM_OUT);
  netlist.connect(d.regs[0]->get_single_oterm(), ram->create_input_term(DB_DATAA));
  ram->set_lutmask(CDB_LUTMASK(1, 0x2));  // index bit 0 set gives 1
  return ram;
}

TEST(VarsPolarity, TakenFromTheHostAndRefusedWhereInputsAreActiveLow) {
  {
    VARS_DESIGN d(DEV_FAMILY_MORROWDALE);
    CDB_ATOM_NODE* ram = active_high_cell(d);
    BDD_ZBDD_MGR mgr(100, 50000, 1000, false, false);
    VESK_VARS vars(nullptr, &mgr, 0, false);
    {
      host_test::THROWING_INTERNAL_ERRORS throwing;
      EXPECT_THROW(vars.is_active_low(), host_test::INTERNAL_ERROR);  // not known yet
    }
    BDD_ZBDD f;
    vars.atom_bdd(&f, ram);
    EXPECT_FALSE(vars.is_active_low());
    EXPECT_TRUE(f == mgr.ithvar(0));  // active high: bit 1 is "A high"
    uint64_t mask = 0;
    vars.bdd_to_lutmask(f, {0}, 0, &mask, 0);
    EXPECT_EQ(mask, 0xAAAAAAAAAAAAAAAAull);
  }
  {
    VARS_DESIGN d(DEV_FAMILY_SOLBRIGHT);
    CDB_ATOM_NODE* ram = active_high_cell(d);
    BDD_ZBDD_MGR mgr(100, 50000, 1000, false, false);
    VESK_VARS vars(nullptr, &mgr, 0, false);
    host_test::THROWING_INTERNAL_ERRORS throwing;
    BDD_ZBDD f;
    try {
      vars.atom_bdd(&f, ram);
      FAIL() << "no internal error";
    } catch (const host_test::INTERNAL_ERROR& e) {
      EXPECT_EQ(e.expression, "m_active_high == 0");
    }
  }
}

}  // namespace
