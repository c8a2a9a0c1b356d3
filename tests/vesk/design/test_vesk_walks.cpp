// Walks over the netlist and the timing graph.
#include <gtest/gtest.h>

#include "cdb/cdb_atom_netlist.h"
#include "design/host_design.h"
#include "timing/vesk_tdb_api.h"
#include "design/vesk_walks.h"
#include "design_builder.h"
#include "dev/dygr_route_info.h"
#include "h/vesk_design.h"
#include "tdb/tdb_netlist.h"
#include "host_test/host_test.h"
#include "tdc/tdc_accessories.h"

namespace {

// in -> l1 -> r1 -> l2 -> r2 -> out, all on clk; l3 drives the clock of r3.
class VeskWalks : public ::testing::Test {
 protected:
  // Builds the design unplaced and opens it as VESK_POST_ROUTE; TearDown undoes the steps in
  // reverse order.
  void SetUp() override {
    host_test::reset_process();
    DESIGN_BUILDER b;
    clk = b.clock("clk", 1000);
    in = b.input("in");
    l1 = b.lut("l1", {in}, 0x1);
    r1 = b.reg("r1", l1, clk);
    l2 = b.lut("l2", {r1}, 0x1);
    r2 = b.reg("r2", l2, clk);
    b.output("out", r2);
    design = b.make_current();
    // Made before vesk_create_design; the tests rely on the design having a timing API and its
    // netlist.
    tdc_create_timing_netlist(*design);
    vesk_create_design(VESK_POST_ROUTE, VESK_OPTIONS{});
  }
  void TearDown() override {
    vesk_delete_design();
    tdc_destroy_timing_netlist();
    host_test::reset_process();
  }
  const VESK_DESIGN& vd() { return *VESK_DESIGN::Get(); }

  HOST_DESIGN* design = nullptr;
  CDB_ATOM_OTERM* clk = nullptr;
  CDB_ATOM_NODE *in = nullptr, *l1 = nullptr, *r1 = nullptr, *l2 = nullptr, *r2 = nullptr;
};

// Walking back from l2's output stops at r1, records l2 in passed and never reaches l1 behind r1.
TEST_F(VeskWalks, FaninRegistersStopAtTheFirstRegister) {
  ASSERT_NE(vd().m_tdb_api, nullptr);
  TDB_NODE* start = vd().m_tdb_api->m_tdb_netlist->get_tdb_node_from_oterm(l2->get_single_oterm());
  ASSERT_NE(start, nullptr);
  std::vector<CDB_ATOM_NODE*> regs;
  ZTL_HASH_SET_LITE<const TDB_NODE*> visited;
  ZTL_HASH_LITE<CDB_ATOM_NODE*, int> passed;
  vesk_collect_fanin_registers(vd(), start, regs, visited, passed);
  EXPECT_EQ(regs, std::vector<CDB_ATOM_NODE*>{r1});
  EXPECT_NE(passed.find(l2), passed.end());
  EXPECT_EQ(passed.find(l1), passed.end());

  // A register's own pins belong to the register: the walk ends at once.
  regs.clear();
  // visited and passed are reused from the first walk; starting on r2's data pin yields r2 itself.
  vesk_collect_fanin_registers(vd(), vd().m_tdb_api->get_iterm_node(r2->get_input_term_by_type(DB_DATA_IN)),
                               regs, visited, passed);
  EXPECT_EQ(regs, std::vector<CDB_ATOM_NODE*>{r2});
}

TEST_F(VeskWalks, ClockPathInputs) {
  EXPECT_TRUE(vesk_is_clock_path_iterm(vd(), r1->get_input_term_by_type(DB_CLOCK)));
  EXPECT_FALSE(vesk_is_clock_path_iterm(vd(), l2->get_input_term_by_type(DB_DATAA)));
}

// out drives r1's data input and sync's sclr and aclr; sclr's usage is rewritten to DB_ACLR.
TEST_F(VeskWalks, FanoutSplitByFilters) {
  CDB_ATOM_NETLIST& n = *design->netlist();
  CDB_ATOM_OTERM* out = l1->get_single_oterm();
  CDB_ATOM_NODE* sync = n.create_node(CDB_ATOM_FF, "sync");
  CDB_ATOM_ITERM* sclr = sync->create_input_term(DB_SCLR);
  CDB_ATOM_ITERM* aclr = sync->create_input_term(DB_ACLR);
  n.connect(out, sclr);
  n.connect(out, aclr);
  sclr->clear_usages();
  sclr->set_usage_as(DB_ACLR);
  CDB_ATOM_ITERM* d1 = r1->get_input_term_by_type(DB_DATA_IN);

  // With every filter off, nothing matches and all three loads land in m_others in fanout order.
  VESK_FANOUT_SPLIT none = vesk_collect_register_fanout(out, false, false, false, false);
  EXPECT_TRUE(none.m_matched.empty());
  EXPECT_EQ(none.m_others, (std::vector<CDB_ATOM_ITERM*>{d1, sclr, aclr}));
  // With the third flag on, the test expects only aclr matched; sclr, despite its DB_ACLR usage,
  // stays in m_others.
  VESK_FANOUT_SPLIT usage = vesk_collect_register_fanout(out, false, false, true, false);
  EXPECT_EQ(usage.m_matched, std::vector<CDB_ATOM_ITERM*>{aclr});
  EXPECT_EQ(usage.m_others, (std::vector<CDB_ATOM_ITERM*>{d1, sclr}));
  // After aclr is marked global, the first flag alone matches it.
  aclr->set_global(1);
  VESK_FANOUT_SPLIT global = vesk_collect_register_fanout(out, true, false, false, false);
  EXPECT_EQ(global.m_matched, std::vector<CDB_ATOM_ITERM*>{aclr});
}

TEST_F(VeskWalks, LoadsBehindInRoutingRegisters) {
  const DYGR_ROUTE_INFO* routes = vd().m_route_info;
  std::vector<unsigned> slots;
  // Takes the first two DEV_ELEMENT_H_VR elements in index order; the test needs both.
  for (size_t i = 0; i < routes->get_num_elements() && slots.size() < 2; ++i) {
    const unsigned gid = DYGR_ROUTE_INFO::gid_of_index(i);
    if (routes->get_route_element(gid)->get_element_enum() == DEV_ELEMENT_H_VR) slots.push_back(gid);
  }
  ASSERT_EQ(slots.size(), 2u);
  r1->set_location(slots[0], DEV_ELEMENT_H_VR);
  CDB_ATOM_ITERM* start = r1->get_input_term_by_type(DB_DATA_IN);
  CDB_ATOM_ITERM* final_load = l2->get_input_term_by_type(DB_DATAA);

  std::vector<CDB_ATOM_ITERM*> out;
  // From r1's data input, now in routing, the walk passes through r1 to l2's DATAA; a limit of 4
  // reaches it, and 0 fails with nothing collected.
  EXPECT_TRUE(vd().collect_vimo_fanout(start, out, 4));
  EXPECT_EQ(out, std::vector<CDB_ATOM_ITERM*>{final_load});
  out.clear();
  EXPECT_FALSE(vd().collect_vimo_fanout(start, out, 0));
  EXPECT_TRUE(out.empty());

  // A loop through an in-routing register reaches its input twice.
  CDB_ATOM_NETLIST& n = *design->netlist();
  CDB_ATOM_NODE* loop = n.create_node(CDB_ATOM_FF, "loop");
  CDB_ATOM_ITERM* loop_d = loop->create_input_term(DB_DATA_IN);
  // The register's own output feeds its data input.
  n.connect(loop->create_output_term(DB_REG_OUT), loop_d);
  loop->set_location(slots[1], DEV_ELEMENT_H_VR);
  out.clear();
  // The collection returns false here.
  EXPECT_FALSE(vd().collect_vimo_fanout(loop_d, out, 8));
}

}  // namespace
