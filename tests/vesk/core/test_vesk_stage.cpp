// The stage main body: one flow run, and the post-route re-runs that follow
// the WNS cost.
#include <gtest/gtest.h>

#include <filesystem>

#include "cfg/cfg.h"
#include "core/vesk_stage.h"
#include "design/design_file.h"
#include "design/host_design.h"
#include "design_builder.h"
#include "h/vesk_design.h"
#include "host_test/atom_netlist_digest.h"
#include "tdc/tdc_accessories.h"
#include "vesk_stage_fixture.h"

namespace {

using vesk_test::run_hook;
using vesk_test::run_log;

// Hands out the given costs in order.
struct SCRIPTED_COSTS : VESK_WNS_COST_SOURCE {
  explicit SCRIPTED_COSTS(std::vector<int> costs) : costs(std::move(costs)) {}
  int wns_cost() override {
    // Asking for more costs than scripted fails the test, and the 0 returned lets the stage
    // finish.
    EXPECT_LT(next, costs.size());
    // next counts the costs handed out, and the test checks it against the script afterward.
    return next < costs.size() ? costs[next++] : 0;
  }
  std::vector<int> costs;
  size_t next = 0;
};

class VeskStageTest : public vesk_test::STAGE_FIXTURE {
 protected:
  void TearDown() override {
    // The design is deleted before the fixture resets the process and clears the timing netlist.
    vesk_delete_design();
    STAGE_FIXTURE::TearDown();
  }
  void start(int strategy, int family) {
    load_design(family, 1);
    make_current();
    // Limits each domain to one iteration and raises VESK debug output for the captured iteration
    // messages.
    cfg_set_value("vesk_domain_max_iter", "1");
    cfg_set_value("msg_debug_level.VESK", "2");
    vesk_create_design(static_cast<VESK_STRATEGY_TYPE>(strategy), VESK_OPTIONS{});
  }
  // Counts the runs of the flow by its first algorithm.
  int flow_runs(const char* first) const {
    int runs = 0;
    // rfind at position 0 is a prefix test on "name@domain" entries, so runs in every domain are
    // counted.
    for (const std::string& entry : run_log()) runs += entry.rfind(first, 0) == 0;
    return runs;
  }
  static std::vector<std::string> iteration_lines(const host_test::MESSAGE_CAPTURE& capture) {
    std::vector<std::string> lines;
    for (const auto& message : capture.messages())
      if (message.text.rfind("vesk_post_route_iteration[", 0) == 0) lines.push_back(message.text);
    return lines;
  }
  vesk_test::SCOPED_FAKE_ALGORITHMS m_fakes;
};

TEST_F(VeskStageTest, PostRouteRerunsFollowTheWnsCost) {
  const struct {
    int family;
    const char* max_iterations;
    const char* max_unchanged;
    // For family 50, a single cost and a single run mean the cost is read before the run and never
    // checked. In the last row, three costs and three runs mean the third run, at the cap of 3, is
    // followed by no check.
    std::vector<int> costs;  // before the first run, then at each check
    int runs;
  } cases[] = {
      {50, "", "", {-500}, 1},
      {28, "", "", {-500, -500}, 2},
      {28, "5", "2", {-500, -400, -400, -400, -400}, 4},
      {28, "5", "1", {-500, -500}, 1},
      {28, "3", "5", {-500, -400, -300}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "family " << c.family << " max " << c.max_iterations
                                      << " unchanged " << c.max_unchanged);
    // Each row starts a fresh design and deletes it at the end. The iteration keys are set after
    // start, so they apply to this run.
    start(32, c.family);
    cfg_set_value("vesk_post_route_max_iteration", c.max_iterations);
    cfg_set_value("vesk_post_route_max_unchg_iteration", c.max_unchanged);
    SCRIPTED_COSTS costs(c.costs);
    host_test::MESSAGE_CAPTURE capture;
    run_log().clear();
    EXPECT_TRUE(vesk_run_stage(costs));
    const size_t next = costs.next;
    EXPECT_EQ(flow_runs("vesk_sdup"), c.runs);
    const std::vector<std::string> lines = iteration_lines(capture);
    // Every scripted cost was asked for exactly once.
    EXPECT_EQ(next, c.costs.size());
    // There is one message per check, which is one fewer than the costs because the first cost
    // comes before any run.
    ASSERT_EQ(lines.size(), c.costs.size() - 1);
    for (size_t i = 0; i < lines.size(); ++i)
      EXPECT_EQ(lines[i], "vesk_post_route_iteration[" + std::to_string(i + 1) +
                              "]: WNS_COST = " + std::to_string(c.costs[i + 1]));
    vesk_delete_design();
  }
}

TEST_F(VeskStageTest, RerunsSwitchPassesOffAndPutThemBack) {
  start(32, 28);
  cfg_set_value("vesk_pr_resyn", "on");
  std::vector<std::string> resyn_seen;
  run_hook() = [&](const vesk_test::FAKE_ALGORITHM& algorithm) {
    if (std::string(algorithm.name()) == "vesk_sdup") resyn_seen.push_back(cfg_get_value("vesk_pr_resyn"));
  };
  SCRIPTED_COSTS costs({-100, -100});
  vesk_run_stage(costs);
  // pr_resyn is on in the first run and off in the re-run, and it is back on after the stage.
  EXPECT_EQ(resyn_seen, (std::vector<std::string>{"on", "off"}));
  // Skew steps run in the first run only.
  EXPECT_EQ(flow_runs("vesk_useful_skew_opt"), 2);
  // irtm runs in both runs.
  EXPECT_EQ(flow_runs("vesk_irtm"), 2);
  EXPECT_EQ(cfg_get_value("vesk_pr_resyn"), "on");
  EXPECT_EQ(cfg_get_value("vesk_disable_algs_list"), "");
}

// The re-runs add the skew steps to the steps the user disabled: those stay
// disabled in every run, and the user's list is back after the stage.
TEST_F(VeskStageTest, RerunsKeepTheUsersDisabledSteps) {
  start(32, 28);
  cfg_set_value("vesk_disable_algs_list", "vesk_sdup,vesk_pr_rminv");
  SCRIPTED_COSTS costs({-100, -100});
  vesk_run_stage(costs);
  // The user's disabled steps run in neither run.
  EXPECT_EQ(flow_runs("vesk_sdup"), 0);
  EXPECT_EQ(flow_runs("vesk_pr_rminv"), 0);
  EXPECT_EQ(flow_runs("vesk_irtm"), 2);
  EXPECT_EQ(flow_runs("vesk_useful_skew_opt"), 2);  // the first run only
  EXPECT_EQ(cfg_get_value("vesk_disable_algs_list"), "vesk_sdup,vesk_pr_rminv");
  cfg_set_value("vesk_disable_algs_list", "");
}

TEST_F(VeskStageTest, IterationListReplacesTheDefaultOverrides) {
  start(32, 28);
  cfg_set_value("vesk_post_route_iter_ini_list", "vesk_lut_rot=on");
  std::vector<std::string> seen;
  run_hook() = [&](const vesk_test::FAKE_ALGORITHM& algorithm) {
    if (std::string(algorithm.name()) == "vesk_sdup")
      seen.push_back(cfg_get_value("vesk_lut_rot") + "/" + cfg_get_value("vesk_pr_resyn"));
  };
  SCRIPTED_COSTS costs({-100, -100});
  vesk_run_stage(costs);
  // In the re-run only vesk_lut_rot is set, and vesk_pr_resyn stays unset. The list replaces the
  // default overrides rather than adding to them.
  EXPECT_EQ(seen, (std::vector<std::string>{"/", "on/"}));
  // Twice the count of the other re-run tests: without the default overrides, the skew steps run
  // in the re-run as well.
  EXPECT_EQ(flow_runs("vesk_useful_skew_opt"), 4);
  EXPECT_EQ(cfg_get_value("vesk_lut_rot"), "");
}

TEST_F(VeskStageTest, PiecemealVerificationSwitchesStayOn) {
  start(8, 50);
  cfg_set_value("vesk_piecemeal_verification", "on");
  EXPECT_TRUE(vesk_run_stage());
  for (const char* key : {"vesk_irtm_dump_verilog", "vesk_rtm_dump_verilog", "vesk_soln_dump_verilog"})
    EXPECT_TRUE(cfg_is_on(key, false)) << key;
}

TEST_F(VeskStageTest, NetlistDumpsBeforeAndAfterTheFlow) {
  start(8, 50);
  cfg_set_value("vesk_dump_netlist", "on");
  // The extra node makes the netlist non-empty before the first dump.
  HOST_DESIGN::current()->netlist()->create_node(CDB_ATOM_LCELL_COMB, "lut_a");
  EXPECT_TRUE(vesk_run_stage());
  // Both dumps are design files; the last one holds the netlist the flow left.
  std::unique_ptr<HOST_DESIGN> dump;
  for (const char* name : {"Early_vesk.pre.atom", "Early_vesk.post.atom"}) {
    std::string error;
    dump = design_read_json(name, error);
    // The file is removed before the assertion, so a bad dump still leaves no file behind.
    std::filesystem::remove(name);
    ASSERT_TRUE(dump) << name << ": " << error;
  }
  // After the loop, dump holds the post-flow file, which must match the live netlist.
  EXPECT_EQ(host_test::atom_netlist_digest(*dump->netlist()),
            host_test::atom_netlist_digest(*HOST_DESIGN::current()->netlist()));
}

TEST_F(VeskStageTest, WnsCostSumsTheNegativeDomainCosts) {
  // Two domains, each 1080 ps late: 50 + 50 + 2000 + 30 arrive against 1000 + 50.
  load_design(28, 2, 2000);
  make_current();
  EXPECT_EQ(vesk_stage_wns_cost(), -2160);
  load_design(28, 2, 100);
  make_current();
  // With a 100 ps loop the arrival is 230 against 1050, so the slack is positive and adds nothing
  // to the cost.
  EXPECT_EQ(vesk_stage_wns_cost(), 0);
}

// The fmax reports around the flow come from the design's timing interface.
TEST(VeskStageFmax, ReportsAroundTheFlow) {
  // Builds the expected Begin and End lines from each strategy's flow name.
  const auto flow = [](int strategy, const char* what) { return std::string(vesk_flow_name(strategy)) + what; };
  const struct {
    int strategy;
    std::vector<std::string> present, absent;
  } cases[] = {
      {8, {flow(8, " Begin"), flow(8, " End")}, {}},
      {1024, {}, {flow(1024, " Begin"), flow(1024, " End")}},
      // The stage applies the skew-based RACAD, reports and removes it.
      {1, {"After Vesk Post-BLE/ROUTE RACAD"}, {"After Vesk Post-BLE/ROUTE RACAD (no skews applied)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.strategy);
    // Each case builds its own one-register design and timing netlist on a reset process.
    host_test::reset_process();
    DESIGN_BUILDER b;
    CDB_ATOM_OTERM* clk = b.clock("clk", 1000);
    b.output("out", b.reg("r", b.lut("l", {b.input("in")}, 0x1), clk));
    tdc_create_timing_netlist(*b.make_current());
    cfg_set_value("report_fmax_per_phase", "on");
    cfg_set_value("report_fmax_post_ble_racad_fmax", "on");
    vesk_create_design(static_cast<VESK_STRATEGY_TYPE>(c.strategy), VESK_OPTIONS{});
    host_test::MESSAGE_CAPTURE capture;
    EXPECT_TRUE(vesk_run_stage());
    for (const std::string& line : c.present) EXPECT_TRUE(capture.contains(line)) << line;
    for (const std::string& line : c.absent) EXPECT_FALSE(capture.contains(line)) << line;
    vesk_delete_design();
    // The timing netlist is destroyed after the design, before the next case resets.
    tdc_destroy_timing_netlist();
  }
  host_test::reset_process();
}

}  // namespace
