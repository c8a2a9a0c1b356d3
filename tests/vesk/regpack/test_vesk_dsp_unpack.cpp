// The post-route "dsp_unpack" trick: which connections get a driver, the
// order in which a connection's DSP sides are tried, and tries that are undone.
#include <gtest/gtest.h>

#include <fmt/format.h>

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
#include "regpack/regpack_callbacks.h"
#include "sta/sta.h"
#include "sta/sta_test_hooks.h"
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

namespace {

// Two routed DSP blocks, one driving the other: src at (5, 1) sends
// resulta[0] to dst's ax[0] at (5, 2) and six more result bits into a LUT;
// both register their inputs, pipeline stage 1 and outputs. Every register
// site but three in LAB (4, 2) holds a register, so the seven registers
// behind src's outputs find no place, while dst's one register in front of
// its input does.
struct DspPairFixture : ::testing::Test {
  DspPairFixture()
      : f(VESK_VCM_FIXTURE_OPTIONS{.family = DEV_FAMILY_VARNEL,
                                   .design = [this](DESIGN_BUILDER& b, CDB_ATOM_OTERM* clk) { build(b, clk); }}) {
    cfg_set_value("msg_debug_level.VESK", "2");
  }

  void build(DESIGN_BUILDER& b, CDB_ATOM_OTERM* clk) {
    CDB_ATOM_NETLIST& netlist = b.netlist();
    const DYGR_PLACE_INFO& place = *b.device()->get_die_info()->get_place_info();
    auto block = [&](const char* name, int y, int ax_width, int result_width) {
      CDB_ATOM_NODE* dsp = netlist.create_node(CDB_ATOM_MAC, name);
      for (unsigned gid = 0; gid < place.get_num_place_blocks(); ++gid) {
        const DYGR_PLACE_BLOCK* site = place.get_place_block(gid);
        if (site->get_element_enum() == DEV_ELEMENT_DSP && site->get_x() == 5 && site->get_y() == y)
          dsp->set_location(gid, DEV_ELEMENT_DSP);
      }
      dsp->set_eplace_location(5.0f, static_cast<float>(y));
      dsp->get_parameters().set(CDB_PARAMETER_INT, CUT_BLOCK_PARAM::MAC_PORT_WIDTH + DB_MAC_AX, int64_t{ax_width});
      dsp->get_parameters().set(CDB_PARAMETER_INT, CUT_BLOCK_PARAM::MAC_PORT_WIDTH + DB_MAC_RESULTA,
                                int64_t{result_width});
      for (int id : {CUT_BLOCK_PARAM::MAC_INPUT_CLOCK + DB_MAC_AX, CUT_BLOCK_PARAM::MAC_PIPELINE_CLOCK,
                     CUT_BLOCK_PARAM::MAC_OUTPUT_CLOCK + DB_MAC_RESULTA})
        regpack_set_mac_param(dsp, id, 1);
      CDB_ATOM_ITERM* clock = dsp->create_input_term(DB_CLOCK, 0);
      netlist.connect(clk, clock);
      clock->set_global(1);
      return dsp;
    };
    src = block("src", 1, 2, 7);
    dst = block("dst", 2, 1, 1);
    CDB_ATOM_NODE* in = b.input("in");
    b.place_pad(in, 0, 3, 0);
    for (unsigned i = 0; i < 2; ++i) {
      CDB_ATOM_NODE* reg = b.reg(fmt::format("a{}", i), in, clk);
      b.place(reg, 4, 1, 1 + 6 * static_cast<int>(i));
      netlist.connect(reg->get_single_oterm(), src->create_input_term(DB_MAC_AX, i));
    }
    netlist.connect(src->create_output_term(DB_MAC_RESULTA, 0), dst->create_input_term(DB_MAC_AX, 0));
    std::vector<DESIGN_SOURCE> bits;
    for (unsigned i = 1; i < 7; ++i) bits.emplace_back(src->create_output_term(DB_MAC_RESULTA, i));
    CDB_ATOM_NODE* mix = b.lut("mix", {bits[0], bits[1], bits[2], bits[3], bits[4], bits[5]}, 0x6996);
    b.place(mix, 4, 3, 0);
    b.place_pad(b.output("m", mix), 6, 3, 0);
    b.place_pad(b.output("o", dst->create_output_term(DB_MAC_RESULTA, 0)), 6, 2, 0);
    // A clock load in LAB (4, 2), where dst's register goes; registers on
    // every other register site but three there.
    b.place(b.reg("c42", in, clk), 4, 2, 1);
    int free = 3, filler = 0;
    for (int x : {1, 2, 4})
      for (int y = 0; y < 4; ++y)
        for (int slot = 0; slot < DYGR_SLOTS_PER_LAB; ++slot) {
          const int fragment = slot % DYGR_FRAGS_PER_ALE;
          if (fragment == 0 || fragment == 3) continue;  // LUT sites
          if (x == 4 && (y == 1 ? slot == 1 || slot == 7 : y == 2 && (slot == 1 || (free > 0 && free--)))) continue;
          b.place(netlist.create_node(CDB_ATOM_FF, fmt::format("fill{}", filler++)), x, y, slot);
        }
  }

  CDB_ATOM_NODE* src = nullptr;
  CDB_ATOM_NODE* dst = nullptr;
  VESK_VCM_FIXTURE f;
};

// The source's side fails in the engine after its edits (its registers find
// no place) while the analyser has lost its incremental state; the restore
// resets that state, so the sink's side, tried next, implements. Only the
// second change remains.
TEST_F(DspPairFixture, AFailedFirstSideIsUndoneAndTheSecondImplements) {
  VESK_APPLY engine;
  engine.refresh_wns_map();
  VESK_DSP_UNPACK_TRICK trick;
  engine.m_generator = &trick;
  VESK_DSP_UNPACK_SOLN soln;
  soln.m_oterm = src->get_output_term_by_type(DB_MAC_RESULTA, 0);
  soln.m_iterm = dst->get_input_term_by_type(DB_MAC_AX, 0);
  soln.m_engine = &engine;
  const CDB_ATOM_NODE* before = soln.m_iterm->get_source()->get_my_node();
  ASSERT_EQ(before, src);
  sta_dont_ie_if_changes_unsupported_by_increm_update(false);
  host_test::sta_force_incremental_updatability(1);
  host_test::MESSAGE_CAPTURE capture;
  ASSERT_TRUE(soln.implement()) << ::testing::PrintToString(capture.texts());
  EXPECT_TRUE(capture.contains(fmt::format("DspUnpackFailed[{:8d}]: Unpacker Failed - {}", src->get_id(),
                                           int(REGPACK::STATUS_OTHER))))
      << ::testing::PrintToString(capture.texts());
  EXPECT_EQ(sta_get_incremental_updatability(), STA_INCREMENTAL_UPDATABILITY::SUPPORTED_MODIFICATIONS);
  // dst's input now comes through a fabric register fed by src, whose
  // outputs drive what they drove.
  const CDB_ATOM_NODE* reg = soln.m_iterm->get_source()->get_my_node();
  EXPECT_TRUE(reg->is_ff());
  EXPECT_EQ(reg->get_input_term_by_type(DB_DATA_IN)->get_source()->get_my_node(), src);
  for (unsigned i = 1; i < 7; ++i)
    EXPECT_TRUE(src->get_output_term_by_type(DB_MAC_RESULTA, i)->get_first_fanout()->get_my_node()->is_lcell_comb());
  EXPECT_EQ(soln.area_cost(), 1);
  EXPECT_FALSE(f.api->has_vcm_pending_changes());
}

}  // namespace
