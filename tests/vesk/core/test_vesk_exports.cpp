// The skew-value and netlist-statistics exports.
#include <gtest/gtest.h>

#include "cdb/cdb_atom_netlist.h"
#include "cfg/cfg.h"
#include "core/vesk_exports.h"
#include "design/host_design.h"
#include "design_builder.h"
#include "h/vesk_design.h"
#include "host_test/host_test.h"
#include "skew/vesk_skew_core.h"
#include "tdc/tdc_accessories.h"

namespace {

// Builds a design whose two registers share one clock and only one carries the VIMO mark, plus a
// timing netlist; TearDown deletes any stage design and empties the shared skew map, which would
// otherwise carry into the next test.
class VeskExports : public ::testing::Test {
 protected:
  void SetUp() override {
    host_test::reset_process();
    DESIGN_BUILDER b;
    CDB_ATOM_OTERM* clk = b.clock("clk", 1000);
    CDB_ATOM_NODE* in = b.input("in");
    reg = b.reg("reg", b.lut("lut", {in}, 0x1), clk);
    // The only marked register, so the statistics count 1 and name "vimo".
    vimo = b.reg("vimo", in, clk);
    vimo->set_bit(CDB_ATOM_BITS_VIMO_MARKED, true);
    b.output("out", reg);
    design = b.make_current();
    tdc_create_timing_netlist(*design);
    cfg_set_value("msg_debug_level.VESK", "2");
  }
  void TearDown() override {
    vesk_delete_design();
    VESK_SKEW_CORE::m_tdb_edge_skew_map.clear();
    tdc_destroy_timing_netlist();
    host_test::reset_process();
  }
  HOST_DESIGN* design = nullptr;
  CDB_ATOM_NODE* reg = nullptr;
  CDB_ATOM_NODE* vimo = nullptr;
};

TEST_F(VeskExports, StatisticsOutsideAStageRefuse) {
  host_test::MESSAGE_CAPTURE capture;
  // No stage design exists until vesk_create_design is called, so the function returns false and
  // logs why.
  EXPECT_FALSE(vesk_netlist_statistics(true, true));
  EXPECT_TRUE(capture.contains("vesk_netlist_statistics needs a running stage; nothing counted"));
}

TEST_F(VeskExports, StatisticsCountAndName) {
  vesk_create_design(VESK_POST_QUENCH, VESK_OPTIONS{});
  host_test::MESSAGE_CAPTURE capture;
  // With both flags false only the count line is written; with both true the marked flops' names
  // are listed too.
  EXPECT_TRUE(vesk_netlist_statistics(false, false));
  ASSERT_EQ(capture.messages().size(), 1u);
  EXPECT_EQ(capture.messages()[0].text, "VESK-vimo-flop count: 1");
  capture.clear();
  EXPECT_TRUE(vesk_netlist_statistics(true, true));
  EXPECT_TRUE(capture.contains("Vimo-flop-name: vimo"));
  EXPECT_TRUE(capture.contains("VESK-vimo-flop count: 1"));
}

// A map an earlier stage left uncollected is stale: the stage drops it and
// hands over only what it computed itself.
TEST_F(VeskExports, RacadDropsAnUncollectedMapAndHandsOverItsOwn) {
  ZTL_HASH_LITE<TDB_EDGE*, int> skews;
  // The local map's address serves only as a key and is never dereferenced.
  TDB_EDGE* stale = reinterpret_cast<TDB_EDGE*>(&skews);  // only a key
  VESK_SKEW_CORE::m_tdb_edge_skew_map.insert(stale, 40);
  // The stale entry is not copied into the caller's map, the shared map ends empty and no stage
  // design remains afterwards.
  EXPECT_TRUE(vesk_racad(skews, true));
  EXPECT_EQ(skews.find(stale), skews.end());
  EXPECT_TRUE(VESK_SKEW_CORE::m_tdb_edge_skew_map.empty());
  EXPECT_EQ(VESK_DESIGN::Get(), nullptr);

  ZTL_HASH_LITE<TDB_EDGE*, int> second;
  // A second call with nothing computed returns true and leaves the caller's map empty.
  EXPECT_TRUE(vesk_racad(second, false));
  EXPECT_TRUE(second.empty());
}

TEST_F(VeskExports, RacadRefusesAFilledMap) {
  host_test::THROWING_INTERNAL_ERRORS throwing;
  ZTL_HASH_LITE<TDB_EDGE*, int> skews;
  // A caller map already holding an entry fails the emptiness check, reported as an internal error
  // naming that expression.
  skews.insert(reinterpret_cast<TDB_EDGE*>(&skews), 1);
  try {
    vesk_racad(skews, true);
    FAIL() << "no internal error";
  } catch (const host_test::INTERNAL_ERROR& error) {
    EXPECT_EQ(error.expression, "tdb_edge_to_skew_map.empty()");
  }
}

}  // namespace
