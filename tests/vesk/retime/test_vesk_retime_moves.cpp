// The retiming moves: a forward move across a LUT fed by three registers,
// forward moves across carry chains (whole or not at all), which carry
// chains may move backward, the location box of a new register,
// the order in which touched LABs are legalised, a register's hull partner,
// and where a register goes along a wire.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "legal/vesk_blegal.h"
#include "place/lab_manager.h"
#include "retime/vesk_rtm_flop.h"
#include "retime/vesk_rtm_hull.h"
#include "retime/vesk_rtm_legal.h"
#include "vesk_legal_fixture.h"
#include "vesk_retime_fixture.h"

namespace {

bool has_atom(const CDB_ATOM_NETLIST& netlist, const std::string& name) {
  for (CDB_ATOM_NODE* atom : netlist.nodes())
    if (atom->get_name() == name) return true;
  return false;
}

bool message_starts_with(const host_test::MESSAGE_CAPTURE& messages, const std::string& prefix) {
  for (const host_test::CAPTURED_MESSAGE& message : messages.messages())
    if (message.text.rfind(prefix, 0) == 0) return true;
  return false;
}

// r1, r2, r3 -> AND -> two buffers -> s -> o, and r3 -> t -> o3: the AND's
// output side is critical. The move puts one new register behind the AND
// (the buffer behind it goes); r1 and r2 lose their only load and go, r3
// keeps t. With the cost check on, a rejected try that left anything behind
// would end the run with an internal error.
TEST(RetimeForward, ALutFedByThreeRegistersGetsOneRegisterBehindIt) {
  RETIME_FIXTURE f{DEV_FAMILY_MORROWDALE, 1000};
  RETIME_FIXTURE::retime_messages(3);
  CDB_ATOM_NODE* r1 = f.b.reg("r1", f.b.input("a"), f.clk);
  CDB_ATOM_NODE* r2 = f.b.reg("r2", f.b.input("b"), f.clk);
  CDB_ATOM_NODE* r3 = f.b.reg("r3", f.b.input("c"), f.clk);
  CDB_ATOM_NODE* path = f.b.lut("and", {r1, r2, r3}, 0x1);
  for (int i = 1; i <= 2; ++i) path = f.b.lut(RETIME_FIXTURE::numbered("buf", i), {path}, 0x1);
  f.b.output("o", f.b.reg("s", path, f.clk));
  f.b.output("o3", f.b.reg("t", r3, f.clk));
  cfg_set_value("vesk_run_pre_apl_retime", "on");
  cfg_set_value("vesk_retime_flop_range", "100");
  cfg_set_value("vesk_rtm_cost_check", "on");
  f.start(VESK_PRE_APL_BLE);
  const int wns_before = f.wns().begin()->second[1];
  host_test::MESSAGE_CAPTURE messages;
  VESK_RETIME(nullptr, TDC_INCR_WNS_DOMAIN()).run();
  EXPECT_TRUE(message_starts_with(messages, "FwdSucess["));
  EXPECT_TRUE(messages.contains("GobbleBuffers: Cleaned 1 buffers."));
  EXPECT_FALSE(has_atom(f.netlist(), "r1"));
  EXPECT_FALSE(has_atom(f.netlist(), "r2"));
  ASSERT_TRUE(has_atom(f.netlist(), "r3"));
  EXPECT_EQ(r3->get_single_oterm()->count_flatten_fanouts(), 1);
  int moved = 0;
  for (CDB_ATOM_NODE* atom : f.netlist().nodes())
    if (atom->is_ff() && atom->get_name().find("~RTM") != std::string::npos) ++moved;
  EXPECT_GE(moved, 1);
  EXPECT_GT(f.wns().begin()->second[1], wns_before);
}

// A register made before BLE placement has no location: it passes the box
// test (it carries its reference's constraints) instead of ending the compile.
TEST(RetimeLocationBox, ARegisterWithoutALocationIsInside) {
  RETIME_FIXTURE f;
  CDB_ATOM_NODE* placed = f.b.reg("placed", f.b.input("a"), f.clk);
  CDB_ATOM_NODE* unplaced = f.b.reg("unplaced", f.b.input("b"), f.clk);
  placed->set_eplace_location(3, 1);
  EXPECT_TRUE(VESK_RETIME::is_in_location_box(unplaced, 1, 0, 2, 1));
  EXPECT_FALSE(VESK_RETIME::is_in_location_box(placed, 1, 0, 2, 1));
  EXPECT_TRUE(VESK_RETIME::is_in_location_box(placed, 1, 0, 3, 1));
}

// c0 -> c1 -> c2, the first carry-in tied low; each sum feeds a register.
struct CHAIN_TEST : ::testing::Test {
  RETIME_FIXTURE f;
  CDB_ATOM_NODE* x = f.b.input("x");
  CDB_ATOM_NODE* c0 = f.b.arith("c0", {x}, 0x6);
  CDB_ATOM_NODE* c1 = f.b.arith("c1", {x}, 0x6, c0);
  CDB_ATOM_NODE* c2 = f.b.arith("c2", {x}, 0x6, c1);

  static CDB_ATOM_OTERM* sum(CDB_ATOM_NODE* cell) { return cell->get_output_term_by_type(DB_SUM_OUT); }
  CDB_ATOM_NODE* reg_at(CDB_ATOM_NODE* cell) {
    CDB_ATOM_NODE* r = f.b.reg("r_" + cell->get_name(), sum(cell), f.clk);
    f.b.output("o_" + cell->get_name(), r);
    return r;
  }
};

TEST_F(CHAIN_TEST, WhichChainsMayMoveAsAWhole) {
  for (CDB_ATOM_NODE* cell : {c0, c1, c2}) reg_at(cell);
  f.start();
  VESK_RETIME step(nullptr, TDC_INCR_WNS_DOMAIN());
  struct CASE {
    const char* name;
    std::vector<CDB_ATOM_OTERM*> chain;
    bool expected;
  } cases[] = {
      {"the whole chain", {sum(c0), sum(c1), sum(c2)}, true},
      {"one cell", {sum(c0)}, false},            // its carry-out feeds c1
      {"a driven first carry-in", {sum(c1), sum(c2)}, false},
      {"none", {}, false},
  };
  for (const CASE& c : cases) EXPECT_EQ(step.is_retimeable_carry_chain(c.chain), c.expected) << c.name;
  cfg_set_value("vesk_rtm_disable_carry_chain", "on");
  VESK_RETIME disabled(nullptr, TDC_INCR_WNS_DOMAIN());
  EXPECT_FALSE(disabled.is_retimeable_carry_chain(cases[0].chain));
}

// The new registers copy the last cell's: without any there, the move is
// refused before it changes anything.
TEST_F(CHAIN_TEST, ALastCellWithoutRegistersIsRefusedBeforeAnyEdit) {
  CDB_ATOM_NODE* r0 = reg_at(c0);
  CDB_ATOM_NODE* r1 = reg_at(c1);
  // c2 drives nothing: no register at its sum.
  RETIME_FIXTURE::retime_messages(3);
  f.start();
  const std::string before = f.digest();
  VESK_RETIME step(nullptr, TDC_INCR_WNS_DOMAIN());
  step.begin_move_records();
  RTM_LUT_INFO info;
  step.m_bwd_failure_info->set(c0, info);
  step.record_of(r1);
  host_test::MESSAGE_CAPTURE messages;
  EXPECT_FALSE(step.bwd_cc(sum(c0), step.record_of(r0)));
  EXPECT_TRUE(message_starts_with(messages, "BwdFailedCC["));
  bool refused = false;
  for (const host_test::CAPTURED_MESSAGE& message : messages.messages())
    refused = refused || message.text.find("This is not a retimeable carry-chain") != std::string::npos;
  EXPECT_TRUE(refused);
  EXPECT_EQ(f.digest(), before);
}

// rx -> each cell of a chain -> three LUTs -> a register; rx comes from a
// pad, so its output side is the critical one. A forward move puts a
// register behind every cell. On this family a cell sharing its inputs with
// its neighbour has no power-up rule: a chain whose third cell is such a one
// fails there, and every edit made for the first two cells is undone.
TEST(RetimeForwardChain, AChainMovesWholeOrNotAtAll) {
  struct CASE {
    int cells;
    int shared;  // the cell without a power-up rule, -1 for none
    bool kept;
  } cases[] = {{1, -1, true}, {5, -1, true}, {5, 2, false}};
  for (const CASE& c : cases) {
    RETIME_FIXTURE f{DEV_FAMILY_MORROWDALE, 1000};
    RETIME_FIXTURE::retime_messages(3);
    CDB_ATOM_NODE* rx = f.b.reg("rx", f.b.input("a"), f.clk);
    std::vector<CDB_ATOM_NODE*> cells;
    for (int i = 0; i < c.cells; ++i) {
      cells.push_back(f.b.arith(RETIME_FIXTURE::numbered("c", i), {rx}, 0x1, i ? cells.back() : nullptr, i == c.shared));
      CDB_ATOM_NODE* path = cells.back();
      for (int j = 1; j <= 3; ++j) path = f.b.lut(path->get_name() + "_" + std::to_string(j), {path, path}, 0x1);
      f.b.output("o_" + cells.back()->get_name(), f.b.reg("s_" + cells.back()->get_name(), path, f.clk));
    }
    f.start();
    const std::unique_ptr<VESK_RETIME> step = f.costed_step();
    RETIME_FIXTURE::arm(*step, cells.front(), true);
    const std::string before = f.digest();
    host_test::MESSAGE_CAPTURE messages;
    const int id = static_cast<int>(cells.front()->get_id());
    EXPECT_EQ(step->fwd_cc(cells.front()->get_output_term_by_type(DB_SUM_OUT), step->m_flop_mgr->find_flop(rx)), c.kept)
        << c.cells << ::testing::PrintToString(messages.texts());
    if (!c.kept) {
      EXPECT_TRUE(messages.contains(vesk_format("FwdFailedCC[%8d]: Could not move the flop forward.", id)));
      EXPECT_EQ(f.digest(), before);
      continue;
    }
    EXPECT_TRUE(message_starts_with(messages, vesk_format("FwdSucessCC[%8d][%3d](", id, c.cells)));
    for (const CDB_ATOM_NODE* cell : cells) {
      const CDB_ATOM_ITERM* load = cell->get_output_term_by_type(DB_SUM_OUT)->get_first_fanout();
      ASSERT_NE(load, nullptr);
      EXPECT_TRUE(load->get_my_node()->is_ff()) << cell->get_name();
    }
  }
}

// A short register-to-register path in the first LABs made, a long one in the
// last two: the long path's LABs go first, by LAB index as they tie.
TEST(RetimeLegalizeLabs, MostCriticalFirstTiesByIndex) {
  VESK_LEGAL_FIXTURE f(DEV_FAMILY_SOLBRIGHT, 30);
  auto reg_at = [&](const std::string& name, DESIGN_SOURCE d, int x, int y) {
    CDB_ATOM_NODE* r = f.b.reg(name, d, f.clk);
    f.b.place(r, x, y, 1);
    return r;
  };
  CDB_ATOM_NODE* near_a = reg_at("near_a", f.b.input("near_d"), 1, 2);
  CDB_ATOM_NODE* near_b = reg_at("near_b", near_a, 1, 3);
  CDB_ATOM_NODE* far_a = reg_at("far_a", f.b.input("far_d"), 6, 1);
  CDB_ATOM_NODE* far_b = reg_at("far_b", far_a, 1, 1);
  f.b.output("near_o", near_b);
  f.b.output("far_o", far_b);
  f.start(VESK_POST_QUENCH);
  cfg_set_value("msg_debug_level.VESK", "2");
  const std::vector<int> labs{f.lab_mgr->lab_of_atom(near_a), f.lab_mgr->lab_of_atom(near_b),
                              f.lab_mgr->lab_of_atom(far_a), f.lab_mgr->lab_of_atom(far_b)};
  VESK_WNS_MAP wns;
  f.api->get_wns_map(wns);
  host_test::MESSAGE_CAPTURE messages;
  VESK_BUMP_LEGALIZER legalizer(nullptr);
  EXPECT_TRUE(vesk_legalize_labs(legalizer, std::set<int>(labs.begin(), labs.end()), 1, &wns));
  std::vector<int> order, margins;
  for (const host_test::CAPTURED_MESSAGE& message : messages.messages()) {
    int lab = -1, margin = 0;
    if (std::sscanf(message.text.c_str(), "Lab: %d  Margin: %d", &lab, &margin) != 2) continue;
    order.push_back(lab);
    margins.push_back(margin);
  }
  ASSERT_EQ(order.size(), 4u);
  // The long path's two ends share its margin: by index.
  EXPECT_EQ(order[0], labs[2]);
  EXPECT_EQ(order[1], labs[3]);
  EXPECT_EQ(margins[0], margins[1]);
  EXPECT_LT(margins[1], margins[2]);
  for (size_t i = 1; i < order.size(); ++i)
    EXPECT_LT(std::make_pair(margins[i - 1], order[i - 1]), std::make_pair(margins[i], order[i])) << i;
}

TEST(RetimeHull, ThePartnerIsTheLutOrRegisterPackedAtTheSamePlace) {
  RETIME_FIXTURE f;
  CDB_ATOM_NODE* a = f.b.input("a");
  CDB_ATOM_NODE* l = f.b.lut("l", {a}, 0x1);
  CDB_ATOM_NODE* packed = f.b.reg("packed", l, f.clk);
  CDB_ATOM_NODE* far_lut = f.b.lut("far_lut", {a}, 0x1);
  CDB_ATOM_NODE* apart = f.b.reg("apart", far_lut, f.clk);
  CDB_ATOM_NODE* from_pad = f.b.reg("from_pad", a, f.clk);
  f.b.place(l, 1, 0, 0);
  f.b.place(packed, 1, 0, 1);
  f.b.place(far_lut, 2, 0, 0);
  f.b.place(apart, 1, 0, 2);
  f.b.place(from_pad, 1, 0, 3);
  for (CDB_ATOM_NODE* r : {packed, apart, from_pad}) f.b.output("o_" + r->get_name(), r);
  f.start(VESK_POST_APL_BLE);
  struct CASE {
    CDB_ATOM_NODE* atom;
    CDB_ATOM_NODE* partner;
  } cases[] = {{packed, l}, {l, packed}, {apart, nullptr}, {far_lut, nullptr}, {from_pad, nullptr}};
  for (const CASE& c : cases) EXPECT_EQ(vesk_find_hull_partner(c.atom), c.partner) << c.atom->get_name();
}

TEST(RetimeAlongWire, WhereTheRegisterGoes) {
  const VESK_RTM_POINT driver{0, 0};
  struct CASE {
    VESK_RTM_POINT anchor;
    bool logic_driver;
    int distant;
    VESK_RTM_POINT expected;
  } cases[] = {
      {{20, 0}, true, 8, {11, 0}},  // 9 steps from the anchor
      {{6, 0}, true, 8, {0, 0}},    // near a logic driver: onto it
      {{6, 0}, false, 8, {6, 0}},   // near a pad: onto the anchor
      {{12, 0}, false, 8, {12, 0}}, // within twice the distance of a pad
      {{0, 0}, true, 0, {0, 0}},    // one point, distance 0
      {{0, 0}, false, 0, {0, 0}},
  };
  for (const CASE& c : cases)
    EXPECT_EQ(vesk_rtm_along_wire_point(driver, c.anchor, c.logic_driver, c.distant), c.expected)
        << c.anchor.x << " " << c.logic_driver << " " << c.distant;
}

// driver (6,1) -> r (1,1) -> o: with its input side critical enough, r
// slides back onto its driver (within the wire distance of 8); a small
// imbalance, or an enable at strategy 1, keeps it where it is.
TEST(RetimeAlongWire, ARegisterSlidesTowardItsCriticalInput) {
  struct CASE {
    const char* name;
    int in_margin, out_margin;
    bool strict, enable, moves;
  } cases[] = {
      {"balanced", 300, 350, false, false, false},
      {"input side critical", 0, 500, false, false, true},
      {"input side critical, strict", 0, 500, true, false, true},
      {"an enable at strategy 1", 0, 500, true, true, false},
      {"an enable otherwise", 0, 500, false, true, true},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    RETIME_FIXTURE::RESET reset;
    VESK_LEGAL_FIXTURE f(DEV_FAMILY_SOLBRIGHT, 30);
    CDB_ATOM_NODE* driver = f.b.reg("driver", f.b.input("d"), f.clk);
    DESIGN_REG_PINS pins;
    pins.clk = f.clk;
    if (c.enable) pins.ena = f.b.input("e");
    CDB_ATOM_NODE* r = f.b.reg("r", driver, pins);
    f.b.place(driver, 6, 1, 1);
    f.b.place(r, 1, 1, 1);
    f.b.output("o", r);
    f.start(VESK_POST_QUENCH);
    VESK_RETIME step(nullptr, TDC_INCR_WNS_DOMAIN());
    f.api->get_wns_map(step.m_wns_map);
    VESK_RTM_FLOP flop(r, false);
    flop.init();
    flop.m_in_margin = c.in_margin;
    flop.m_out_margin = c.out_margin;
    flop.m_crit_pin = VESK_RTM_PIN::DATA;
    step.move_flop_along_wire(&flop, c.strict);
    int x = -1, y = -1;
    r->get_eplace_location(x, y);
    EXPECT_EQ(std::make_pair(x, y), c.moves ? std::make_pair(6, 1) : std::make_pair(1, 1));
  }
}

TEST(RetimeAlongWire, ANegativeDistanceReadsAsZeroWithAWarning) {
  host_test::reset_process();
  cfg_set_value("vesk_wire_retime_distant", "-3");
  host_test::MESSAGE_CAPTURE messages;
  EXPECT_EQ(vesk_rtm_read_wire_distance(), 0);
  EXPECT_TRUE(messages.contains("Warning (VESK): vesk_wire_retime_distant -3 is negative; 0 is used"));
  cfg_set_value("vesk_wire_retime_distant", "5");
  EXPECT_EQ(vesk_rtm_read_wire_distance(), 5);
  host_test::reset_process();
}

}  // namespace
