// The stage entry: framing for the host, message overrides, the strategy-1
// placement check, BLE clearing, teardown on every path, verification dumps.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "cfg/cfg.h"
#include "host_test/host_test.h"
#include "core/vesk_entry.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "lesto/lesto_recompile.h"
#include "tdc/tdc_accessories.h"
#include "host_test/fitter_messages.h"
#include "host_test/profile_log.h"
#include "vesk_stage_fixture.h"
#include "zhd/zhd.h"

namespace {

using vesk_test::run_hook;
using vesk_test::run_log;

// Settings the stage overrides while it runs; tests set them to a marker value first and check the
// marker is back afterwards.
const char* const SILENCED_KEYS[] = {"msg_debug_per_subsystem",   "u2b2_core_debug_msg_level",
                                     "u2b2_cdb_debug_msg_level",  "u2b2_cfg_debug_msg_level",
                                     "u2b2_routing_debug_msg_level", "pti_debug_msg_level"};

// Only the ids of the messages sent to the host, in order, so the start/end framing can be
// compared as a whole.
std::vector<std::string> fitter_message_ids() {
  std::vector<std::string> ids;
  for (const auto& message : host_test::fitter_messages()) ids.push_back(message.id);
  return ids;
}

class VeskEntryTest : public vesk_test::STAGE_FIXTURE {
 protected:
  // Loads the design for `family` with one clock, makes it current unless asked not to, and caps
  // per-domain copies at one so the flows stay short.
  void start(int family, bool current = true) {
    load_design(family, 1);
    if (current) make_current();
    cfg_set_value("vesk_domain_max_iter", "1");
  }
  // Adds an atom of `type` to the current netlist at the given placement coordinates; a test
  // passes negative coordinates to give it no position.
  CDB_ATOM_NODE* unplaced_atom(const char* name, float x, float y, CDB_ATOM_BASIC_TYPE type = CDB_ATOM_LCELL_COMB) {
    CDB_ATOM_NODE* atom = HOST_DESIGN::current()->netlist()->create_node(type, name);
    atom->set_eplace_location(x, y);
    return atom;
  }
  // Swaps the real algorithms for fakes for the test's lifetime, so each run is recorded in
  // run_log and calls run_hook.
  vesk_test::SCOPED_FAKE_ALGORITHMS m_fakes;
};

TEST_F(VeskEntryTest, EveryStrategyFramesTheStageAndRestoresItsOverrides) {
  // The list holds every single-bit strategy and ends with 3, a value that is not one of them.
  for (int strategy : {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 3}) {
    SCOPED_TRACE(strategy);
    start(28);
    for (const char* key : SILENCED_KEYS) cfg_set_value(key, "7");
    std::map<std::string, std::string> during;
    bool profile_default_during = true;
    // The hook runs inside the stage, so it samples the overrides and the profile-bin default
    // while they are in force and checks that the stage design exists then.
    run_hook() = [&](const vesk_test::FAKE_ALGORITHM&) {
      for (const char* key : SILENCED_KEYS) during[key] = cfg_get_value(key);
      profile_default_during = vesk_disable_profile_bins_default;
      EXPECT_NE(VESK_DESIGN::Get(), nullptr);
    };
    EXPECT_TRUE(vesk(static_cast<VESK_STRATEGY_TYPE>(strategy), VESK_OPTIONS{}));
    ASSERT_FALSE(run_log().empty());

    // Strategies 32 and 128 leave pti_debug_msg_level at its marker; every other strategy raises
    // it to 1.
    const bool pti = strategy != 32 && strategy != 128;
    EXPECT_EQ(during["msg_debug_per_subsystem"], "on");
    EXPECT_EQ(during["u2b2_routing_debug_msg_level"], "1");
    EXPECT_EQ(during["pti_debug_msg_level"], pti ? "1" : "7");
    // The profile-bin default is off during strategies 32, 64, 256 and 512 and stays on for the
    // rest.
    EXPECT_EQ(profile_default_during,
              !(strategy == 32 || strategy == 64 || strategy == 256 || strategy == 512));

    // Afterwards every key is back at its marker, the profile-bin default is on again and the
    // stage design is gone.
    for (const char* key : SILENCED_KEYS) EXPECT_EQ(cfg_get_value(key), "7") << key;
    EXPECT_TRUE(vesk_disable_profile_bins_default);
    EXPECT_EQ(VESK_DESIGN::Get(), nullptr);
    EXPECT_EQ(fitter_message_ids(),
              (std::vector<std::string>{"FITAPI_FITTER_VESK_START", "FITAPI_FITTER_VESK_END"}));
    // The profiling log holds one entry opened with the stage title and one close, leaving no bin
    // open.
    const auto log = host_test::profile_log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].title, vesk_stage_title(strategy));
    EXPECT_EQ(log[0].module, "VESK");
    EXPECT_EQ(log[0].tag, "VESK");
    EXPECT_EQ(log[0].limit, 0x7fffffff);
    EXPECT_EQ(log[1].kind, host_test::PROFILE_EVENT::CLOSE);
    EXPECT_TRUE(host_test::open_profile_bins().empty());
    // Reset each iteration so the hook, which holds this iteration's locals by reference, does not
    // outlive them.
    run_hook() = nullptr;
  }
}

TEST_F(VeskEntryTest, MessageSwitchesChooseTheOverrides) {
  // Both switches off overrides nothing; pti messages on with strategy 32 overrides everything
  // including the pti level; post-route messages on with strategy 1 overrides everything but the
  // pti level. An empty value means the key stayed unset.
  const struct {
    int strategy;
    const char* pti;
    const char* post_route;
    bool any;
    bool pti_level;
  } cases[] = {
      {1, "off", "off", false, false},
      {32, "on", "", true, true},
      {1, "off", "on", true, false},
  };
  for (const auto& c : cases) {
    start(28);
    cfg_set_value("vesk_disable_pti_messages", c.pti);
    cfg_set_value("vesk_disable_post_route_messages", c.post_route);
    std::map<std::string, std::string> during;
    run_hook() = [&](const vesk_test::FAKE_ALGORITHM&) {
      for (const char* key : SILENCED_KEYS) during[key] = cfg_get_value(key);
    };
    vesk(static_cast<VESK_STRATEGY_TYPE>(c.strategy), VESK_OPTIONS{});
    EXPECT_EQ(during["msg_debug_per_subsystem"], c.any ? "on" : "");
    EXPECT_EQ(during["u2b2_core_debug_msg_level"], c.any ? "1" : "");
    EXPECT_EQ(during["pti_debug_msg_level"], c.pti_level ? "1" : "");
  }
}

// Each case adds one placed atom and one at the case's coordinates: a negative x or y fails the
// check, while 0,0 counts as placed.
TEST_F(VeskEntryTest, PlacementCheckOfStrategyOne) {
  const struct {
    float x, y;
    bool passes;
  } cases[] = {{-1.0f, 5.0f, false}, {0.0f, 0.0f, true}, {5.0f, -0.5f, false}};
  for (const auto& c : cases) {
    start(28);
    unplaced_atom("good", 2.0f, 3.0f);
    unplaced_atom("bad", c.x, c.y);
    // The first atom without a position is named, the others counted.
    if (!c.passes) unplaced_atom("worse", -1.0f, -1.0f);
    bool design_seen = false;
    run_hook() = [&](const vesk_test::FAKE_ALGORITHM&) { design_seen = true; };
    // A failed check makes vesk return false before the flow runs, so the hook is never reached.
    EXPECT_EQ(vesk(VESK_POST_APL_BLE, VESK_OPTIONS{}), c.passes);
    EXPECT_EQ(design_seen, c.passes);
    const auto messages = host_test::fitter_messages();
    if (c.passes) {
      EXPECT_EQ(messages.size(), 2u);
    } else {
      ASSERT_EQ(messages.size(), 3u);
      EXPECT_EQ(messages[1].id, "FITAPI_FITTER_VESK_ILLEGAL_ATOM_PLACEMENT");
      // Only the first atom without a position is named: 'bad' plus 'worse' gives "and 1 more".
      EXPECT_NE(messages[1].text.find("'bad' and 1 more atoms have no position"), std::string::npos)
          << messages[1].text;
      EXPECT_EQ(messages[2].id, "FITAPI_FITTER_VESK_END");
    }
    EXPECT_TRUE(host_test::open_profile_bins().empty());
  }
}

TEST_F(VeskEntryTest, PreAplBleClearsLeftoverBlePlacement) {
  start(28);
  cfg_set_value("msg_debug_level.VESK", "2");
  // The combinational cells and the flip-flop here have their coordinates reset to -1 by the
  // stage.
  CDB_ATOM_NODE* cleared[] = {unplaced_atom("a", 1.0f, 1.0f), unplaced_atom("b", 2.5f, 0.5f),
                              unplaced_atom("c", 3.0f, 2.0f, CDB_ATOM_FF)};
  // BLE placement does not place pads and blocks: their coordinates stay, or
  // the placement check of the next stage finds them unplaced.
  CDB_ATOM_NODE* kept[] = {unplaced_atom("k", 0.0f, 4.0f), unplaced_atom("o", 5.0f, 1.0f, CDB_ATOM_IO_PAD),
                           unplaced_atom("m", 2.0f, 3.0f, CDB_ATOM_MAC)};
  host_test::MESSAGE_CAPTURE capture;
  EXPECT_TRUE(vesk(VESK_PRE_APL_BLE, VESK_OPTIONS{}));
  for (CDB_ATOM_NODE* atom : cleared) {
    EXPECT_EQ(atom->m_eplace_x, -1.0f);
    EXPECT_EQ(atom->m_eplace_y, -1.0f);
  }
  // For "k" only y is checked to stay at 4.
  EXPECT_EQ(kept[0]->m_eplace_y, 4.0f);
  for (CDB_ATOM_NODE* atom : {kept[1], kept[2]}) EXPECT_GT(atom->m_eplace_x, 0.0f) << atom->get_name();
  // The count is 3: the three cleared atoms and none of the kept ones.
  EXPECT_TRUE(capture.contains("Cleared BLE placement on 3 node"));

  capture.clear();
  // A second run finds nothing to clear and says nothing about clearing.
  EXPECT_TRUE(vesk(VESK_PRE_APL_BLE, VESK_OPTIONS{}));
  for (const auto& message : capture.messages())
    EXPECT_EQ(message.text.find("Cleared BLE"), std::string::npos);

  // With this switch off the stage leaves coordinates as they are.
  cfg_set_value("vesk_pre_apl_ble_clear_placement", "off");
  CDB_ATOM_NODE* left = unplaced_atom("d", 1.0f, 1.0f);
  vesk(VESK_PRE_APL_BLE, VESK_OPTIONS{});
  EXPECT_EQ(left->m_eplace_x, 1.0f);
}

// An exception out of the main body still tears the stage down and puts
// every process-wide setting back; the host gets the exception but no end.
TEST_F(VeskEntryTest, ExceptionFromTheMainBodyRestoresEverything) {
  start(28);
  cfg_set_value("u2b2_core_debug_msg_level", "7");
  CDB_ATOM_NODE* atom = unplaced_atom("a", 1.0f, 1.0f);
  run_hook() = [](const vesk_test::FAKE_ALGORITHM&) { throw std::runtime_error("pass failed"); };
  // Two strategies on one design, each throwing from inside the flow; each must leave the process
  // as a normal end would, except for the end message to the host.
  for (int strategy : {32, 16}) {
    EXPECT_THROW(vesk(static_cast<VESK_STRATEGY_TYPE>(strategy), VESK_OPTIONS{}),
                 std::runtime_error);
    EXPECT_EQ(VESK_DESIGN::Get(), nullptr);
    EXPECT_TRUE(vesk_disable_profile_bins_default);
    EXPECT_TRUE(host_test::open_profile_bins().empty());
    // The marker set before the stage survives the exception.
    EXPECT_EQ(cfg_get_value("u2b2_core_debug_msg_level"), "7");
    EXPECT_NE(fitter_message_ids().back(), "FITAPI_FITTER_VESK_END");
  }
  EXPECT_EQ(atom->m_eplace_x, -1.0f);  // strategy 16's teardown ran
}

// Options given to vesk are kept on the stage design, where algorithms read them, and at level 2
// each field is echoed.
TEST_F(VeskEntryTest, OptionsAreEchoedAndKeptByTheDesign) {
  start(28);
  cfg_set_value("msg_debug_level.VESK", "2");
  host_test::MESSAGE_CAPTURE capture;
  VESK_OPTIONS options;
  options.strategy = 1024;
  options.do_post_apl_ble_opts = true;
  run_hook() = [](const vesk_test::FAKE_ALGORITHM&) {
    EXPECT_EQ(VESK_DESIGN::Get()->m_options.strategy, 1024);
    EXPECT_TRUE(VESK_DESIGN::Get()->m_options.do_post_apl_ble_opts);
  };
  vesk(VESK_POST_QUENCH, options);
  EXPECT_TRUE(capture.contains("Starting VESK with options:"));
  EXPECT_TRUE(capture.contains("   .strategy = 1024 (currently unused)"));
  EXPECT_TRUE(capture.contains("   .do_post_apl_ble_opts = 1"));
}

TEST_F(VeskEntryTest, VerificationDumpsBracketTheStage) {
  // Not made current yet, so the builder can add a small inverter netlist before the design
  // becomes current.
  start(28, false);
  CDB_ATOM_NODE* in = builder().input("in");
  builder().output("out", builder().lut("inv", {in}, 0x1));
  make_current();
  // A directory named by the process id keeps concurrent test processes from sharing dump files.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vesk_entry_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // Dumps go under the root's dump prefix, so both files land in the temporary directory.
  ZHD_ROOT::get()->set_dump_prefix(dir.string() + "/");
  cfg_set_value("vesk_dump_verilog_for_verification", "on");
  EXPECT_TRUE(vesk(VESK_POST_LEGALIZER, VESK_OPTIONS{}));
  // VESK_POST_LEGALIZER carries number 4, whose title in the file name is Unknown.
  for (const char* name : {"_golden_4_VESK_Unknown.v", "_revised_4_VESK_Unknown.v"}) {
    const std::filesystem::path file = dir / name;
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
    const std::string command = "yosys -q -p 'read_verilog " + file.string() + "' >/dev/null 2>&1";
    // The Verilog syntax check runs only when yosys is found on the path; otherwise only the
    // files' existence is checked.
    if (std::system("command -v yosys >/dev/null 2>&1") == 0) {
      EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }
  }
  std::filesystem::remove_all(dir);
}

// A singleton whose creation fails takes down the ones made before it, so
// that the next stage starts afresh.
TEST(VeskEntrySingletons, AFailedCreationLeavesNoStaleDesign) {
  host_test::reset_process();
  DESIGN_BUILDER b;
  b.clock("clk", 1000);
  b.output("out", b.input("in"));  // pad to pad: a placement fix-up refuses to annotate it
  tdc_create_timing_netlist(*b.make_current(), 2);
  LESTO_RECOMPILE_OP::set_current_flows(true, true, false);
  {
    host_test::THROWING_INTERNAL_ERRORS throwing;
    // Within this scope internal errors become exceptions, so the failed creation can be caught.
    EXPECT_THROW(vesk(VESK_POST_CLUSTER, VESK_OPTIONS{}), host_test::INTERNAL_ERROR);
  }
  // Neither singleton survives: the one created before the failure is taken down too.
  EXPECT_EQ(VESK_AMU::Get(), nullptr);
  EXPECT_EQ(VESK_DESIGN::Get(), nullptr);
  // Flows and timing netlist are undone so later tests start without them.
  LESTO_RECOMPILE_OP::set_current_flows(false, false, false);
  tdc_destroy_timing_netlist();
  host_test::reset_process();
}

// Stages that share a title get apart by their number; the names hold only
// characters that are safe in file names.
TEST(VeskVerificationDumps, NamesCarryTheStageNumberAndTitle) {
  const struct {
    const char* prefix;
    int strategy;
    const char* name;
  } cases[] = {{"_golden_", 1, "_golden_1_VESK_Post_APL-BLE.v"},
               {"_golden_", 2, "_golden_2_VESK_Unknown.v"},
               {"_golden_", 4, "_golden_4_VESK_Unknown.v"},
               {"_revised_", 32, "_revised_32_VESK_Post_Route_ViMo_Device.v"},
               {"_revised_", 256, "_revised_256_VESK_Post_Route_greedy_skew-opt.v"}};
  // Strategies 2 and 4 share the Unknown title and differ only by their number.
  for (const auto& c : cases) EXPECT_EQ(vesk_verification_dump_name(c.prefix, c.strategy), c.name);
}

TEST_F(VeskEntryTest, ADumpThatCannotBeWrittenIsReported) {
  start(28);
  // A prefix in a directory that does not exist makes the write fail; the function warns with the
  // full path instead of throwing.
  ZHD_ROOT::get()->set_dump_prefix("/nonexistent_vesk_dir/");
  host_test::MESSAGE_CAPTURE capture;
  vesk_dump_verification_verilog("_golden_4_VESK_Unknown.v");
  EXPECT_TRUE(capture.contains(
      "Warning (VESK): the Verilog dump /nonexistent_vesk_dir/_golden_4_VESK_Unknown.v could not be written"));
}

// Without a loaded design nothing is run or written, and the stage says why.
TEST_F(VeskEntryTest, WithoutADesignTheStageAndTheDumpRefuse) {
  // Clears the design the fixture could have loaded, so none is loaded.
  host_test::reset_process();
  cfg_set_value("vesk_dump_verilog_for_verification", "on");
  host_test::MESSAGE_CAPTURE capture;
  // Even when refusing, the stage sends start and end to the host and creates no stage design.
  EXPECT_FALSE(vesk(VESK_POST_QUENCH, VESK_OPTIONS{}));
  EXPECT_TRUE(capture.contains("Warning (VESK): no design is loaded: the stage is not run"));
  EXPECT_TRUE(run_log().empty());
  EXPECT_EQ(VESK_DESIGN::Get(), nullptr);
  EXPECT_EQ(fitter_message_ids(),
            (std::vector<std::string>{"FITAPI_FITTER_VESK_START", "FITAPI_FITTER_VESK_END"}));
  vesk_dump_verification_verilog("_golden_8_VESK_Post_Quench.v");
  EXPECT_TRUE(capture.contains("Warning (VESK): no design is loaded: no Verilog dump is written"));
}

}  // namespace
