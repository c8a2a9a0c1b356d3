// The register-packing pass as a whole: once per process, families, the
// closing message without candidates, the dump files.
#include <gtest/gtest.h>

#include <filesystem>

#include "cfg/cfg.h"
#include "h/vesk_amu.h"
#include "host_test/atom_netlist_digest.h"
#include "host_test/fitter_messages.h"
#include "modify/vesk_ctree.h"
#include "host_test/host_test.h"
#include "regpack/vesk_regpack.h"
#include "vesk_regpack_fixture.h"
#include "vesk_test_support.h"

namespace {

struct RegpackPassTest : REGPACK_DSP_FIXTURE {
  void SetUp() override {
    REGPACK_DSP_FIXTURE::SetUp();
    vesk_regpack_reset_for_tests();
    cfg_set_value("vesk_regpack", "on");
  }
  void TearDown() override { vesk_regpack_reset_for_tests(); }
};

TEST_F(RegpackPassTest, RunsOncePerProcessAndSaysWhenNothingIsACandidate) {
  host_test::MESSAGE_CAPTURE capture;
  EXPECT_TRUE(pass().run());
  EXPECT_TRUE(capture.contains("SYN_TAG: Start VESK DSP register unpacking"));
  // No pipeline stage: the engine has nothing to unpack.
  EXPECT_TRUE(capture.contains("SYN_TAG: Finish VESK DSP register unpacking. Unpacked 0 DSPs out of 0 candidates"));
  EXPECT_TRUE(pass().modified_atoms().empty());
  // Without debug settings the user learns why: the engine's refusal.
  const std::vector<host_test::FITTER_MESSAGE> said = host_test::fitter_messages();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said.front().text, "Info (VESK): No DSP block unpacked: 1 DSP block, 0 candidates; Nothing to unpack: 1");
  capture.clear();
  EXPECT_TRUE(pass().run());
  EXPECT_TRUE(capture.messages().empty());
}

TEST_F(RegpackPassTest, OffOrDspKeyOffDoesNothing) {
  for (const char* key : {"vesk_regpack", "vesk_dsp_regpack"}) {
    cfg_set_value("vesk_regpack", "on");
    cfg_set_value("vesk_dsp_regpack", "on");
    cfg_set_value(key, "off");
    host_test::MESSAGE_CAPTURE capture;
    EXPECT_TRUE(pass().run());
    EXPECT_FALSE(capture.contains("SYN_TAG: Start VESK DSP register unpacking")) << key;
  }
}

TEST_F(RegpackPassTest, DumpsOnlyWithTheDumpKey) {
  SCOPED_TEMP_WORKING_DIRECTORY dir;
  const char* files[] = {"pre_vesk_reg_pack_netlist.atom", "post_vesk_reg_pack_stage_1_netlist.atom",
                         "post_vesk_reg_pack_stage_2_netlist.atom"};
  pass().run();
  for (const char* file : files) EXPECT_FALSE(std::filesystem::exists(file)) << file;
  vesk_regpack_reset_for_tests();
  cfg_set_value("vesk_regpack_dump_netlist", "on");
  VESK_REGPACK(nullptr, TDC_INCR_WNS_DOMAIN()).run();
  for (const char* file : files) EXPECT_TRUE(std::filesystem::exists(file)) << file;
}

struct RegpackOtherFamilyTest : REGPACK_DSP_FIXTURE {
  RegpackOtherFamilyTest() : REGPACK_DSP_FIXTURE(DEV_FAMILY_SOLBRIGHT) {}
};

TEST_F(RegpackOtherFamilyTest, OtherFamiliesAreLeftAlone) {
  vesk_regpack_reset_for_tests();
  cfg_set_value("vesk_regpack", "on");
  host_test::MESSAGE_CAPTURE capture;
  EXPECT_TRUE(pass().run());
  EXPECT_FALSE(capture.contains("SYN_TAG: Start VESK DSP register unpacking"));
  vesk_regpack_reset_for_tests();
}

}  // namespace

namespace {

TEST_F(RegpackPassTest, NegativeMarginThresholdIsReportedAndTheDefaultUsed) {
  cfg_set_value("vesk_regpack_output_threshold", "-200");
  host_test::MESSAGE_CAPTURE capture;
  pass();
  EXPECT_TRUE(capture.contains("vesk_regpack_output_threshold=-200 is negative and ignored; the default 1000 is used"));
}

}  // namespace

namespace {

// The forced legality check names the illegal blocks and prints the legality
// messages before its internal error.
TEST_F(RegpackPassTest, ForcedLegalityCheckSaysWhatIsIllegal) {
  set(CUT_BLOCK_PARAM::MAC_CLK_PARAM_TYPE, 7);
  cfg_set_value("vesk_regpack_forced_legality_check", "on");
  host_test::MESSAGE_CAPTURE capture;
  host_test::THROWING_INTERNAL_ERRORS throwing;
  EXPECT_THROW(pass().run(), host_test::INTERNAL_ERROR);
  bool named = false;
  for (const std::string& text : capture.texts())
    named = named || text.find("Illegal DSP after register unpacking: dsp") != std::string::npos;
  EXPECT_TRUE(named);
}

}  // namespace

namespace {

// Two pipeline stages: the output side is unpacked in both rounds, and the
// DSP counts once.
TEST_F(RegpackPassTest, AForwardDspUnpackedInBothRoundsCountsOnce) {
  set(CUT_BLOCK_PARAM::MAC_PIPELINE_CLOCK, 1);
  set(CUT_BLOCK_PARAM::MAC_SECOND_PIPELINE_CLOCK, 1);
  // The clock's critical path outside the block, so that joining the block's
  // levels does not slow it; the margins are measured from its lower WNS.
  slow_path(12);
  cfg_set_value("vesk_regpack_output_threshold", "100000");
  // Thresholds above the fixture's FMax, also when scaled by 0.7 in round two.
  cfg_set_value("vesk_regpack_fmax_threshold_3_level", "2000");
  cfg_set_value("vesk_regpack_fmax_threshold_2_level", "2000");
  host_test::MESSAGE_CAPTURE capture;
  EXPECT_TRUE(pass().run());
  int accepted = 0;
  for (const std::string& text : capture.texts()) accepted += text == "Forward register unpacking is accepted! Mac=dsp";
  EXPECT_EQ(accepted, 2);
  EXPECT_TRUE(capture.contains("SYN_TAG: Finish VESK DSP register unpacking. Unpacked 1 DSPs out of 1 candidates"));
  EXPECT_FALSE(pass().modified_atoms().empty());
}

// Undoing the change tree over a run gives back the netlist and the block's
// stage settings together, so the block matches its fabric again.
TEST(RegpackUndo, UndoingTheChangeTreeRestoresTheBlockSettings) {
  for (const bool forward : {false, true}) {
    SCOPED_TRACE(forward ? "forward" : "backward");
    struct ONE_DESIGN : REGPACK_DSP_FIXTURE {
      void TestBody() override {}
    } t;
    t.SetUp();
    vesk_regpack_reset_for_tests();
    cfg_set_value("vesk_regpack", "on");
    t.set(CUT_BLOCK_PARAM::MAC_PIPELINE_CLOCK, 1);
    // The slower path keeps the joined levels off the critical path; it also
    // lowers the WNS the DSP's margins are measured from, so only the side
    // whose window is widened unpacks.
    t.slow_path(12);
    cfg_set_value(forward ? "vesk_regpack_output_threshold" : "vesk_regpack_input_threshold", "100000");
    cfg_set_value(forward ? "vesk_regpack_input_threshold" : "vesk_regpack_output_threshold", "1000");
    cfg_set_value("vesk_regpack_fmax_threshold_3_level", "2000");
    cfg_set_value("vesk_regpack_fmax_threshold_2_level", "2000");
    VESK_REGPACK& regpack = t.pass();
    const std::string before = host_test::with_sorted_loads(t.f.digest());
    VESK_CTREE* tree = VESK_AMU::Get()->ctree();
    VESK_CTREE_MARKER* marker = tree->get_marker();
    host_test::MESSAGE_CAPTURE capture;
    EXPECT_TRUE(regpack.run());
    EXPECT_TRUE(capture.contains(forward ? "Forward register unpacking is accepted! Mac=dsp"
                                         : "Backward register unpacking is accepted! Mac=dsp"));
    EXPECT_FALSE(regpack.modified_atoms().empty());
    EXPECT_FALSE(CUT_MAC_UNIFIED_UTIL().is_input_port_registered(t.dsp, DB_MAC_AX, 1));

    tree->goto_marker(marker);
    tree->free_marker(marker);
    EXPECT_EQ(CUT_MAC_UNIFIED_UTIL().get_input_port_clock(t.dsp, DB_MAC_AX, 1), 1);
    EXPECT_EQ(host_test::with_sorted_loads(t.f.digest()), before);
    vesk_regpack_reset_for_tests();
  }
}

// Forward the pipeline stage and the input registers become one path inside
// the block (the family's segments 1 to 3, about 765 ps), longer than any the
// clock has today unless a slower path lies elsewhere: the engine then keeps
// the block as it is and says why.
TEST(RegpackEngineTiming, AnUnpackingThatWouldSlowTheClockIsRefusedWithItsStatus) {
  const struct {
    const char* what;
    int slow_luts;  // 0: no path outside the block is slower
    bool unpacked;
  } cases[] = {{"the block's joined path would set the clock", 0, false},
               {"a slower path elsewhere sets the clock", 12, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    struct ONE_DESIGN : REGPACK_DSP_FIXTURE {
      void TestBody() override {}
    } t;
    t.SetUp();
    vesk_regpack_reset_for_tests();
    cfg_set_value("vesk_regpack", "on");
    cfg_set_value("msg_debug_level.REGPACK", "2");
    cfg_set_value("vesk_regpack_fmax_threshold_3_level", "2000");
    cfg_set_value("vesk_regpack_fmax_threshold_2_level", "2000");
    t.set(CUT_BLOCK_PARAM::MAC_PIPELINE_CLOCK, 1);
    if (c.slow_luts) t.slow_path(c.slow_luts);
    cfg_set_value("vesk_regpack_output_threshold", "100000");
    VESK_REGPACK& regpack = t.pass();
    const std::string before = t.f.digest();
    host_test::MESSAGE_CAPTURE capture;
    EXPECT_TRUE(regpack.run());
    EXPECT_EQ(capture.contains("Forward register unpacking is accepted! Mac=dsp"), c.unpacked);
    EXPECT_EQ(capture.contains(fmt::format("DSP dsp output {} not unpacked: status 1", int(DB_MAC_RESULTA))),
              !c.unpacked);
    EXPECT_EQ(capture.contains(fmt::format("Unpacked {} DSPs out of 1 candidates", c.unpacked ? 1 : 0)), true);
    if (!c.unpacked) { EXPECT_EQ(t.f.digest(), before); }
    cfg_set_value("msg_debug_level.REGPACK", "0");
    vesk_regpack_reset_for_tests();
  }
}

}  // namespace
