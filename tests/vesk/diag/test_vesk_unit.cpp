// The global unit tester behind vesk_unit_run_cmd: what it sets up and tears
// down, the strategy it chooses, the edits it keeps between lines, and the
// connection delays it loads into the annotator's cache.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>

#include "cdb/cdb_atom_netlist.h"
#include "diag/vesk_unit.h"
#include "fmain/fmain_vpr_facade.h"
#include "h/vesk_amu.h"
#include "host_test/atom_netlist_digest.h"
#include "host_test/routing_digest.h"
#include "place/lab_manager.h"
#include "tdb/tdb_edge.h"
#include "timing/vesk_anno.h"
#include "vesk_diag_fixture.h"

namespace {

using LINES = std::vector<std::string>;

// What a refused line must leave as it was: the netlist (masks, positions
// and gids included), the timing edges' delays and the routing; before
// routing the LAB slots too (after routing the gids are the placement).
std::string design_state(HOST_DESIGN& design) {
  std::string text = host_test::atom_netlist_digest(*design.netlist());
  TDB_NETLIST* tdb = tdc_get_accessories()->get_tdb_netlist();
  for (const TDB_EDGE* edge : tdb->get_valid_edges()) {
    const TDB_4_DELAYS d = edge->get_4_delays();
    text += fmt::format("edge {} {} {} {} {}\n", edge->get_id(), d.max_rise, d.min_rise, d.max_fall, d.min_fall);
  }
  if (design.is_routed()) return text + host_test::routing_digest(design, tdb);
  const FMAIN_LAB_MANAGER* labs = design.facade().get_lab_mgr();
  for (const CDB_ATOM_NODE* atom : design.netlist()->nodes(CDB_TRAVERSE::FLATTEN)) {
    int ale = -1, frag = -1;
    const int lab = labs->lab_of_atom(atom, &ale, &frag);
    text += fmt::format("{} in {} {} {}\n", atom->get_name(), lab, ale, frag);
  }
  return text + fmt::format("{} LABs\n", labs->num_labs());
}

struct REPLY_CASE {
  std::string line;
  std::string reply;  // the start of the first line the command prints
};

// Each line gives its reply, counts as refused and changes nothing.
void expect_refused(const std::vector<REPLY_CASE>& cases, HOST_DESIGN& design) {
  const std::string before = design_state(design);
  for (const REPLY_CASE& c : cases) {
    const int refused = vesk_unit_refused_lines();
    const LINES said = printed([&] { vesk_unit_run_cmd(c.line.c_str()); });
    ASSERT_GE(said.size(), 2u) << c.line;
    EXPECT_EQ(said[1].substr(0, c.reply.size()), c.reply) << c.line << ": " << said[1];
    EXPECT_EQ(vesk_unit_refused_lines(), refused + 1) << c.line;
    EXPECT_EQ(design_state(design), before) << c.line;
  }
}

// Numbers are whole and in range, names name what the command can take;
// a refused line changes nothing.
TEST(VeskUnit, BadLinesBeforeRouting) {
  VESK_DIAG_FIXTURE f;
  vesk_unit_run_cmd("check_ble_placement");
  const std::string inner = f.inner->get_instance_name()->get_short_hpath(0);
  const std::string d = f.api->get_iterm_node(f.r->get_input_term_by_type(DB_DATA_IN))->get_string_name(0);
  const int lab = f.design->facade().get_lab_mgr()->lab_of_atom(f.l);
  const std::string in_lab = "add_atom_to_lab l " + std::to_string(lab);
  const std::vector<REPLY_CASE> cases = {
      {"undup a l", "Atom to drop is not a LUT or register in undup"},
      {"undup box l", "Atom to drop is not a LUT or register in undup"},
      {"undup l r", "Keep atom has no matching oterm in undup"},
      {"undup l l", "DUP and KEEP name one atom in undup: l"},
      {"undup l a", "Atoms differ in kind in undup"},
      {"undup l " + inner, "Atoms differ in function in undup"},
      {"dup_undup l x", "Bad count in dup_undup"},
      {"dup_undup l 1.9", "Bad count in dup_undup"},
      {"dup_undup l 99999999999", "Bad count in dup_undup"},
      {"dup_undup l 10001", "Bad count in dup_undup"},
      {"reg_chain r 2147483647", "Bad count in reg_chain"},
      {"reg_chain r 2x", "Bad count in reg_chain"},
      {"set_loc nan 0 l", "Bad x,y in set_loc"},
      {"set_loc 0 inf l", "Bad x,y in set_loc"},
      {"set_loc 1e9 1e9 l", "Bad x,y in set_loc"},
      {"set_loc -0.5 0 l", "Bad x,y in set_loc"},
      {"set_loc x nan l", "Bad x,y in set_loc"},
      {"set_loc 0 0x1 l", "Bad x,y in set_loc"},
      {"set_lutmask ffff l", "Bad mask in set_lutmask"},
      {"set_lutmask 0x1ffffffffffffffff l", "Bad mask in set_lutmask"},
      {"set_lutmask -1 l", "Bad mask in set_lutmask"},
      {"set_lutmask 0x l", "Bad mask in set_lutmask"},
      {"set_lutmask 1.5 l", "Bad mask in set_lutmask"},
      {"anno_ff -1000000 " + d, "Bad delay in anno_ff"},
      {"anno_ff 1000001 " + d, "Bad delay in anno_ff"},
      {"anno_ff 5ps " + d, "Bad delay in anno_ff"},
      {"create_lab_database 2147483647", "Bad size in create_lab_database: the device holds"},
      {"create_lab_database 10000000", "Bad size in create_lab_database: the device holds"},
      {"create_lab_database 1e3", "Bad size in create_lab_database"},
      {"create_lab_database -1", "Bad size in create_lab_database"},
      {"add_atom_to_lab r " + std::to_string(lab) + " 0 0", "Wrong fragment kind in add_atom_to_lab"},
      {in_lab + " 0 1", "Wrong fragment kind in add_atom_to_lab"},
      {"add_atom_to_lab a " + std::to_string(lab), "Atom cannot go into a LAB in add_atom_to_lab"},
      {"add_atom_to_lab box " + std::to_string(lab), "Atom cannot go into a LAB in add_atom_to_lab"},
      {in_lab + " x", "Bad slot in add_atom_to_lab"},
      {in_lab + " 10 0", "Bad slot in add_atom_to_lab"},
      {in_lab + " 0", "Bad slot in add_atom_to_lab"},
      {"add_atom_to_lab l 1.5", "Bad lab_id in add_atom_to_lab"},
      {"add_atom_to_lab l 99999999999", "Bad lab_id in add_atom_to_lab"},
      {"add_atom_to_lab_loc l x 0", "Bad x,y in add_atom_to_lab_loc"},
      {"add_atom_to_lab_loc a 1 0", "Atom cannot go into a LAB in add_atom_to_lab_loc"},
      {"check_legal_lab 0x0", "Bad lab_id in check_legal_lab"},
      {"run_dup only_dup domain x", "Bad domain in run_dup"},
      {"run_bdup domain 1.5", "Bad domain in run_bdup"},
      {"run_zhd_test", "Bad kind in run_zhd_test (dup|resyn|roll)"},
      {"run_zhd_test Dup all", "Bad kind in run_zhd_test: Dup (dup|resyn|roll)"},
      // Sub-command and option words are the documented ones, and required
      // ones are there.
      {"marker gto", "Bad sub-command in marker: gto (get|goto|free)"},
      {"marker", "Bad sub-command in marker (get|goto|free)"},
      {"resyn_one l aera", "Bad option in resyn_one: aera (area)"},
      {"run_dup only-dup", "Bad option in run_dup: only-dup (domain|only_dup|only_move)"},
      {"run_dup domain", "Bad domain in run_dup"},
      {"run_bdup only_dup", "Bad option in run_bdup: only_dup (domain)"},
      {"run_bdup domain", "Bad domain in run_bdup"},
      {"run_rdup bogus", "Bad mode in run_rdup: bogus (only_dup|only_move)"},
      {"dup_one l sideways", "Bad mode in dup_one: sideways (only_dup|only_move)"},
      {"tim_dup l only-move", "Bad mode in tim_dup: only-move (only_dup|only_move)"},
      {"run_zhd_test dup x", "Bad option in run_zhd_test: x (all)"},
      {"reg_chain r 2 extra", "Extra words in reg_chain: extra"},
      {"report_timing -npaths  5", "Options not taken in report_timing: -npaths 5"},
  };
  expect_refused(cases, *f.design);
  vesk_unit_run_cmd("vpr_postlude");
}

// Every command takes the words it documents and no more: the words after
// them are refused, named, before the command runs.
TEST(VeskUnit, ExtraWordsAreRefused) {
  VESK_DIAG_FIXTURE f;
  vesk_unit_run_cmd("check_ble_placement");
  const std::string d = f.api->get_iterm_node(f.r->get_input_term_by_type(DB_DATA_IN))->get_string_name(0);
  const std::string lab = std::to_string(f.design->facade().get_lab_mgr()->lab_of_atom(f.l));
  const LINES documented = {"run_resyn",
                            "run_rdup only_dup",
                            "run_hfs_rdup",
                            "run_zhd_test dup all",
                            "dup_one l only_move",
                            "tim_dup l only_dup",
                            "undup l r",
                            "tim_undup l r",
                            "dup_undup l 2",
                            "run_retime",
                            "tim_connect " + d + " " + d,
                            "tim_disconnect " + d,
                            "resyn_one l area",
                            "roll_one l",
                            "reg_chain r 2",
                            "marker get",
                            "check_legal_lab " + lab,
                            "set_loc 0.5 0.5 l",
                            "assign_gid",
                            "anno_ff 5 " + d,
                            "create_lab_database 1",
                            "add_atom_to_lab l " + lab + " 0 0",
                            "add_atom_to_lab_loc l 1 0 0 0",
                            "load_clusters",
                            "load_fdi fdi.txt",
                            "dump_locs",
                            "load_locs locs.txt",
                            "set_lutmask 0x1 l",
                            "show_graph",
                            "dump_labs",
                            "pre_report",
                            "post_report",
                            "annotate_ic_delays l",
                            "check_ble_placement"};
  std::vector<REPLY_CASE> cases;
  for (const std::string& line : documented) {
    const std::string word = line.substr(0, line.find(' '));
    cases.push_back({line + " extra", "Extra words in " + word + ": extra"});
  }
  cases.push_back({"set_loc 0.5 0.5 l r  x", "Extra words in set_loc: r x"});
  expect_refused(cases, *f.design);
  vesk_unit_run_cmd("vpr_postlude");
}

// A script line counts once however often its script runs: as refused only
// when no run carried it out. The second run finds the copy merged by the
// first (a direct edit) and refuses the line that made it; it still counts
// as carried out.
TEST(VeskUnit, ScriptLinesCountOnceOverRuns) {
  VESK_DIAG_FIXTURE f;
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  const int lines = vesk_unit_lines(), refused = vesk_unit_refused_lines();
  {
    const std::string script = "unit.txt";
    VESK_UNIT unit(nullptr, &script);
    CDB_ATOM_ITERM* load = f.r->get_input_term_by_type(DB_DATA_IN);
    CDB_ATOM_OTERM* copy = VESK_AMU::Get()->dup_oterm(load->get_source(), {load});
    ASSERT_NE(copy, nullptr);
    const std::string name = copy->get_my_node()->get_instance_name()->get_short_hpath(0);
    std::ofstream(script) << "tim_undup " << name << " l\n\nbogus\nset_loc 0.5 0.5 l\n";
    std::vector<LINES> runs;
    for (int run = 0; run < 2; ++run) runs.push_back(printed([&] { unit.run(); }));
    EXPECT_EQ(runs[0].at(1), "CMD: ");
    EXPECT_EQ(runs[1].at(1), "Atom not found in undup");
    EXPECT_EQ(load->get_source(), f.l->get_single_oterm());
  }
  EXPECT_EQ(vesk_unit_lines(), lines + 3);
  EXPECT_EQ(vesk_unit_refused_lines(), refused + 1);
}

// A script that cannot be read to its end says where and why, and the line
// that could not be read counts as refused: the caller's status tells.
TEST(VeskUnit, UnreadableScriptLineIsRefused) {
  VESK_DIAG_FIXTURE f;
  const int lines = vesk_unit_lines(), refused = vesk_unit_refused_lines();
  {
    const std::string script = "/proc/self/mem";  // opens; reading its first page fails
    VESK_UNIT unit(nullptr, &script);
    const LINES said = printed([&] { unit.run(); });
    EXPECT_EQ(said.at(0), "Cannot read unit script: line 1: cannot read the file: Input/output error");
  }
  EXPECT_EQ(vesk_unit_lines(), lines + 1);
  EXPECT_EQ(vesk_unit_refused_lines(), refused + 1);
}

// pad -> x -> r -> r3 and pad -> x2 -> r2, x2 a copy of x (same mask, same
// input), clocked by clk; routed, with a timing netlist.
struct ROUTED_COPY : VESK_PROCESS_RESET {
  ROUTED_COPY() {
    CDB_ATOM_OTERM* clk = b.clock("clk", 2000);
    b.place_pad(clk->get_my_node(), 0, 0, 0);
    CDB_ATOM_NODE* pad = b.input("pad");
    b.place_pad(pad, 0, 1, 1);
    x = b.lut("x", {pad}, 0x6);
    x2 = b.lut("x2", {pad}, 0x6);
    b.place(x, 1, 1, 0);
    b.place(x2, 1, 1, 3);
    r = b.reg("r", x, clk);
    CDB_ATOM_NODE* r2 = b.reg("r2", x2, clk);
    CDB_ATOM_NODE* r3 = b.reg("r3", r, clk);
    b.place(r, 2, 1, 1);
    b.place(r2, 2, 1, 4);
    b.place(r3, 2, 1, 2);
    design = b.make_current();
    tdc_create_timing_netlist(*design);
    routed = route_design(*design).routed;
    cfg_set_value("msg_debug_level.VESK", "2");
  }
  ~ROUTED_COPY() {
    tdc_destroy_timing_netlist();
    host_test::reset_process();
  }

  DESIGN_BUILDER b{route_fixture_description()};
  CDB_ATOM_NODE *x = nullptr, *x2 = nullptr, *r = nullptr;
  HOST_DESIGN* design = nullptr;
  bool routed = false;
};

// On a routed design the global tester works as the post-route stage does:
// the passes whose tricks work before routing only, direct edits and bad
// numbers are refused, and nothing changes.
TEST(VeskUnit, BadLinesAfterRouting) {
  ROUTED_COPY f;
  ASSERT_TRUE(f.routed);
  vesk_unit_run_cmd("check_ble_placement");
  EXPECT_EQ(VESK_DESIGN::Get()->m_strategy, VESK_POST_ROUTE);
  ASSERT_NE(VESK_AMU::Get()->m_vcm, nullptr);
  const std::string d =
      VESK_DESIGN::Get()->m_tdb_api->get_iterm_node(f.r->get_input_term_by_type(DB_DATA_IN))->get_string_name(0);
  std::vector<REPLY_CASE> cases = {
      {"dup_undup x", "No direct edits after routing in dup_undup"},
      {"reg_chain r", "No direct edits after routing in reg_chain"},
      {"tim_disconnect " + d, "No direct edits after routing in tim_disconnect"},
      {"undup pad x", "Atom to drop is not a LUT or register in undup"},
      {"undup clk x", "Atom to drop is not a LUT or register in undup"},
      {"undup x pad", "Atoms differ in kind in undup"},
      {"set_loc nan 1 x", "Bad x,y in set_loc"},
      {"set_loc -1 -1 x", "Atom in a LAB keeps a position after routing in set_loc"},
      {"set_lutmask 0x1ffffffffffffffff x", "Bad mask in set_lutmask"},
      {"anno_ff -5 " + d, "Bad delay in anno_ff"},
      {"create_lab_database 5", "No LAB manager in create_lab_database"},
      {"add_atom_to_lab x 0", "No LAB manager in add_atom_to_lab"},
      {"assign_gid", "No LAB manager in assign_gid"},
      {"run_zhd_test", "Bad kind in run_zhd_test (dup|resyn|roll)"},
      {"marker free", "No marker held in marker free"},
  };
  for (const char* line : {"run_dup", "run_bdup domain 0", "run_resyn", "run_rdup only_dup", "run_hfs_rdup",
                           "dup_one x", "tim_dup x", "resyn_one x area", "roll_one x", "run_zhd_test dup",
                           "run_zhd_test resyn all", "run_zhd_test roll"}) {
    const std::string word = std::string(line).substr(0, std::string(line).find(' '));
    cases.push_back({line, word + " not available after routing"});
  }
  expect_refused(cases, *f.design);
  vesk_unit_run_cmd("vpr_postlude");
}

// After routing an undup of a copy is queued in the change manager: while it
// is pending nothing times or takes a checkpoint, the deleted copy is gone
// for the next line, "marker goto" drops it, and "vpr_postlude" drops what
// is left with its message. The report after undup is no part of the line:
// its refusal does not count.
TEST(VeskUnit, RoutedUndupIsPendingAndDropped) {
  ROUTED_COPY f;
  ASSERT_TRUE(f.routed);
  vesk_unit_run_cmd("check_ble_placement");
  const std::string before = design_state(*f.design);
  const auto expect_replies = [](const std::vector<REPLY_CASE>& lines) {
    for (const REPLY_CASE& c : lines) {
      const int refused = vesk_unit_refused_lines();
      const LINES said = printed([&] { vesk_unit_run_cmd(c.line.c_str()); });
      EXPECT_EQ(said.size() > 1 ? said[1] : "<none>", c.reply) << c.line;
      const bool carried = c.reply == "<none>" || c.line == "undup x2 x";
      EXPECT_EQ(vesk_unit_refused_lines(), refused + (carried ? 0 : 1)) << c.line;
    }
  };
  expect_replies({{"marker get", "<none>"},
                  {"undup x2 x", "Edits pending after routing: no timing in post_report"},
                  {"tim_undup x2 x", "Atom not found in undup"},
                  {"marker free", "Edits pending after routing: no checkpoint in marker free"},
                  {"marker goto", "<none>"},
                  {"marker free", "<none>"}});
  EXPECT_EQ(design_state(*f.design), before);
  expect_replies({{"tim_undup x2 x", "<none>"},
                  {"marker get", "Edits pending after routing: no checkpoint in marker get"},
                  {"pre_report", "Edits pending after routing: no timing in pre_report"},
                  {"report_timing", "Edits pending after routing: no timing in report_timing"}});
  EXPECT_EQ(printed([] { vesk_unit_run_cmd("vpr_postlude"); }),
            LINES{"Unit edits not implemented after routing: dropped at the end of the call"});
  EXPECT_EQ(design_state(*f.design), before);
}

// The tester borrows the call's contexts and leaves them to their owner (the
// fixture's pads have no place, which the placement check reports).
TEST(VeskUnit, GlobalTesterDestroysOnlyWhatItMade) {
  VESK_DIAG_FIXTURE f;
  EXPECT_EQ(printed([] { vesk_unit_run_cmd("vpr_postlude"); }), LINES{});
  EXPECT_FALSE(VESK_UNIT::s_is_enabled);
  EXPECT_EQ(printed([] { vesk_unit_run_cmd("check_ble_placement"); }),
            (LINES{"CMD: check_ble_placement", "Invalid BLE placement: at least one atom has not been placed"}));
  EXPECT_TRUE(VESK_UNIT::s_is_enabled);
  ASSERT_NE(VESK_AMU::Get(), nullptr);
  vesk_unit_run_cmd("vpr_postlude");
  EXPECT_FALSE(VESK_UNIT::s_is_enabled);
  EXPECT_NE(VESK_DESIGN::Get(), nullptr);  // the fixture's
  EXPECT_EQ(VESK_AMU::Get(), nullptr);     // the tester's
}

// Without a design the tester makes one for vesk_stgy, compared exactly.
TEST(VeskUnit, StrategyOfTheGlobalTester) {
  VESK_DIAG_FIXTURE f;
  vesk_delete_design();
  const std::vector<std::pair<const char*, int>> cases = {
      {"vesk_pre_apl", 16}, {"vesk_apl_ble", 1}, {"vesk_pre_apl ", 8}, {"", 8}, {"VESK_APL_BLE", 8}};
  for (const auto& [text, strategy] : cases) {
    cfg_set_value("vesk_stgy", text);
    vesk_unit_run_cmd("post_report");
    ASSERT_NE(VESK_DESIGN::Get(), nullptr);
    EXPECT_EQ(VESK_DESIGN::Get()->m_strategy, strategy) << text;
    vesk_unit_run_cmd("vpr_postlude");
    EXPECT_EQ(VESK_DESIGN::Get(), nullptr);
  }
  cfg_set_value("vesk_stgy", "");
}

// undup moves the copy's loads back to the original and deletes the copy:
// the netlist is the one before the copy was made.
TEST(VeskUnit, UndupMergesACopy) {
  VESK_DIAG_FIXTURE f;
  vesk_unit_run_cmd("check_ble_placement");
  const std::string before = host_test::with_sorted_loads(host_test::atom_netlist_digest(*f.design->netlist()));
  const int combs = vesk_count_combs_and_ffs().combs;
  CDB_ATOM_ITERM* load = f.r->get_input_term_by_type(DB_DATA_IN);
  CDB_ATOM_OTERM* out = load->get_source();
  CDB_ATOM_OTERM* copy = VESK_AMU::Get()->dup_oterm(out, {load});
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(load->get_source(), copy);
  EXPECT_EQ(vesk_count_combs_and_ffs().combs, combs + 1);
  const std::string name = copy->get_my_node()->get_instance_name()->get_short_hpath(0);
  const LINES said = printed([&] { vesk_unit_run_cmd(("tim_undup " + name + " l").c_str()); });
  EXPECT_EQ(said, LINES{"CMD: tim_undup " + name + " l"});
  EXPECT_EQ(load->get_source(), out);
  EXPECT_EQ(vesk_count_combs_and_ffs().combs, combs);
  EXPECT_EQ(host_test::with_sorted_loads(host_test::atom_netlist_digest(*f.design->netlist())), before);
  vesk_unit_run_cmd("vpr_postlude");
}

// While a marker is held a deleted copy stays in the netlist until the
// marker goes: no line finds it, and going back to the marker brings it back.
TEST(VeskUnit, CopyDeletedUnderAMarkerIsNotFound) {
  VESK_DIAG_FIXTURE f;
  vesk_unit_run_cmd("check_ble_placement");
  CDB_ATOM_ITERM* load = f.r->get_input_term_by_type(DB_DATA_IN);
  CDB_ATOM_OTERM* copy = VESK_AMU::Get()->dup_oterm(load->get_source(), {load});
  ASSERT_NE(copy, nullptr);
  const std::string name = copy->get_my_node()->get_instance_name()->get_short_hpath(0);
  const std::string before = host_test::with_sorted_loads(host_test::atom_netlist_digest(*f.design->netlist()));
  vesk_unit_run_cmd("marker get");
  vesk_unit_run_cmd(("tim_undup " + name + " l").c_str());
  EXPECT_EQ(load->get_source(), f.l->get_single_oterm());
  for (const REPLY_CASE& c : std::vector<REPLY_CASE>{{"tim_undup " + name + " l", "Atom not found in undup"},
                                                     {"set_loc 0 0 " + name, "Atom not found in set_loc"},
                                                     {"dup_undup " + name, "Atom not found in dup_undup"}})
    EXPECT_EQ(printed([&] { vesk_unit_run_cmd(c.line.c_str()); }).at(1), c.reply) << c.line;
  vesk_unit_run_cmd("marker goto");
  vesk_unit_run_cmd("marker free");
  EXPECT_EQ(load->get_source(), copy);
  EXPECT_EQ(host_test::with_sorted_loads(host_test::atom_netlist_digest(*f.design->netlist())), before);
  vesk_unit_run_cmd("vpr_postlude");
}

// Edits made directly stay when the script goes back to a marker.
TEST(VeskUnit, MarkerGotoKeepsALocationSetDirectly) {
  VESK_DIAG_FIXTURE f;
  for (const char* line : {"marker get", "set_loc 0.5 0.25 l", "marker goto", "marker free"}) vesk_unit_run_cmd(line);
  EXPECT_EQ(f.l->m_eplace_x, 0.5f);
  EXPECT_EQ(f.l->m_eplace_y, 0.25f);
  vesk_unit_run_cmd("vpr_postlude");
}

// q (LAB at (1, 0)) drives five LUTs in the LAB at (2, 0); n0 is in it
// without a slot or gid (as a copy a pass made), so its connections are
// estimated.
struct FIVE_LOADS : VESK_PROCESS_RESET {
  FIVE_LOADS() {
    CDB_ATOM_OTERM* clk = b.clock("clk", 2000);
    q = b.reg("q", b.input("a"), clk);
    b.place(q, 1, 0, 1);
    for (int i = 0; i < 5; ++i) {
      loads.push_back(b.lut("n" + std::to_string(i), {q}, 0x1));
      if (i == 0)
        b.place_unslotted(loads.back(), 2, 0);
      else
        b.place(loads.back(), 2, 0, 3 * i);
    }
    design = b.make_current();
    tdc_create_timing_netlist(*design, 2);
    vesk_create_design(VESK_POST_QUENCH, VESK_OPTIONS{});
    cfg_set_value("msg_debug_level.VESK", "2");
  }
  ~FIVE_LOADS() {
    vesk_delete_design();
    tdc_destroy_timing_netlist();
    host_test::reset_process();
  }

  DESIGN_BUILDER b;
  CDB_ATOM_NODE* q = nullptr;
  std::vector<CDB_ATOM_NODE*> loads;
  HOST_DESIGN* design = nullptr;
};

// Three registers in series: the first made drives the five loads, the
// last made is driven by q.
TEST(VeskUnit, RegChainOfThree) {
  FIVE_LOADS f;
  const int atoms = f.design->netlist()->size(CDB_TRAVERSE::FLATTEN);
  vesk_unit_run_cmd("reg_chain q 3");
  EXPECT_EQ(f.design->netlist()->size(CDB_TRAVERSE::FLATTEN), atoms + 3);
  std::vector<CDB_ATOM_NODE*> chain;  // from q toward the loads
  for (const CDB_ATOM_OTERM* out = f.q->get_single_oterm(); chain.size() < 4;) {
    const std::vector<CDB_ATOM_ITERM*> fanout(out->fanout(CDB_TRAVERSE::LOCAL).begin(),
                                              out->fanout(CDB_TRAVERSE::LOCAL).end());
    if (fanout.size() != 1 || !fanout[0]->get_my_node()->is_ff()) break;
    EXPECT_EQ(fanout[0]->get_port_type(), DB_DATA_IN);
    chain.push_back(fanout[0]->get_my_node());
    out = chain.back()->get_single_oterm();
  }
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_GT(chain[0]->get_id(), chain[1]->get_id());  // the last made is nearest q
  EXPECT_GT(chain[1]->get_id(), chain[2]->get_id());
  for (const CDB_ATOM_NODE* load : f.loads)
    EXPECT_EQ(load->get_input_term_by_type(DB_DATAA)->get_source(), chain[2]->get_single_oterm());
  vesk_unit_run_cmd("vpr_postlude");
}

// A delay loaded for two LABs' coordinates is what annotate_ic_delays puts
// on a connection between them.
TEST(VeskUnit, LoadFdiThenAnnotate) {
  FIVE_LOADS f;
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  std::ofstream("fdi.txt") << "1 0 2 0 777\n";
  vesk_unit_run_cmd("load_fdi fdi.txt");
  VESK_TDB_API* api = VESK_DESIGN::Get()->m_tdb_api.get();
  if (!api->m_anno || !api->m_anno->has_estimator()) GTEST_SKIP() << "no estimator";
  const TDB_NODE* node = api->get_iterm_node(f.loads[0]->get_input_term_by_type(DB_DATAA));
  const TDB_EDGE* edge = *node->fanin_edges().begin();
  EXPECT_NE(edge->get_4_delays().max_rise, 777);
  vesk_unit_run_cmd("annotate_ic_delays n0");
  const TDB_4_DELAYS d = edge->get_4_delays();
  EXPECT_EQ(std::vector<int>({d.max_rise, d.min_rise, d.max_fall, d.min_fall}), std::vector<int>(4, 777));
  vesk_unit_run_cmd("vpr_postlude");
}

// Connections are named by timing nodes.
TEST(VeskUnit, ConnectAndDisconnectByNodeNames) {
  VESK_DIAG_FIXTURE f;
  CDB_ATOM_ITERM* load = f.r->get_input_term_by_type(DB_DATA_IN);
  CDB_ATOM_OTERM* out = load->get_source();
  const std::string sink = f.api->get_iterm_node(load)->get_string_name(0);
  std::string source;
  for (int id = 0; id < f.tdb->get_node_count(); ++id)
    if (TDB_NODE* node = f.tdb->get_node(id); node && node->get_oterm() == out) source = node->get_string_name(0);
  ASSERT_FALSE(source.empty());
  vesk_unit_run_cmd(("tim_disconnect " + sink).c_str());
  EXPECT_EQ(load->get_source(), nullptr);
  EXPECT_EQ(printed([&] { vesk_unit_run_cmd(("tim_connect " + source + " nosuch").c_str()); }),
            (LINES{"CMD: tim_connect " + source + " nosuch", "Dst iterm not found in connect"}));
  EXPECT_EQ(printed([&] { vesk_unit_run_cmd(("tim_connect " + sink + " " + sink).c_str()); }),
            (LINES{"CMD: tim_connect " + sink + " " + sink, "Src oterm not found in connect"}));
  vesk_unit_run_cmd(("tim_connect " + source + " " + sink).c_str());
  EXPECT_EQ(load->get_source(), out);
  vesk_unit_run_cmd("vpr_postlude");
}

// LAB locations are truncated toward zero to match the x and y given.
TEST(VeskUnit, AddAtomToLabAtLocation) {
  VESK_DIAG_FIXTURE f;
  FMAIN_LAB_MANAGER* labs = f.design->facade().get_lab_mgr();
  const int lab = labs->add_lab(5, 5);
  labs->set_lab_location(lab, 3.9f, 4.2f, 0);
  EXPECT_EQ(printed([] { vesk_unit_run_cmd("add_atom_to_lab_loc l 3 4"); }), LINES{"CMD: add_atom_to_lab_loc l 3 4"});
  EXPECT_EQ(labs->lab_of_atom(f.l), lab);
  EXPECT_EQ(printed([] { vesk_unit_run_cmd("add_atom_to_lab_loc r 4 4"); }),
            (LINES{"CMD: add_atom_to_lab_loc r 4 4", "Lab not found at x,y in add_atom_to_lab_loc"}));
  vesk_unit_run_cmd("vpr_postlude");
}

// load_fdi fills the cache: the first delay of a key stays, (0, 0, 0, 0) is
// the default connection delay, an estimate between cached coordinates
// takes the cached delay, and a delay out of range is reported and skipped.
TEST(VeskUnit, LoadFdiFillsTheDelayCache) {
  VESK_DIAG_FIXTURE f;
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  std::ofstream("fdi.txt") << "0 0 0 0 77\n0 0 0 0 99\n1 0 1 0 55\n2 0 2 0 -5\n3 0 3 0 1000001\n";
  EXPECT_EQ(printed([] { vesk_unit_run_cmd("load_fdi fdi.txt"); }),
            (LINES{"CMD: load_fdi fdi.txt", "Bad delay in load_fdi: line 4: 2 0 2 0 -5",
                   "Bad delay in load_fdi: line 5: 3 0 3 0 1000001"}));
  VESK_ANNO* anno = f.api->m_anno.get();
  ASSERT_NE(anno, nullptr);
  EXPECT_EQ(anno->cached_delay({2, 0, 2, 0}), nullptr);
  EXPECT_EQ(anno->cached_delay({3, 0, 3, 0}), nullptr);
  ASSERT_NE(anno->cached_delay({0, 0, 0, 0}), nullptr);
  EXPECT_EQ(*anno->cached_delay({0, 0, 0, 0}), 77);
  EXPECT_EQ(f.api->get_connection_delay_ps(), 77);
  EXPECT_EQ(anno->cached_delay({1, 0, 0, 1}), nullptr);
  if (anno->has_estimator()) {
    VESK_DELAY_HINT hint;
    hint.x1 = hint.x2 = 1;
    hint.y1 = hint.y2 = 0;
    hint.iterm = f.r->get_input_term_by_type(DB_DATA_IN);
    VESK_EDGE_DELAY d;
    EXPECT_EQ(anno->estimate_connection_delay(hint, d), 55);
    EXPECT_EQ(d.max_rise, 55);
    EXPECT_EQ(d.min_fall, 55);
  }
  vesk_unit_run_cmd("vpr_postlude");
}

// The location and delay files are read word by word with the numbers of
// the lines, a line at a time: every message names the line of its word, a
// word that is not a number ends the reading, and so does a file that ends
// inside a record or a line that cannot be read.
TEST(VeskUnit, FileReadersNameTheLine) {
  VESK_DIAG_FIXTURE f;
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  const struct {
    std::string command, text;
    LINES replies;
  } cases[] = {
      {"load_locs", "0.5 0.5 l\n1 x r\n0.25 0.25 l\n", {"Bad x,y in load_locs: line 2: x", "Set 1 locations"}},
      {"load_locs", "0.5 0.5 nosuch\n0.25 y l\n",
       {"Atom not found in load_locs: line 1: nosuch", "Bad x,y in load_locs: line 2: y", "Set 0 locations"}},
      {"load_locs", "0.5\n0.5", {"Incomplete record in load_locs: line 1: 0.5 0.5", "Set 0 locations"}},
      {"load_locs", "0.25\r\n0.25\r\nnosuch\r\n", {"Atom not found in load_locs: line 3: nosuch", "Set 0 locations"}},
      {"load_locs", "DUMPLOC: 0.5 0.5 l\n", {"Bad x,y in load_locs: line 1: DUMPLOC:", "Set 0 locations"}},
      {"load_fdi", "1 0 1 0 5\n2 0 2 0 99999999999\n3 0 3 0 6\n", {"Bad number in load_fdi: line 2: 99999999999"}},
      {"load_fdi", "1 0 1 0 5\n2 0\n2 0\n", {"Incomplete record in load_fdi: line 2: 2 0 2 0"}},
  };
  for (const auto& c : cases) {
    std::ofstream("file.txt") << c.text;
    const int refused = vesk_unit_refused_lines();
    LINES said = printed([&] { vesk_unit_run_cmd((c.command + " file.txt").c_str()); });
    said.erase(said.begin());
    EXPECT_EQ(said, c.replies) << c.text;
    EXPECT_EQ(vesk_unit_refused_lines(), refused + 1) << c.text;
  }
  // A file that cannot be opened or read says why; a line without an end
  // (/dev/zero) is refused at its bound, not read to the end.
  const struct {
    std::string line;
    LINES replies;
  } unreadable[] = {
      {"load_locs nosuch.txt",
       {"Cannot open file in load_locs: nosuch.txt: cannot open the file: No such file or directory"}},
      {"load_fdi .", {"Cannot open file in load_fdi: .: is a directory, not a file"}},
      {"load_locs /dev/zero",
       {"Cannot read file in load_locs: line 1: the line is longer than the 1048576 bytes a line may hold",
        "Set 0 locations"}},
      {"load_fdi /dev/zero",
       {"Cannot read file in load_fdi: line 1: the line is longer than the 1048576 bytes a line may hold"}},
  };
  for (const auto& c : unreadable) {
    const int refused = vesk_unit_refused_lines();
    LINES said = printed([&] { vesk_unit_run_cmd(c.line.c_str()); });
    said.erase(said.begin());
    EXPECT_EQ(said, c.replies) << c.line;
    EXPECT_EQ(vesk_unit_refused_lines(), refused + 1) << c.line;
  }
  // What was read before the bad word stays.
  EXPECT_EQ(f.l->m_eplace_x, 0.5f);
  ASSERT_NE(f.api->m_anno, nullptr);
  EXPECT_NE(f.api->m_anno->cached_delay({1, 0, 1, 0}), nullptr);
  EXPECT_EQ(f.api->m_anno->cached_delay({3, 0, 3, 0}), nullptr);
  vesk_unit_run_cmd("vpr_postlude");
}

}  // namespace
