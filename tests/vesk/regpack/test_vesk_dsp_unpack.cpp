// The post-route "dsp_unpack" trick: which connections get a driver, the
// order in which a connection's DSP sides are tried, and tries that are undone.
#include <gtest/gtest.h>

#include <memory>

#include "apply/vesk_apply.h"
#include "apply/vesk_apply_driver.h"
#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cfg/cfg.h"
#include "design_builder.h"
#include "host_test/host_test.h"
#include "regpack/vesk_dsp_unpack.h"
#include "vesk_regpack_fixture.h"
#include "vesk_test_support.h"

namespace {

struct DspUnpackTrickTest : HOST_PROCESS_TEST {
  void SetUp() override {
    HOST_PROCESS_TEST::SetUp();
    CDB_ATOM_NETLIST& netlist = b.netlist();
    src = netlist.create_node(CDB_ATOM_MAC, "src");
    dst = netlist.create_node(CDB_ATOM_MAC, "dst");
    lut = b.lut("l", {b.input("a")}, 0x2);
    src_out = src->create_output_term(DB_MAC_RESULTA, 0);
    dst_in = dst->create_input_term(DB_MAC_AX, 0);
    netlist.connect(src_out, dst_in);
  }
  DESIGN_BUILDER b;
  CDB_ATOM_NODE *src = nullptr, *dst = nullptr, *lut = nullptr;
  CDB_ATOM_OTERM* src_out = nullptr;
  CDB_ATOM_ITERM* dst_in = nullptr;
};

TEST_F(DspUnpackTrickTest, CommandsByDspSidePreferringTheSource) {
  using COMMANDS = std::vector<VESK_DSP_UNPACK_COMMAND>;
  EXPECT_EQ(vesk_dsp_unpack_commands(src, lut), (COMMANDS{{src, 1}}));
  EXPECT_EQ(vesk_dsp_unpack_commands(lut, dst), (COMMANDS{{dst, 0}}));
  EXPECT_EQ(vesk_dsp_unpack_commands(src, dst), (COMMANDS{{src, 1}, {dst, 0}}));
  host_test::THROWING_INTERNAL_ERRORS throwing;
  EXPECT_THROW(vesk_dsp_unpack_commands(lut, lut), host_test::INTERNAL_ERROR);
}

TEST_F(DspUnpackTrickTest, DriversOnlyWhenOnAndBetweenTwoAtomsWithADsp) {
  CDB_ATOM_ITERM* lut_in = lut->get_input_term_by_type(DB_DATAA);
  ASSERT_NE(lut_in, nullptr);
  {
    VESK_DSP_UNPACK_TRICK off;  // vesk_enable_dsp_unpack_post_route is off by default
    EXPECT_EQ(off.create_driver(nullptr, src_out, dst_in), nullptr);
  }
  cfg_set_value("vesk_enable_dsp_unpack_post_route", "on");
  VESK_DSP_UNPACK_TRICK on;
  std::unique_ptr<VESK_APPLY_DRIVER> driver(on.create_driver(nullptr, src_out, dst_in));
  EXPECT_NE(driver, nullptr);
  CDB_ATOM_ITERM* own = src->create_input_term(DB_MAC_AX, 0);
  EXPECT_EQ(on.create_driver(nullptr, src_out, own), nullptr);  // inside one DSP
  EXPECT_EQ(on.create_driver(nullptr, b.input("p")->get_single_oterm(), lut_in), nullptr);
  EXPECT_EQ(on.m_mi, 0);
  EXPECT_TRUE(on.m_not_bob);
  EXPECT_EQ(on.m_ma, 0);
}

}  // namespace

namespace {

// One try of the solution on the routed DSP's connection to its output pad.
struct DspUnpackTryTest : REGPACK_ROUTED_DSP_FIXTURE {
  explicit DspUnpackTryTest(std::vector<std::pair<int, int>> params = {}, int clock_period = 2000)
      : REGPACK_ROUTED_DSP_FIXTURE(std::move(params), clock_period) {
    cfg_set_value("msg_debug_level.VESK", "2");
  }
  bool try_once() {
    VESK_APPLY engine;
    engine.refresh_wns_map();
    engine.m_generator = &trick;
    auto* soln = new VESK_DSP_UNPACK_SOLN();
    soln->m_oterm = result(0);
    soln->m_iterm = pad->get_input_term_by_type(DB_DATA_IN);
    soln->m_engine = &engine;
    const bool kept = engine.try_soln(soln, true, false, false);
    delete soln;
    return kept;
  }
  VESK_DSP_UNPACK_TRICK trick;
};

// The engine refuses (no register level to move, or a chain-out adder in
// use): the try is restored to its checkpoint.
TEST_F(DspUnpackTryTest, RefusedTriesLeaveEverythingAsItWas) {
  struct CASE {
    int param, value;
    const char* message;
  };
  const CASE cases[] = {
      {CUT_BLOCK_PARAM::MAC_PIPELINE_CLOCK, 0, "Unpacker Failed - "},
      {CUT_BLOCK_PARAM::MAC_CHAINOUT_ADDER, 1, "Unpacker Failed - 3"},
  };
  for (const CASE& c : cases) {
    regpack_set_mac_param(dsp, CUT_BLOCK_PARAM::MAC_PIPELINE_CLOCK, 1);
    regpack_set_mac_param(dsp, c.param, c.value);
    const VESK_VCM_FIXTURE::STATE before = f.state();
    host_test::MESSAGE_CAPTURE capture;
    EXPECT_FALSE(try_once()) << c.message;
    EXPECT_TRUE(capture.contains(c.message)) << c.message;
    f.expect_state(before);
    EXPECT_FALSE(f.api->has_vcm_pending_changes());
  }
}

// With a pipeline stage the output level moves out and implements. At a
// 2000 ps clock the pad path has slack to spare: the try gains nothing and is
// undone. At 200 ps the pad path is the local WNS and the try is kept.
struct DspUnpackSlackTryTest : DspUnpackTryTest {
  DspUnpackSlackTryTest() : DspUnpackTryTest({{CUT_BLOCK_PARAM::MAC_PIPELINE_CLOCK, 1}}, 2000) {}
};
struct DspUnpackTightTryTest : DspUnpackTryTest {
  DspUnpackTightTryTest() : DspUnpackTryTest({{CUT_BLOCK_PARAM::MAC_PIPELINE_CLOCK, 1}}, 200) {}
};

TEST_F(DspUnpackSlackTryTest, ATryWithoutGainIsUndone) {
  const VESK_VCM_FIXTURE::STATE before = f.state();
  host_test::MESSAGE_CAPTURE capture;
  EXPECT_FALSE(try_once());
  EXPECT_FALSE(capture.contains("Unpacker Failed"));
  EXPECT_TRUE(capture.contains("REJECT Post-route DSP unpack"));
  f.expect_state(before);
}

TEST_F(DspUnpackTightTryTest, ATryThatHelpsIsKept) {
  const VESK_VCM_FIXTURE::STATE before = f.state();
  host_test::MESSAGE_CAPTURE capture;
  EXPECT_TRUE(try_once());
  EXPECT_TRUE(capture.contains("ACCEPT Post-route DSP unpack"));
  EXPECT_NE(f.state().netlist, before.netlist);
  EXPECT_FALSE(f.api->has_vcm_pending_changes());
}

}  // namespace
