// The retiming moves: a forward move across a LUT fed by three registers,
// the location box of a new register, and where a register goes along a wire.
#include <gtest/gtest.h>

#include <string>

#include "retime/vesk_rtm_legal.h"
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
