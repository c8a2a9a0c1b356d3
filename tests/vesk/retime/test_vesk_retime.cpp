// The retiming step: when it runs, its stop rules and statistics, the
// deep-critical and non-hot skips, the post-run checks, and the helpers it
// shares (retimed names, cell arc delays).
#include <gtest/gtest.h>

#include <algorithm>

#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/vesk_flow.h"
#include "ffv/ffv.h"
#include "fdi/fdi_timing_model.h"
#include "fmain/fmain_vpr_facade.h"
#include "host_test/fitter_messages.h"
#include "host_test/profile_log.h"
#include "place/lab_manager.h"
#include "retime/vesk_rtm_vr.h"
#include "sta/sta.h"
#include "tdb/tdb_edge.h"
#include "tdb/tdb_node.h"
#include "vesk_dump_check.h"
#include "vesk_retime_fixture.h"
#include "vesk_run_program.h"
#include "vesk_seq_check.h"
#include "vesk_test_support.h"

namespace {

// src -> l1 -> l2 -> l3 -> rb -> sb -> o      (rb's input side critical)
// src -> rf -> lf -> m1 -> m2 -> sf -> o      (rf's output side critical)
struct PATHS {
  explicit PATHS(RETIME_FIXTURE& f) : f(f) {
    src = f.b.reg("src", f.b.input("a"), f.clk);
    rb = f.b.reg("rb", chain("l", src, 3), f.clk);
    f.b.output("o_b", f.b.reg("sb", rb, f.clk));
    rf = f.b.reg("rf", src, f.clk);
    f.b.output("o_f", f.b.reg("sf", chain("m", f.b.lut("lf", {rf}, 0x1), 2), f.clk));
  }
  CDB_ATOM_NODE* chain(const char* prefix, CDB_ATOM_NODE* from, int n) {
    for (int i = 1; i <= n; ++i) from = f.b.lut(RETIME_FIXTURE::numbered(prefix, i), {from}, 0x1);
    return from;
  }
  // Every LUT and register into one LAB.
  void place_all() {
    int slot = 0;
    for (CDB_ATOM_NODE* atom : f.b.netlist().nodes())
      if (atom->is_lcell_comb() || atom->is_ff()) f.b.place(atom, 1, 0, slot++);
  }
  RETIME_FIXTURE& f;
  CDB_ATOM_NODE *src, *rb, *rf;
};

std::unique_ptr<VESK_RETIME> make_step(const TDC_INCR_WNS_DOMAIN& domain = {}) {
  return std::make_unique<VESK_RETIME>(nullptr, domain);
}
int bins_opened_since(size_t from, const std::string& title) {
  int count = 0;
  const std::vector<host_test::PROFILE_EVENT> log = host_test::profile_log();
  for (size_t i = from; i < log.size(); ++i)
    if (log[i].kind == host_test::PROFILE_EVENT::OPEN && log[i].title == title) ++count;
  return count;
}
// The registers each run collected, in order.
std::vector<std::string> collections(const host_test::MESSAGE_CAPTURE& messages) {
  std::vector<std::string> out;
  for (const host_test::CAPTURED_MESSAGE& message : messages.messages())
    if (message.text.rfind("Collected ", 0) == 0) out.push_back(message.text);
  return out;
}

struct PASS_TEST : ::testing::Test {
  PASS_TEST() { RETIME_FIXTURE::retime_messages(3); }
  RETIME_FIXTURE f{DEV_FAMILY_MORROWDALE, 1000};
  PATHS paths{f};
};

TEST_F(PASS_TEST, RunsOnlyWhereItsSwitchIsOn) {
  paths.place_all();
  f.start(VESK_POST_QUENCH);
  struct CASE {
    int strategy;
    const char* setting;
    bool post_apl_ble_opts;
    const char* title;  // null: disabled
  } cases[] = {
      {VESK_PRE_APL_BLE, "vesk_run_pre_apl_retime", false, "Pre APL-BLE Retime"},
      {VESK_PRE_APL_BLE, nullptr, false, nullptr},
      {VESK_POST_APL_BLE, "vesk_run_early_retime", true, "Post APL-BLE Retime"},
      {VESK_POST_APL_BLE, "vesk_run_early_retime", false, nullptr},
      {VESK_POST_APL_BLE, nullptr, true, nullptr},
      {VESK_POST_QUENCH, "vesk_run_late_retime", false, "Post Quench Retime"},
      {VESK_POST_CLUSTER, "vesk_run_pre_apl_retime", false, nullptr},
      {VESK_POST_LEGALIZER, "vesk_run_late_retime", false, nullptr},
      {VESK_POST_ROUTE, "vesk_run_late_retime", false, nullptr},
  };
  for (const CASE& c : cases) {
    for (const char* key : {"vesk_run_pre_apl_retime", "vesk_run_early_retime", "vesk_run_late_retime"})
      cfg_set_value(key, c.setting && std::string(key) == c.setting ? "on" : "off");
    VESK_DESIGN::Get()->m_strategy = c.strategy;
    VESK_DESIGN::Get()->m_options.do_post_apl_ble_opts = c.post_apl_ble_opts;
    const size_t log_size = host_test::profile_log().size();
    host_test::MESSAGE_CAPTURE messages;
    EXPECT_TRUE(make_step()->run());
    const std::string name = std::to_string(c.strategy) + (c.setting ? c.setting : "");
    EXPECT_EQ(messages.contains("VESK Retime disabled."), c.title == nullptr) << name;
    EXPECT_EQ(host_test::profile_log().size(), log_size + (c.title ? 2 : 0)) << name;
    if (c.title) {
      EXPECT_EQ(bins_opened_since(log_size, c.title), 1) << name;
    }
    EXPECT_EQ(messages.contains("VESK Retiming Statistics:"), c.title != nullptr) << name;
  }
}

// Both unbalanced paths are retimed: registers move into the long paths (the
// buffers behind forward-moved registers go) and the clock's WNS goes from
// -471 ps to a positive slack.
// The most LUTs on a path into a register.
int lut_depth(const CDB_ATOM_NETLIST& netlist) {
  std::map<const CDB_ATOM_NODE*, int> depth;
  std::function<int(const CDB_ATOM_NODE*)> of = [&](const CDB_ATOM_NODE* atom) {
    if (!atom->is_lcell_comb()) return 0;
    auto [at, made] = depth.emplace(atom, 0);
    if (!made) return at->second;
    int deepest = 0;
    for (const CDB_ATOM_ITERM* iterm : atom->iterms())
      if (const CDB_ATOM_OTERM* source = iterm->get_source()) deepest = std::max(deepest, of(source->get_my_node()));
    return depth[atom] = deepest + 1;
  };
  int most = 0;
  for (const CDB_ATOM_NODE* atom : netlist.nodes())
    if (atom->is_ff())
      if (const CDB_ATOM_OTERM* d = atom->get_input_term_by_type(DB_DATA_IN)->get_source())
        most = std::max(most, of(d->get_my_node()));
  return most;
}

TEST_F(PASS_TEST, ARunCollectsMovesRegistersAndStops) {
  cfg_set_value("vesk_run_pre_apl_retime", "on");
  cfg_set_value("vesk_retime_flop_range", "100");
  f.start();
  const int wns_before = f.wns().begin()->second[1];
  ASSERT_LT(wns_before, 0);
  ASSERT_EQ(lut_depth(f.netlist()), 3);
  host_test::MESSAGE_CAPTURE messages;
  auto retime = make_step();
  retime->run();
  EXPECT_TRUE(messages.contains("Collected 5 retime-able flops."));
  EXPECT_TRUE(messages.contains("Queue size set to 5."));
  EXPECT_TRUE(messages.contains("Retime Flop List {"));
  EXPECT_TRUE(messages.contains("Stopping since no further improvement can be done."));
  const std::vector<std::string> statistics = {
      "========================================", "VESK Retiming Statistics:", "----------------------------------------",
      vesk_format("Num Moves Tried: %u", retime->m_num_tried),
      vesk_format("Num Moves Succeeded: %u [%.2f%%]", retime->m_num_succeeded, 100.0 * retime->success_rate()),
      vesk_format("Num LUTs Added: %d", retime->m_num_luts_added), "----------------------------------------"};
  size_t at = 0;
  for (const host_test::CAPTURED_MESSAGE& message : messages.messages())
    if (at < statistics.size() && message.text == statistics[at]) ++at;
  EXPECT_EQ(at, statistics.size());
  EXPECT_FALSE(messages.contains("Alonged Wire"));
  EXPECT_GT(retime->m_num_succeeded, 0u);
  EXPECT_GT(f.wns().begin()->second[1], 0);
  EXPECT_LT(lut_depth(f.netlist()), 3);  // a register inside each path of three LUTs
  // The one line a user sees without debug settings.
  const std::vector<host_test::FITTER_MESSAGE> shown = host_test::fitter_messages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, vesk_format("Info (VESK): Pre APL-BLE Retime: 5 registers collected, %u moves tried, %u kept",
                                       retime->m_num_tried, retime->m_num_succeeded));
  EXPECT_EQ(retime->m_retimed_lut_status, nullptr);  // records gone with the run
}

// p0 -> r1 -> a1 -> a2 -> a3 -> r2 -> b1 -> b2 -> b3 -> b4 -> r3, on a 600 ps
// clock. The a LUTs are entered on their slowest pins (A, B), b1, b3 and b4 on
// their fastest (E, F). a3 and b4 also feed pads, so r2 and r3 cannot move
// back. r2's input side is the critical one, so it has no candidate at
// first; r1's forward move across a1 (a shorter by a slow stage) makes r2's
// output side critical, and r2 moves forward across the fast b1. Costs
// refreshed after the first move are what finds the second.
struct TWO_STAGE_PATH {
  explicit TWO_STAGE_PATH(RETIME_FIXTURE& f) : f(f) {
    r1 = f.b.reg("r1", f.b.reg("p0", f.b.input("a"), f.clk), f.clk);
    CDB_ATOM_NODE* a3 = slow("a3", slow("a2", slow("a1", r1)));
    f.b.output("o_a3", a3);
    r2 = f.b.reg("r2", a3, f.clk);
    b1 = fast("b1", r2);
    CDB_ATOM_NODE* b4 = fast("b4", fast("b3", slow("b2", b1)));
    f.b.output("o_b4", b4);
    f.b.output("o_r3", f.b.reg("r3", b4, f.clk));
  }
  // x & x, on pins A and B (no single-input LUT: no buffer to remove).
  CDB_ATOM_NODE* slow(const char* name, CDB_ATOM_NODE* from) { return f.b.lut(name, {from, from}, 0x1); }
  // x & x on pins E and F.
  CDB_ATOM_NODE* fast(const char* name, CDB_ATOM_NODE* from) {
    CDB_ATOM_NODE* lut = f.b.lut(name, {from, from, from, from, from, from}, 0xffff);
    for (int port = DB_DATAA; port <= DB_DATAD; ++port) f.b.netlist().disconnect(lut->get_input_term_by_type(port));
    return lut;
  }
  RETIME_FIXTURE& f;
  CDB_ATOM_NODE *r1, *r2, *b1;
};

TEST(RetimeQueue, ARegisterMadeCriticalByAKeptMoveIsMovedNext) {
  RETIME_FIXTURE f{DEV_FAMILY_MORROWDALE, 600};
  TWO_STAGE_PATH path(f);
  cfg_set_value("vesk_run_pre_apl_retime", "on");
  cfg_set_value("vesk_retime_flop_range", "100");
  cfg_set_value("vesk_rtm_debug_msg", "on");
  f.start();
  RETIME_FIXTURE::retime_messages(2);
  const int wns_before = f.wns().begin()->second[1];
  host_test::MESSAGE_CAPTURE messages;
  auto retime = make_step();
  retime->run();
  std::vector<std::string> tries;
  for (const std::string& text : messages.texts())
    if (text.rfind("{-1, -1} Fwd", 0) == 0 || text.rfind("{-1, -1} Bwd", 0) == 0 || text.find("Sucess[") != std::string::npos)
      tries.push_back(text);
  ASSERT_GE(tries.size(), 4u) << ::testing::PrintToString(messages.texts());
  // r1 across a1, kept; then r2 across b1, kept.
  EXPECT_NE(tries[0].find("FwdComb[1]"), std::string::npos) << tries[0];
  EXPECT_NE(tries[0].find("  r1"), std::string::npos) << tries[0];
  EXPECT_EQ(tries[1].rfind("FwdSucess[", 0), 0u) << tries[1];
  EXPECT_NE(tries[2].find("FwdComb[2]"), std::string::npos) << tries[2];
  EXPECT_NE(tries[2].find("  r2"), std::string::npos) << tries[2];
  EXPECT_EQ(tries[3], vesk_format("FwdSucess[%8d](1)", path.b1->get_id()));
  EXPECT_GE(retime->m_num_succeeded, 2u);
  EXPECT_GT(f.wns().begin()->second[1], wns_before);
  // r2 now sits behind b1.
  const CDB_ATOM_ITERM* load = path.b1->get_output_term_by_type(DB_COMB_OUT)->get_first_fanout();
  ASSERT_NE(load, nullptr);
  EXPECT_TRUE(load->get_my_node()->is_ff());
  EXPECT_EQ(load->get_my_node()->get_name().rfind("r2~RTM", 0), 0u) << load->get_my_node()->get_name();
}

// The register costs are read for the current corner, the margins that pick
// a forward move's LUTs for every corner reported. On a two-corner design
// with the fast corner current and every corner reported (the slow one then
// decides) both readings still agree, so the forward moves are found and
// kept as with one corner.
TEST(RetimeCorners, ForwardMovesAreFoundWithEveryCornerReported) {
  RETIME_FIXTURE f{DEV_FAMILY_MORROWDALE, 600};
  TWO_STAGE_PATH path(f);
  cfg_set_value("vesk_run_pre_apl_retime", "on");
  cfg_set_value("vesk_retime_flop_range", "100");
  f.start();
  // The fast corner current; with every corner reported the slow one decides.
  TDB_CORNER_MANAGER& corners = f.api->m_tdb_netlist->get_corner_manager();
  ASSERT_TRUE(corners.change_corner(*corners.get_loaded_timing_models().back()));
  sta_full_update_timing(false);
  const int wns_current = f.wns().begin()->second[1];
  sta_enable_all_corners(f.api->m_tdb_netlist, true);
  sta_full_update_timing(true);
  const int wns_all = f.wns().begin()->second[1];
  ASSERT_LT(wns_all, wns_current);
  TDB_NODE* q = f.api->m_tdb_netlist->get_tdb_node_from_oterm(path.r1->get_output_term_by_type(DB_REG_OUT));
  EXPECT_EQ(sta_get_min_margin(f.wns(), q, false), sta_get_min_margin(f.wns(), q, true));
  auto retime = make_step();
  retime->run();
  EXPECT_GE(retime->m_num_succeeded, 2u);
  EXPECT_GT(f.wns().begin()->second[1], wns_all);
  sta_enable_all_corners(f.api->m_tdb_netlist, false);
}

// The pairs of dumps the run left in "vdump": golden and improved by index.
std::vector<std::pair<std::string, std::string>> dump_pairs(size_t* files) {
  std::vector<std::pair<std::string, std::string>> pairs;
  *files = 0;
  for (const auto& entry : std::filesystem::directory_iterator("vdump")) {
    const std::string name = entry.path().string();
    if (name.ends_with(".v")) ++*files;
    if (!name.ends_with("_golden.v")) continue;
    pairs.emplace_back(name, name.substr(0, name.size() - 9) + "_improved.v");
  }
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// With vesk_rtm_dump_verilog on, each kept move leaves its region as it was
// ("rtm_orig") and as it is ("rtm_retimed"), which the outside tools find
// sequentially equivalent; a move that is not kept leaves nothing. The check
// catches an after-dump with one LUT inverted.
TEST(RetimeDump, KeptMovesLeaveEquivalentPairsOthersNothing) {
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  RETIME_FIXTURE f{DEV_FAMILY_MORROWDALE, 600};
  TWO_STAGE_PATH path(f);
  cfg_set_value("vesk_run_pre_apl_retime", "on");
  cfg_set_value("vesk_retime_flop_range", "100");
  cfg_set_value("vesk_rtm_dump_verilog", "on");
  f.start();
  auto retime = make_step();
  retime->run();
  ASSERT_GT(retime->m_num_succeeded, 0u);
  ASSERT_GT(retime->m_num_tried, retime->m_num_succeeded);
  size_t files = 0;
  const std::vector<std::pair<std::string, std::string>> pairs = dump_pairs(&files);
  EXPECT_EQ(pairs.size(), retime->m_num_succeeded);
  EXPECT_EQ(files, 2 * pairs.size());
  for (const auto& [golden, improved] : pairs) {
    EXPECT_NE(read_text(golden).find("module rtm_orig ("), std::string::npos) << golden;
    EXPECT_NE(read_text(improved).find("module rtm_retimed ("), std::string::npos) << improved;
  }
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed";
  for (auto pair = pairs.rbegin(); pair != pairs.rend(); ++pair) {  // the first pair's golden BLIF stays
    ASSERT_EQ(vesk_dump_to_blif(pair->first, "rtm_orig", "golden.blif"), "");
    ASSERT_EQ(vesk_dump_to_blif(pair->second, "rtm_retimed", "improved.blif"), "");
    EXPECT_EQ(vesk_seq_equivalent("golden.blif", "improved.blif", 20), "equivalent") << pair->second;
  }
  std::string text = read_text(pairs.front().second);
  // The first LUT inverted: its open inputs make most mask bits unreachable.
  const size_t mask = text.find("LUT_MASK = 64'h");
  ASSERT_NE(mask, std::string::npos);
  for (size_t at = mask + 15; at < mask + 31; ++at)
    text[at] = "FEDCBA9876543210"[std::stoi(std::string(1, text[at]), nullptr, 16)];
  std::ofstream("broken.v") << text;
  ASSERT_EQ(vesk_dump_to_blif("broken.v", "rtm_retimed", "broken.blif"), "");
  EXPECT_NE(vesk_seq_equivalent("golden.blif", "broken.blif", 20), "equivalent");
}

TEST_F(PASS_TEST, DebugLinesPerTry) {
  cfg_set_value("vesk_run_pre_apl_retime", "on");
  cfg_set_value("vesk_retime_flop_range", "100");
  cfg_set_value("vesk_rtm_debug_msg", "on");
  cfg_set_value("vesk_retime_along_wire", "on");
  f.start();
  host_test::MESSAGE_CAPTURE messages;
  make_step()->run();
  int tries = 0;
  for (const host_test::CAPTURED_MESSAGE& message : messages.messages())
    if (message.text.rfind("{-1, -1} FwdComb[", 0) == 0 || message.text.rfind("{-1, -1} BwdComb[", 0) == 0) ++tries;
  EXPECT_GT(tries, 0);
  EXPECT_TRUE(messages.contains("Num Forward Moves Alonged Wire: 0"));
  EXPECT_TRUE(messages.contains("Num Backward Moves Alonged Wire: 0"));
}

TEST_F(PASS_TEST, StopsAfterTooManyNonCriticalAcceptances) {
  cfg_set_value("vesk_run_pre_apl_retime", "on");
  cfg_set_value("vesk_retime_flop_range", "100");
  cfg_set_value("vesk_retime_max_non_crit_accepts", "0");
  f.start();
  host_test::MESSAGE_CAPTURE messages;
  make_step()->run();
  EXPECT_TRUE(messages.contains("Stopping on reaching threshold for continuous non-critical acceptances."));
  EXPECT_FALSE(messages.contains("Stopping since no further improvement can be done."));
}

TEST(RetimeSkips, AnEasyDomainIsSkipped) {
  RETIME_FIXTURE f(DEV_FAMILY_MORROWDALE, 20000);
  PATHS paths(f);
  RETIME_FIXTURE::retime_messages(1);
  cfg_set_value("vesk_run_pre_apl_retime", "on");
  cfg_set_value("vesk_retime_flop_range", "100");
  f.start();
  const TDC_INCR_WNS_DOMAIN domain = f.wns().begin()->first;
  ASSERT_GE(f.wns().begin()->second[1], 0);
  host_test::MESSAGE_CAPTURE messages;
  VESK_RETIME retime(nullptr, domain);
  retime.run();
  EXPECT_EQ(retime.iteration(), 1);
  bool skipped = false;
  for (const host_test::CAPTURED_MESSAGE& message : messages.messages())
    skipped = skipped || message.text.rfind("Skipping retiming on domain {0, 0} domain-wns = ", 0) == 0;
  EXPECT_TRUE(skipped);
  EXPECT_FALSE(messages.contains("Stopping"));
  EXPECT_TRUE(messages.contains("VESK Retiming Statistics:"));
  // A register that needs more slack than it has is retimed after all.
  cfg_set_value("vesk_retime_skip_flop_margin", "100000");
  host_test::MESSAGE_CAPTURE again;
  VESK_RETIME(nullptr, domain).run();
  EXPECT_FALSE(again.contains("Skipping retiming on domain"));
  EXPECT_TRUE(again.contains("Stopping since no further improvement can be done."));
}

TEST(RetimeDeepCritical, ADomainFarFromItsClockIsNotRetimed) {
  RETIME_FIXTURE f(DEV_FAMILY_MORROWDALE, 10000);
  CDB_ATOM_NODE* r = f.b.reg("r", f.b.reg("s", f.b.input("a"), f.clk), f.clk);
  f.b.output("o", r);
  f.start();
  RETIME_FIXTURE::retime_messages(1);
  cfg_set_value("vesk_run_pre_apl_retime", "on");
  // The net into r slowed until the domain's WNS is -35000 ps.
  TDB_EDGE* net = *f.api->get_iterm_node(r->get_input_term_by_type(DB_DATA_IN))->fanin_edges().begin();
  auto slow_by = [&](int extra) {
    for (int corner = 0; corner < 2; ++corner) {
      TDB_4_DELAYS delays = net->get_4_delays(corner);
      delays.max_rise += extra;
      delays.max_fall += extra;
      net->set_4_delays(delays, corner);
    }
  };
  slow_by(40000);
  slow_by(f.wns().begin()->second[1] + 35000);
  ASSERT_EQ(f.wns().begin()->second[1], -35000);
  const TDC_INCR_WNS_DOMAIN domain = f.wns().begin()->first;
  host_test::MESSAGE_CAPTURE messages;
  VESK_RETIME retime(nullptr, domain);
  EXPECT_TRUE(retime.check_fmax());
  EXPECT_TRUE(messages.contains("WARNING: Clock: 'clk', FMax: 22.222222 MHz, is unlikely to meet the 100.000000 MHz constraint."));
  messages.clear();
  retime.run();
  EXPECT_FALSE(messages.contains("Collected"));
  EXPECT_TRUE(messages.contains("No flops in design!"));
  // 40 ns is the limit: 35 ns late on a 10 ns clock passes at 46 ns.
  cfg_set_value("vesk_rtm_deep_critical_thre", "46");
  EXPECT_FALSE(VESK_RETIME(nullptr, domain).check_fmax());
  EXPECT_FALSE(VESK_RETIME(nullptr, TDC_INCR_WNS_DOMAIN()).check_fmax());  // no domain of its own
}

TEST(RetimeCopies, ALaterCopyRunsOnlyAfterAnEarlierOneSucceededEnough) {
  const std::string first = "Collected 5 retime-able flops.", second = "Collected 2 retime-able flops.";
  // Each domain's retiming copy is followed by the dispatcher's. The first
  // domain's first copy keeps most of its moves; the second domain has
  // nothing to retime.
  for (const auto& [rate, copies] : std::vector<std::pair<const char*, size_t>>{
           {"1", 2},     // neither rate is above: the second copies stay idle
           {"0", 3},     // the first domain's second copy runs
           {"-0.5", 4}}) {
    RETIME_FIXTURE::retime_messages(3);
    RETIME_FIXTURE f{DEV_FAMILY_MORROWDALE, 1000};
    PATHS paths{f};
    CDB_ATOM_OTERM* clk2 = f.b.clock("clk2", 1000);
    f.b.output("o2", f.b.reg("r2", f.b.lut("l2x", {f.b.reg("s2", f.b.input("b"), clk2)}, 0x1), clk2));
    cfg_set_value("vesk_run_pre_apl_retime", "on");
    cfg_set_value("vesk_domain_max_iter", "2");
    cfg_set_value("vesk_rtm_min_success_rate", rate);
    f.start();
    RETIME_FIXTURE::retime_messages(1);
    VESK_FLOW flow(VESK_PRE_APL_BLE);
    int retime_steps = 0;
    for (int i = 0; i < flow.size(); ++i) retime_steps += flow.kind_at(i) == VESK_ALGORITHM_KIND::RETIME;
    ASSERT_EQ(retime_steps, 4);
    host_test::MESSAGE_CAPTURE messages;
    flow.run();
    const std::vector<std::string> runs = collections(messages);
    ASSERT_EQ(runs.size(), copies) << rate;
    EXPECT_EQ(runs.front(), first) << rate;
    EXPECT_EQ(runs.back(), second) << rate;
  }
}

TEST(RetimeFamilies, AFamilyWithoutCellRulesIsNotRetimed) {
  for (int strategy : {VESK_PRE_APL_BLE, VESK_POST_APL_BLE}) {
    RETIME_FIXTURE f(DEV_FAMILY_GENERIC_8);
    f.b.output("o", f.b.reg("r", f.b.lut("l", {f.b.reg("s", f.b.input("a"), f.clk)}, 0x1), f.clk));
    cfg_set_value("vesk_run_pre_apl_retime", "on");
    cfg_set_value("vesk_run_early_retime", "on");
    f.start(strategy, true);
    RETIME_FIXTURE::retime_messages(1);
    host_test::MESSAGE_CAPTURE messages;
    VESK_FLOW flow(static_cast<VESK_STRATEGY_TYPE>(strategy));
    ASSERT_GT(flow.size(), 0);
    flow.run();
    EXPECT_TRUE(messages.contains("VESK Retime disabled.")) << strategy;
    EXPECT_FALSE(messages.contains("Collected")) << strategy;
  }
}

TEST(RetimeFamilies, NonCriticalAcceptanceLimitByFamilyAndEffort) {
  struct CASE {
    DEV_FAMILY_ENUM family;
    int strategy;
    bool low_effort;
    const char* key;
    int expected;
  } cases[] = {
      {DEV_FAMILY_MORROWDALE, VESK_POST_APL_BLE, true, nullptr, 20},
      {DEV_FAMILY_VARNEL, VESK_POST_APL_BLE, true, nullptr, 20},
      {DEV_FAMILY_MORROWDALE, VESK_POST_APL_BLE, true, "33", 33},
      {DEV_FAMILY_MORROWDALE, VESK_PRE_APL_BLE, true, nullptr, 250},
      {DEV_FAMILY_MORROWDALE, VESK_POST_APL_BLE, false, nullptr, 250},
      {DEV_FAMILY_SOLBRIGHT, VESK_POST_APL_BLE, true, nullptr, 250},
  };
  for (const CASE& c : cases) {
    RETIME_FIXTURE f(c.family);
    cfg_set_value("vesk_low_effort_post_apl_ble_retime", c.low_effort ? "on" : "off");
    if (c.key) cfg_set_value("vesk_retime_max_non_crit_accepts", c.key);
    f.start(c.strategy);
    EXPECT_EQ(VESK_RETIME(nullptr, TDC_INCR_WNS_DOMAIN()).settings().m_max_non_crit_accepts, c.expected)
        << c.family << " " << c.strategy;
  }
}

// Used unsigned, a negative share of registers or acceptance limit would wrap
// to a huge one: each is refused with a warning and its default is used.
TEST(RetimeSettings, NegativeCountsAreRefusedWithAWarning) {
  RETIME_FIXTURE f;
  cfg_set_value("vesk_retime_flop_range", "-5");
  cfg_set_value("vesk_retime_max_non_crit_accepts", "-1");
  cfg_set_value("vesk_low_effort_post_apl_ble_retime", "on");
  f.start(VESK_POST_APL_BLE);
  host_test::MESSAGE_CAPTURE messages;
  const VESK_RETIME step(nullptr, TDC_INCR_WNS_DOMAIN());
  EXPECT_EQ(step.settings().m_flop_range, 5);
  EXPECT_EQ(step.settings().m_max_non_crit_accepts, 20);  // the low-effort default
  EXPECT_TRUE(messages.contains("Warning (VESK): vesk_retime_flop_range=-5 is negative and ignored; the default 5 is used"));
  EXPECT_TRUE(messages.contains(
      "Warning (VESK): vesk_retime_max_non_crit_accepts=-1 is negative and ignored; the default 20 is used"));
  cfg_set_value("vesk_retime_flop_range", "0");
  EXPECT_EQ(VESK_RETIME(nullptr, TDC_INCR_WNS_DOMAIN()).settings().m_flop_range, 0);
}

TEST(RetimePartialReconfiguration, TheNoticeIsPostedOnce) {
  RETIME_FIXTURE f;
  CDB_ATOM_NODE* box = f.b.black_box("core");
  f.b.output("o", f.b.reg("r", f.b.reg("s", f.b.input("a"), f.clk), f.clk));
  f.b.partition("pr", box);
  cfg_set_value("vesk_run_pre_apl_retime", "on");
  f.start();
  for (int run = 0; run < 2; ++run) VESK_RETIME(nullptr, TDC_INCR_WNS_DOMAIN()).run();
  int notices = 0;
  for (const host_test::FITTER_MESSAGE& message : host_test::fitter_messages())
    notices += message.id == "FITAPI_FITTER_VESK_RTM_DISABLED_FOR_PR";
  EXPECT_EQ(notices, 1);
}

TEST(RetimePartialReconfiguration, NoNoticeWithoutAPartition) {
  RETIME_FIXTURE f;
  f.b.output("o", f.b.reg("r", f.b.reg("s", f.b.input("a"), f.clk), f.clk));
  cfg_set_value("vesk_run_pre_apl_retime", "on");
  f.start();
  VESK_RETIME(nullptr, TDC_INCR_WNS_DOMAIN()).run();
  for (const host_test::FITTER_MESSAGE& message : host_test::fitter_messages())
    EXPECT_NE(message.id, "FITAPI_FITTER_VESK_RTM_DISABLED_FOR_PR");
}

TEST_F(PASS_TEST, AfterPostQuenchEveryLoadedAtomIsInALab) {
  paths.place_all();
  CDB_ATOM_NODE* loose = f.b.lut("loose", {paths.src}, 0x1);
  f.b.output("o_loose", loose);
  f.start(VESK_POST_QUENCH);
  host_test::THROWING_INTERNAL_ERRORS throwing;
  try {
    make_step()->check_floating_atoms();
    ADD_FAILURE() << "no internal error";
  } catch (const host_test::INTERNAL_ERROR& error) {
    EXPECT_EQ(error.expression, "Atom: 'loose' is floating.");
  }
  VESK_DESIGN::Get()->m_strategy = VESK_PRE_APL_BLE;
  make_step()->check_floating_atoms();  // other stages do not check
}

TEST(RetimeNames, RetimedRegistersByTheirNames) {
  RETIME_FIXTURE f;
  CDB_ATOM_NODE* a = f.b.input("a");
  const struct {
    CDB_ATOM_NODE* atom;
    bool retimed;
  } cases[] = {
      {f.b.reg("q~rtm_12", a, f.clk), true},
      {f.b.reg("top|q~RTMUX", a, f.clk), true},
      {f.b.reg("q~RTINV3", a, f.clk), true},
      {f.b.reg("q~LRTM", a, f.clk), true},
      {f.b.reg("q_rtm", a, f.clk), false},
      {f.b.lut("l~RTMUX", {a}, 0x1), false},
      {nullptr, false},
  };
  f.start();
  for (const auto& c : cases)
    EXPECT_EQ(vesk_atom_was_retimed(c.atom), c.retimed) << (c.atom ? c.atom->get_name() : "null");
}

TEST(RetimeArcDelays, FromTheModelOrTheFacadeInBothOrders) {
  RETIME_FIXTURE f;
  f.start();
  VESK_TDB_API* api = f.api;
  for (bool model : {false, true}) {
    if (model) api->m_fdi_timing_model = std::make_shared<const FDI_TIMING_MODEL>(DEV_FAMILY_MORROWDALE);
    // Seconds by edge (0..3) and point (0..1).
    float seconds[2][4];
    if (model) {
      const FDI_CELL_DELAY* delay = api->m_fdi_timing_model->get_lut_arc_delay(2, 1);
      for (int p = 0; p < 2; ++p)
        for (int e = 0; e < 4; ++e) seconds[p][e] = delay->get_delay(e, p, 0);
    } else {
      float flat[8];
      ASSERT_TRUE(VESK_DESIGN::Get()->m_facade->get_lut_arc_delays(2, 1, flat));
      for (int p = 0; p < 2; ++p)
        for (int e = 0; e < 4; ++e) seconds[p][e] = flat[p * 4 + e];
    }
    for (bool other_order : {false, true}) {
      const int edges[2][4] = {{0, 2, 1, 3}, {3, 1, 2, 0}};
      int out[8];
      const int last = vesk_get_cell_arc_delays(api, 2, 1, out, other_order);
      for (int p = 0; p < 2; ++p)
        for (int k = 0; k < 4; ++k)
          EXPECT_EQ(out[p * 4 + k], static_cast<int>(seconds[p][edges[other_order][k]] * 1e12f)) << model << other_order;
      EXPECT_EQ(last, out[7]);
      EXPECT_GT(last, 0);
    }
  }
}

}  // namespace

namespace {

TEST_F(PASS_TEST, WhileARunWatchesTheNetlistMadeAndRemovedAtomsAreCounted) {
  f.start();
  auto retime = make_step();
  retime->begin_move_records();
  retime->m_flop_mgr->track_changed_flops(false);
  retime->m_flop_mgr->collect_flops(100, INT_MAX, 0);
  ASSERT_NE(retime->m_flop_mgr->find_flop(paths.rb), nullptr);
  VESK_RTM_FLOP* rb_record = retime->m_flop_mgr->find_flop(paths.rb);
  retime->m_flop_term_atoms.insert(paths.rb);
  retime->m_flop_term_cache[paths.rb->get_output_term_by_type(DB_REG_OUT)] = {};
  retime->m_flop_term_cache[paths.src->get_output_term_by_type(DB_REG_OUT)] = {paths.rb->get_input_term_by_type(DB_DATA_IN)};
  retime->watch_netlist(true);
  VESK_AMU* amu = VESK_AMU::Get();
  CDB_ATOM_NODE* copy = amu->duplicate_register(paths.src, "copy", false);
  CDB_ATOM_NODE* lut = amu->create_lut(paths.src, "new_lut", CDB_LUTMASK(1, 0x2), false);
  EXPECT_EQ(retime->m_num_flops_added, 1);
  EXPECT_EQ(retime->m_num_luts_added, 1);
  // rb goes, once nothing reads it.
  CDB_ATOM_NODE* sb = paths.rb->get_output_term_by_type(DB_REG_OUT)->get_first_fanout()->get_my_node();
  amu->disconnect_iterm(sb->get_input_term_by_type(DB_DATA_IN), nullptr, false);
  amu->delete_atom(paths.rb);
  amu->delete_atom(lut);
  EXPECT_TRUE(rb_record->m_is_expired);
  EXPECT_EQ(retime->m_flop_mgr->find_flop(paths.rb), nullptr);
  EXPECT_EQ(retime->m_num_flops_added, 0);
  EXPECT_EQ(retime->m_num_luts_added, 0);
  EXPECT_EQ(retime->m_flop_term_cache.count(paths.rb->get_output_term_by_type(DB_REG_OUT)), 0u);
  EXPECT_EQ(retime->m_flop_term_cache.at(paths.src->get_output_term_by_type(DB_REG_OUT)),
            std::vector<CDB_ATOM_ITERM*>{nullptr});
  // The copy takes rb's place and gets its record at the next refresh.
  VESK_CONNECTION data;
  data.oterm = paths.src->get_output_term_by_type(DB_REG_OUT);
  data.iterm = copy->get_input_term_by_type(DB_DATA_IN);
  amu->connect_iterm(data, false);
  VESK_CONNECTION load;
  load.oterm = copy->get_output_term_by_type(DB_REG_OUT);
  load.iterm = sb->get_input_term_by_type(DB_DATA_IN);
  amu->connect_iterm(load, false);
  EXPECT_EQ(retime->m_flop_mgr->find_flop(copy), nullptr);
  retime->m_flop_mgr->refresh_costs(f.wns(), 0, true, true, 0);
  EXPECT_NE(retime->m_flop_mgr->find_flop(copy), nullptr);
  retime->end_run();
}

}  // namespace
