// The engine's developer aids: the slack-discontinuity check, one generator
// on one atom, the accept-and-undo test across hierarchy boundaries, and the
// Verilog dumps of tried solutions.
#include <gtest/gtest.h>

#include <filesystem>

#include "../../host/routing/route/route_fixture.h"
#include "apply/vesk_apply_dump.h"
#include "roll/vesk_roll_soln.h"
#include "sta/sta_test_hooks.h"
#include "util/vesk_message.h"
#include "vesk_amu_fixture.h"
#include "vesk_apply_doubles.h"
#include "vesk_dump_check.h"
#include "vesk_run_program.h"
#include "vesk_test_support.h"
#include "vesk_timing_fixture.h"

namespace {

struct SLACK_CASE {
  int check, start, mod;
  bool after_try;
  int try_cnt;
  bool discontinuity;
  std::vector<std::string> expected;
};

// Each row sets the engine's check level, start and modulus, whether the call follows a try, the
// global try count and whether a discontinuity is forced, with the messages expected. The table
// shows the gating: level 0 is silent; level 1 checks only after a try; level 2 also checks
// otherwise. A try count below the start skips the check: start 21 against count 20 is silent,
// start 20 checks. A nonzero modulus needs the count to be a multiple: 20 % 10 == 0 checks, 20 % 3
// == 2 is silent.
TEST(ApplyCheckSlack, GatingAndReports) {
  VESK_APPLY_FIXTURE f;
  cfg_set_value("msg_debug_level.VESK", "2");
  const std::vector<std::string> discontinuity = {"** Slack discontinuity detected (try_cnt: 20) **",
                                                  "** Discontinuity still detected after full-update **"};
  for (const SLACK_CASE& c : {
           SLACK_CASE{0, 0, 0, true, 20, false, {}},
           SLACK_CASE{1, 0, 0, false, 20, false, {}},
           SLACK_CASE{1, 0, 0, true, 20, false, {"Check-slack ok (try_cnt: 20)"}},
           SLACK_CASE{2, 0, 0, false, 20, false, {"Check-slack ok (try_cnt: 20)"}},
           SLACK_CASE{2, 21, 0, true, 20, false, {}},
           SLACK_CASE{2, 20, 0, true, 20, false, {"Check-slack ok (try_cnt: 20)"}},
           SLACK_CASE{2, 0, 10, true, 20, false, {"Check-slack ok (try_cnt: 20)"}},
           SLACK_CASE{2, 0, 3, true, 20, false, {}},
           SLACK_CASE{1, 0, 0, true, 20, true, discontinuity},
       }) {
    // A fresh engine per row, so no check setting leaks from one row into the next.
    VESK_APPLY engine;
    engine.m_check_slack = c.check;
    engine.m_check_slack_start = c.start;
    engine.m_check_slack_mod = c.mod;
    // vesk_try_cnt is global and other tests read it, so it is saved here and restored right after
    // the call.
    const int saved = vesk_try_cnt;
    vesk_try_cnt = c.try_cnt;
    // A forced failure makes the check report a discontinuity and then report it again after the
    // full update, as the last row expects.
    host_test::sta_force_check_slack_failure(c.discontinuity);
    host_test::MESSAGE_CAPTURE capture;
    engine.check_slack(c.after_try);
    // The forced failure is cleared before the row's expectations run, so a failing EXPECT cannot
    // leave it set.
    host_test::sta_force_check_slack_failure(false);
    vesk_try_cnt = saved;
    EXPECT_EQ(capture.texts(), c.expected) << c.check << " " << c.start << " " << c.mod << " " << c.after_try;
  }
  // On request a discontinuity ends the compile, even one a full update mends.
  VESK_APPLY engine;
  engine.m_check_slack = 1;
  // With m_check_slack_ie set, a discontinuity raises an internal error whose expression is
  // "!m_check_slack_ie".
  engine.m_check_slack_ie = 1;
  host_test::sta_force_check_slack_failure(true);
  // Turns internal errors into catchable exceptions for this scope; without it the error would not
  // reach the catch below.
  host_test::THROWING_INTERNAL_ERRORS throwing;
  try {
    engine.check_slack(true);
    ADD_FAILURE() << "no internal error";
  } catch (const host_test::INTERNAL_ERROR& e) {
    EXPECT_EQ(e.expression, "!m_check_slack_ie");
  }
  // Reached on both paths, so the forced failure never outlives this test.
  host_test::sta_force_check_slack_failure(false);
}

// Each dead end logs its reason as the last line and leaves the design's digest and the engine's
// m_generator as they were: the output pad has no oterm, r2 has no load and so no iterm, and an
// empty generator on l2 finds no solutions.
TEST(ApplyUnit, DeadEndsAndOneTry) {
  VESK_AMU_FIXTURE f;  // r2 has no load
  cfg_set_value("msg_debug_level.VESK", "2");
  TEST_GENERATOR nothing;
  VESK_APPLY engine;
  for (const auto& [atom, line] : std::vector<std::pair<CDB_ATOM_NODE*, const char*>>{
           {f.o1, "No oterm"}, {f.r2, "No iterm"}, {f.l2, "No solutions found"}}) {
    host_test::MESSAGE_CAPTURE capture;
    const std::string before = f.digest();
    engine.unit_apply(&nothing, atom, false);
    EXPECT_EQ(capture.texts().back(), line);
    EXPECT_EQ(f.digest(), before);
    EXPECT_EQ(engine.m_generator, nullptr);
  }
  // A real generator on l2 gets exactly one accepted try, and the ctree is left empty afterwards.
  VESK_ROLLER roller;
  engine.unit_apply(&roller, f.l2, false);
  EXPECT_EQ(engine.m_accept_cnt, 1);
  EXPECT_TRUE(f.amu->ctree()->is_empty());
}

// A register feeds a LUT inside a black box whose output feeds a register:
// the LUT's input and output cross the boundary.
struct BOUNDARY_FIXTURE {
  // Builds r0, the port into box "core", inner and the port out to r1, then places the three
  // atoms. It then creates, in this order, the timing netlist, the vesk design after quench and
  // the AMU instance.
  BOUNDARY_FIXTURE() {
    clk = b.clock("clk", 1000);
    r0 = b.reg("r0", b.input("p"), clk);
    CDB_ATOM_NODE* box = b.black_box("core");
    CDB_ATOM_NODE* in = b.port_in(box, r0);
    b.enter(box);
    inner = b.lut("inner", {in}, 0x1);
    b.leave();
    r1 = b.reg("r1", b.port_out(box, inner), clk);
    b.output("o", r1);
    b.place(r0, 1, 0, 1);
    b.place(inner, 2, 1, 0);
    b.place(r1, 1, 0, 2);
    b.make_current();
    tdc_create_timing_netlist(*HOST_DESIGN::current(), 2);
    vesk_create_design(VESK_POST_QUENCH, VESK_OPTIONS{});
    VESK_AMU::create_instance(true);
  }
  // Tears down in the reverse order of construction.
  ~BOUNDARY_FIXTURE() {
    VESK_AMU::destroy_instance();
    vesk_delete_design();
    tdc_destroy_timing_netlist();
  }
  // Declared first, so it is built first and destroyed last, after the destructor body and the
  // builder.
  VESK_PROCESS_RESET reset;
  DESIGN_BUILDER b;
  CDB_ATOM_OTERM* clk;
  CDB_ATOM_NODE *r0, *inner, *r1;
};

// Each case names the ZHD line it expects. A faster pin with the tie rule passes the check. A tie
// kept only for its area of -1 fails the check. A rejected mask flip passes the undo. An edit that
// records a pin rotation yet reports failure is rejected, not undone, and fails the undo.
TEST(ApplyZhd, AcceptAndUndoAcrossHierarchyBoundaries) {
  struct CASE {
    const char* name;
    std::function<bool(BOUNDARY_FIXTURE&)> edit;
    bool tie;
    int area;
    const char* verdict;
  };
  for (const CASE& c : {
           CASE{"faster",
                [](BOUNDARY_FIXTURE& f) { return rotate(f.inner->get_input_term_by_type(DB_DATAA), DB_DATAF); },
                true, 0, "ZHD CHECK PASS (1 1)"},
           CASE{"no gain, kept for its area",
                [](BOUNDARY_FIXTURE& f) { return flip_mask(f.inner); }, false, -1, "ZHD CHECK FAIL (1 1)"},
           CASE{"rejected and undone", [](BOUNDARY_FIXTURE& f) { return flip_mask(f.inner); }, false, 0,
                "ZHD UNDO PASS (1 1)"},
           CASE{"rejected, not undone",
                [](BOUNDARY_FIXTURE& f) {
                  // The rotation is saved while the edit returns false, so the undo check sees it.
                  PTI_DEM_MISC::save_pin_rotation(f.inner->get_input_term_by_type(DB_DATAA), DB_DATAF);
                  return false;
                },
                false, 0, "ZHD UNDO FAIL (1 1)"},
       }) {
    BOUNDARY_FIXTURE f;
    cfg_set_value("msg_debug_level.VESK", "2");
    TEST_GENERATOR g;
    g.m_tie = c.tie;
    // Only the driver whose oterm belongs to inner gets a solution; the two registers are visited
    // but have nothing to try.
    g.m_make = [&](VESK_APPLY_DRIVER* driver, std::vector<VESK_APPLY_SOLN*>& out) {
      if (driver->m_driver_oterm->get_my_node() != f.inner) return;
      auto* soln = new TEST_SOLN(&g, [&] { return c.edit(f); });
      soln->m_area = c.area;
      out.push_back(soln);
    };
    VESK_APPLY engine;
    host_test::MESSAGE_CAPTURE capture;
    engine.apply_zhd_test(&g, false);
    const std::vector<std::string> lines = capture.texts();
    EXPECT_EQ(lines.front(), "Enter apply_zhd_test (all = 0)") << c.name;
    // The register in front of the box, the inner LUT and the register behind
    // the box touch a boundary.
    int atoms = 0;
    // Counts the per-atom lines; three means each boundary atom is visited once.
    for (const std::string& line : lines) atoms += line.rfind("APPLY ZHD Atom:", 0) == 0;
    EXPECT_EQ(atoms, 3) << c.name;
    EXPECT_TRUE(capture.contains(vesk_format("APPLY ZHD Atom: %u (ff) (in_boundary = 0, out_boundary = 1)",
                                             f.r0->get_id())))
        << c.name;
    EXPECT_TRUE(capture.contains(vesk_format("APPLY ZHD Atom: %u (lut) (in_boundary = 1, out_boundary = 1)",
                                             f.inner->get_id())))
        << c.name;
    EXPECT_TRUE(capture.contains(vesk_format("APPLY ZHD Atom: %u (ff) (in_boundary = 1, out_boundary = 0)",
                                             f.r1->get_id())))
        << c.name;
    EXPECT_TRUE(capture.contains(c.verdict)) << c.name << ::testing::PrintToString(lines);
    EXPECT_TRUE(VESK_AMU::Get()->ctree()->is_empty());
  }
}

// Once the engine's accept limit is reached (here by an earlier try) a try
// is refused unmeasured: no verdict, which would compare with that earlier try.
TEST(ApplyZhd, NoVerdictAfterTheAcceptLimit) {
  BOUNDARY_FIXTURE f;
  cfg_set_value("msg_debug_level.VESK", "2");
  // A limit of 1, which the try on the next lines uses up.
  cfg_set_value("vesk_apply_max_accept", "1");
  TEST_GENERATOR g;
  g.m_tie = true;
  g.always([&] { return flip_mask(f.inner); });
  VESK_APPLY engine;
  ASSERT_TRUE(try_pass(engine, g, f.inner->get_single_oterm(), f.r1->get_input_term_by_type(DB_DATA_IN)));
  host_test::MESSAGE_CAPTURE capture;
  engine.apply_zhd_test(&g, false);
  std::vector<std::string> verdicts;
  for (const std::string& line : capture.texts())
    if (line.rfind("ZHD ", 0) == 0 || line.rfind("APPLY ZHD: accept", 0) == 0) verdicts.push_back(line);
  // All three boundary atoms get this line in place of a verdict. m_tried stays at 1, so nothing
  // was tried after the limit.
  EXPECT_EQ(verdicts, std::vector<std::string>(3, "APPLY ZHD: accept limit 1 reached, no verdict"));
  EXPECT_EQ(g.m_tried.size(), 1u);
  EXPECT_TRUE(VESK_AMU::Get()->ctree()->is_empty());
}

// After routing with solution dumps on, only accepted tries leave their
// golden and improved cones, which the outside tools find equivalent.
TEST(ApplySolutionDump, OnlyAcceptedTriesLeaveTheirPair) {
  // The dumps go into "vdump" under this temporary directory, so the listing below sees only this
  // test's files.
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  VESK_APPLY_FIXTURE f(1000, VESK_POST_ROUTE);
  cfg_set_value("vesk_soln_dump_verilog", "on");
  VESK_APPLY engine;
  ASSERT_NE(engine.m_soln_dumper, nullptr);
  TEST_GENERATOR g;
  int tag = 0;
  g.m_make = [&](VESK_APPLY_DRIVER*, std::vector<VESK_APPLY_SOLN*>& out) {
    out.push_back(new TEST_SOLN(&g, [&] { return flip_mask(f.l3); }));            // a tie: rejected
    out.push_back(new TEST_SOLN(&g, [&] { return rotate(f.in(f.l3, DB_DATAB), DB_DATAF); }));  // faster
    // Tags give the order of the tries: m_tried of {1, 2} shows both were tried, the tie first.
    static_cast<TEST_SOLN*>(out[0])->m_tag = ++tag;
    static_cast<TEST_SOLN*>(out[1])->m_tag = ++tag;
  };
  ASSERT_TRUE(try_pass(engine, g, f.out(f.l3), f.in(f.r3, DB_DATA_IN)));
  ASSERT_EQ(g.m_tried, (std::vector<int>{1, 2}));
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator("vdump")) files.push_back(entry.path().filename());
  std::sort(files.begin(), files.end());
  // A single numbered pair: the rejected tie left no files, only the accepted faster try did.
  EXPECT_EQ(files, (std::vector<std::string>{"001_finalize_apply_golden.v", "001_finalize_apply_improved.v",
                                             "vdump_index.txt"}));
  // The file checks above need no outside tools; only the equivalence step is skipped without
  // them.
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed";
  ASSERT_EQ(vesk_dump_to_blif("vdump/001_finalize_apply_golden.v", "soln_golden", "golden.blif"), "");
  ASSERT_EQ(vesk_dump_to_blif("vdump/001_finalize_apply_improved.v", "soln_improved", "improved.blif"), "");
  std::string said;
  // The cones hold no register here, so berkeley-abc's combinational check ("cec") is used.
  EXPECT_TRUE(abc_equivalent("cec", "golden.blif", "improved.blif", &said)) << said;
}

// Two in-routing registers on wire slots feeding each other; x, fed by rb,
// enables ra. The golden dump of a solution on x walks forward through ra
// and back through rb: each walk stops at the register it met before, and
// the dump is written.
TEST(ApplySolutionDump, ARingOfRegistersOnSlotsIsWalkedOnce) {
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  VESK_PROCESS_RESET reset;
  DESIGN_BUILDER b(route_fixture_description());
  const DYGR_ROUTE_INFO& routes = *b.device()->get_die_info()->get_route_info();
  CDB_ATOM_OTERM* clk = b.clock("clk", 2000);
  CDB_ATOM_NODE* pad = b.input("pad");
  CDB_ATOM_NODE* x = b.lut("x", {pad}, 0x2);
  b.place(x, 2, 2, 0);
  CDB_ATOM_NODE* ra = b.reg("ra", pad, {.clk = clk, .ena = x});
  CDB_ATOM_NODE* rb = b.reg("rb", ra, clk);
  // Rewires ra's data input and x's DATAA to rb, closing the loop ra -> rb -> ra, with x between
  // rb and ra's enable.
  for (auto [reg, source] : {std::pair{ra, rb}, std::pair{x, rb}}) {
    CDB_ATOM_ITERM* in = reg->get_input_term_by_type(reg == x ? DB_DATAA : DB_DATA_IN);
    b.netlist().disconnect(in);
    b.netlist().connect(source->get_single_oterm(), in);
  }
  int wire = 0;
  // ra goes on wire register slot 0 of tile (2, 2) and rb on slot 1 of tile (3, 2); eplace matches
  // each tile.
  for (CDB_ATOM_NODE* reg : {ra, rb}) {
    reg->set_location(DYGR_ROUTE_INFO::gid_of_index(size_t(routes.get_tile(2 + wire, 2)->first_wire_register + wire)),
                      DEV_ELEMENT_H_VR);
    reg->set_eplace_location(static_cast<float>(2 + wire), 2);
    reg->set_bit(CDB_ATOM_BITS_VIMO_MARKED, true);
    ++wire;
  }
  b.make_current();
  tdc_create_timing_netlist(*HOST_DESIGN::current(), 2);
  vesk_create_design(VESK_POST_ROUTE, VESK_OPTIONS{});
  TEST_GENERATOR g;
  // The edit does nothing, since only the golden dump is exercised; its oterm and iterm are x's
  // output and ra's enable.
  TEST_SOLN soln(&g, [] { return true; });
  soln.m_oterm = x->get_single_oterm();
  soln.m_iterm = ra->get_input_term_by_type(DB_ENA);
  {
    // The dumper is scoped so it finishes and writes its files while the design still exists.
    VESK_SOLN_DUMP dumper(1);
    dumper.dump_golden(&soln);
    dumper.finish(true);
  }
  vesk_delete_design();
  tdc_destroy_timing_netlist();
  std::string golden;
  // Finds the golden dump among the files in "vdump".
  for (const auto& entry : std::filesystem::directory_iterator("vdump"))
    if (entry.path().filename().string().find("golden") != std::string::npos) golden = file_contents(entry.path());
  EXPECT_NE(golden.find("module soln_golden"), std::string::npos);
}

}  // namespace
