// Timing don't-touch marking at construction and the teardown port-mapping
// pass of tainting-off stages, on the hand-timed fixture.
#include <gtest/gtest.h>

#include "amm/amm_atom_mod_ops.h"
#include "cfg/cfg.h"
#include "design/host_design.h"
#include "timing/vesk_tdb_api.h"
#include "fitcc/fitcc_atom_mod_drc.h"
#include "fitcc/fitcc_env.h"
#include "h/vesk_atom_attr.h"
#include "h/vesk_design.h"
#include "h/vesk_strategy.h"
#include "host_test/host_test.h"
#include "sta/sta_test_hooks.h"
#include "u2b2/u2b2.h"
#include "vesk_timing_fixture.h"

namespace {
using REASON = VESK_TDB_API::TIMING_DONT_TOUCH_REASON;
// Any nonzero refusal value; 0 is passed where a register must be retimable.
constexpr uint64_t k_no_retime = uint64_t{1} << 35;

class DONT_TOUCH_TEST : public ::testing::Test {
 protected:
  VESK_TIMING_FIXTURE f;
  host_test::MESSAGE_CAPTURE capture;
  // Members are built before this body, so every make_api call in the tests already runs at VESK
  // debug level 2.
  DONT_TOUCH_TEST() { cfg_set_value("msg_debug_level.VESK", "2"); }

  // Starts from DONT_TOUCH_NONE, so an atom that get leaves untouched reads as NONE; the int
  // result compares directly with CASE::expected.
  static int reason_of(VESK_TDB_API* api, const CDB_ATOM_NODE* atom) {
    REASON reason = VESK_TDB_API::DONT_TOUCH_NONE;
    api->m_dont_touch->get(atom, reason);
    return reason;
  }
  // rb3's output gets a load, so it launches as well as captures.
  void give_rb3_a_load() {
    f.design->netlist()->connect(f.rb3->get_output_term_by_type(DB_REG_OUT),
                                 f.new_lut()->get_input_term_by_type(DB_DATAA));
  }
  void refuse_retiming(const CDB_ATOM_NODE* reg) {
    f.design->fitcc_env().get_atom_mod_drc()->set_refusal(reg, AMM_OP_RETIME, k_no_retime);
  }
};

// All settings are made before make_api because the marking happens at construction.
TEST_F(DONT_TOUCH_TEST, OwnReasonsOfAtoms) {
  (*f.d_node(f.ra2)->fanin_edges().begin())->set_flags(
      (*f.d_node(f.ra2)->fanin_edges().begin())->get_flags() | tdb_edge_flag::SPECIAL_0);
  host_test::sta_set_node_max_skew(f.d_node(f.ra3), true);
  host_test::sta_set_node_not_incremental(f.q_node(f.rb3), true);
  VESK_TDB_API* api = f.make_api();
  // The flagged edge runs from lut1's output to ra2's data pin.
  EXPECT_EQ(reason_of(api, f.lut1), VESK_TDB_API::DONT_TOUCH_FLAGGED_EDGE);
  // Both ends of the flagged edge carry its reason: the driving LUT and the capturing register.
  EXPECT_EQ(reason_of(api, f.ra2), VESK_TDB_API::DONT_TOUCH_FLAGGED_EDGE);
  EXPECT_EQ(reason_of(api, f.ra3), VESK_TDB_API::DONT_TOUCH_MAX_SKEW);
  EXPECT_EQ(reason_of(api, f.rb3), VESK_TDB_API::DONT_TOUCH_NOT_INCREMENTAL);
  EXPECT_EQ(reason_of(api, f.ra1), VESK_TDB_API::DONT_TOUCH_NONE);
  // The sta hooks are turned off again so no later test starts with them set.
  host_test::sta_set_node_max_skew(f.d_node(f.ra3), false);
  host_test::sta_set_node_not_incremental(f.q_node(f.rb3), false);
}

// rb1 drives rb3 directly; with rb3 loaded and refused retiming, only the source rb1 is marked, so
// the count is 1.
TEST_F(DONT_TOUCH_TEST, SourceOfATransferIntoARegisterThatMayNotBeRetimed) {
  give_rb3_a_load();
  refuse_retiming(f.rb3);
  VESK_TDB_API* api = f.make_api();
  EXPECT_EQ(reason_of(api, f.rb1), VESK_TDB_API::DONT_TOUCH_CROSS_CLOCK_SOURCE);
  EXPECT_EQ(reason_of(api, f.rb3), VESK_TDB_API::DONT_TOUCH_NONE);
  EXPECT_TRUE(capture.contains("Number of FF's marked as source of cross clock transfer: 1"));
}

TEST_F(DONT_TOUCH_TEST, TransferSourcesNotMarked) {
  struct CASE {
    const char* check;
    bool refuse_source;
    bool source_max_skew;
    int expected;
  };
  give_rb3_a_load();
  // Check off: nothing is marked. Check on but rb1 also refused retiming: still unmarked. Check on
  // with max skew on rb1's output: rb1 keeps its own MAX_SKEW reason. In every case the
  // cross-clock count is 0.
  for (const CASE& c : {CASE{"0", false, false, VESK_TDB_API::DONT_TOUCH_NONE},
                        CASE{"1", true, false, VESK_TDB_API::DONT_TOUCH_NONE},
                        CASE{"1", false, true, VESK_TDB_API::DONT_TOUCH_MAX_SKEW}}) {
    cfg_set_value("vesk_check_async_transfer", c.check);
    refuse_retiming(f.rb3);
    refuse_retiming(f.rb1);
    // Replaces the refusal set just above with 0, so each iteration starts from the same refusals
    // whatever the previous one left.
    if (!c.refuse_source) f.design->fitcc_env().get_atom_mod_drc()->set_refusal(f.rb1, AMM_OP_RETIME, 0);
    host_test::sta_set_node_max_skew(f.q_node(f.rb1), c.source_max_skew);
    // Cleared so the count message checked below comes from this iteration's make_api.
    capture.clear();
    VESK_TDB_API* api = f.make_api();
    EXPECT_EQ(reason_of(api, f.rb1), c.expected) << c.check << c.refuse_source << c.source_max_skew;
    EXPECT_TRUE(capture.contains("Number of FF's marked as source of cross clock transfer: 0"));
    host_test::sta_set_node_max_skew(f.q_node(f.rb1), false);
  }
}

// The port map DB is cleared so run counts start at zero. Teardown maps in one run the atoms seen
// with value 1: lut1 then ra2, leaving out ra3 (set to 0) and the pad. lut1 is never set by hand,
// so notify_comb_out_changed marks it seen as well as mapping it at once.
TEST_F(DONT_TOUCH_TEST, TeardownMapsTheSeenLutsAndRegistersAgain) {
  U2B2_PORT_MAP_DB::instance().clear();
  VESK_TDB_API* api = f.make_api(VESK_POST_CLUSTER);
  ASSERT_TRUE(api->m_seen_atoms);
  api->notify_comb_out_changed(f.lut1->get_single_oterm());
  api->m_seen_atoms->set(f.ra2, 1);
  api->m_seen_atoms->set(f.ra3, 0);
  api->m_seen_atoms->set(f.in_a, 1);  // a pad is never mapped here
  // The rebuilt LUT's location was mapped at once, in a run of its own.
  ASSERT_EQ(U2B2_PORT_MAP_DB::instance().runs().size(), 1u);
  vesk_delete_design();
  ASSERT_EQ(U2B2_PORT_MAP_DB::instance().runs().size(), 2u);
  EXPECT_EQ(U2B2_PORT_MAP_DB::instance().runs()[1], (std::vector<unsigned>{f.lut1->get_id(), f.ra2->get_id()}));
  EXPECT_TRUE(capture.contains("Run full u2b2 on 2 atoms"));
}

// Settings persist through the test. With vesk_u2b2_ff off, the seen register ra2 is not mapped at
// teardown. With vesk_u2b2_all_stage off, post-cluster loses the seen attribute while
// VESK_PRE_APL_BLE keeps it, and vesk_use_tdc_taint on removes it at VESK_POST_APL_BLE too.
TEST_F(DONT_TOUCH_TEST, SeenAttributeByStageAndKeys) {
  U2B2_PORT_MAP_DB::instance().clear();
  cfg_set_value("vesk_u2b2_ff", "off");
  VESK_TDB_API* api = f.make_api(VESK_POST_CLUSTER);
  api->m_seen_atoms->set(f.ra2, 1);
  vesk_delete_design();
  EXPECT_TRUE(U2B2_PORT_MAP_DB::instance().runs().empty());
  EXPECT_FALSE(capture.contains("Run full u2b2"));
  cfg_set_value("vesk_u2b2_all_stage", "off");
  EXPECT_FALSE(f.make_api(VESK_POST_CLUSTER)->m_seen_atoms);
  EXPECT_TRUE(f.make_api(VESK_PRE_APL_BLE)->m_seen_atoms);
  cfg_set_value("vesk_use_tdc_taint", "on");
  EXPECT_FALSE(f.make_api(VESK_POST_APL_BLE)->m_seen_atoms);
}
}  // namespace
