// vesk_fit --unit and --unit-cmd: scripts and single lines run by the
// module's unit tester. Each line prints "CMD: <line>" and then what its
// command prints; a bad line says what is wrong and changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vesk_fit_dumps.h"
#include "vesk_fit_runs.h"
#include "vesk_run_program.h"
#include "vesk_test_support.h"

namespace {

namespace fs = std::filesystem;

void write_file(const std::string& name, const std::string& text) {
  std::ofstream out(name, std::ios::binary);
  out << text;
}

std::vector<std::string> lines_of(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The line printed right after "CMD: <command>"; "<none>" when the command
// printed nothing before the next one.
std::string reply_to(const std::vector<std::string>& lines, const std::string& command, int nth = 0) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != "CMD: " + command || nth-- > 0) continue;
    if (i + 1 >= lines.size() || lines[i + 1].rfind("CMD: ", 0) == 0 || lines[i + 1] == "Done running Unit Tester")
      return "<none>";
    return lines[i + 1];
  }
  return "<command not run>";
}

PROGRAM_RESULT run_unit(const std::string& script, std::vector<std::string> extra = {}) {
  write_file("unit.txt", script);
  std::vector<std::string> argv = {VESK_FIT_PATH, example("pipeline"), "--unit", "unit.txt"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return run_program(argv);
}

struct REPLY_CASE {
  std::string line;
  std::string reply;
};

}  // namespace

// Command words match exactly; every missing or unmatched argument is named.
TEST(VeskFitUnit, MessagesOfBadLines) {
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  const std::vector<REPLY_CASE> cases = {
      {"", "<none>"},
      {"PRE_REPORT", "Unrecognized command: PRE_REPORT"},
      {"pre_report1", "Unrecognized command: pre_report1"},
      {"vpr_postlude", "Unrecognized command: vpr_postlude"},
      {"dup_one nosuch", "Atom not found in dup_one"},
      {"tim_dup 17", "Atom not found in dup_one"},
      {"undup", "Atom not found in undup"},
      {"tim_undup _15_ nosuch", "Atom not found in undup"},
      {"dup_undup", "Atom not found in dup_undup"},
      {"reg_chain nosuch", "Atom not found in reg_chain"},
      {"resyn_one", "Atom not found in resyn_one"},
      {"roll_one nosuch", "Atom not found in roll_one"},
      {"tim_connect", "Src oterm not found in connect"},
      {"tim_disconnect nosuch", "Iterm not found in disconnect"},
      {"check_legal_lab", "Bad lab_id in check_legal_lab"},
      {"check_legal_lab 9999", "Bad lab_id in check_legal_lab"},
      {"set_loc 1", "Bad x,y in set_loc"},
      {"set_loc 1 2 nosuch", "Atom not found in set_loc"},
      {"anno_ff", "Bad delay in anno_ff"},
      {"anno_ff 5 nosuch", "Node not found in anno_ff"},
      {"create_lab_database", "Bad size in create_lab_database"},
      {"create_lab_database 0", "Bad size in create_lab_database"},
      {"add_atom_to_lab nosuch 1", "Atom not found in add_atom_to_lab"},
      {"add_atom_to_lab _15_", "Bad lab_id in add_atom_to_lab"},
      {"add_atom_to_lab _15_ -1", "Bad lab_id in add_atom_to_lab"},
      {"add_atom_to_lab_loc nosuch", "Atom not found in add_atom_to_lab_loc"},
      {"add_atom_to_lab_loc _15_ 3", "Bad x,y in add_atom_to_lab_loc"},
      {"add_atom_to_lab_loc _15_ 99 99", "Lab not found at x,y in add_atom_to_lab_loc"},
      {"load_fdi", "Bad filename in load_fdi"},
      {"load_fdi no_such_file",
       "Cannot open file in load_fdi: no_such_file: cannot open the file: No such file or directory"},
      {"load_locs", "Bad filename in load_locs"},
      {"load_locs no_such_file",
       "Cannot open file in load_locs: no_such_file: cannot open the file: No such file or directory"},
      {"set_lutmask", "Bad mask in set_lutmask"},
      {"set_lutmask 0x1 nosuch", "Atom not found in set_lutmask"},
      {"annotate_ic_delays nosuch", "Atom not found in annotate_ic_delays"},
      {"undup s1[0] s1[0]", "DUP and KEEP name one atom in undup: s1[0]"},
      {"marker goto", "No marker held in marker goto"},
      {"marker free", "No marker held in marker free"},
      {"marker get", "<none>"},
      {"marker get", "Marker already held in marker get"},
      {"check_ble_placement", "Valid BLE placement"},
      // Tabs separate words as blanks do; the analyser gets the words.
      {"set_loc\t1", "Bad x,y in set_loc"},
      {"\tcheck_ble_placement\t", "Valid BLE placement"},
      {" \treport_timing", "tcl> report_timing"},
  };
  std::string script;
  for (const REPLY_CASE& c : cases) script += c.line + "\n";
  const PROGRAM_RESULT r = run_unit(script, {"--stage", "8"});
  // The lines after a refused one run; the status tells that one was refused.
  ASSERT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("vesk_fit: the unit tester refused 39 of 43 lines"), std::string::npos) << r.output;
  const std::vector<std::string> lines = lines_of(r.output);
  for (const REPLY_CASE& c : cases) {
    const int nth = c.line == "marker get" && c.reply != "<none>" ? 1 : 0;
    EXPECT_EQ(reply_to(lines, c.line, nth), c.reply) << c.line;
  }
  // The held marker is freed with the tester, and nothing was changed.
  EXPECT_NE(r.output.find("atoms: 290 -> 290 (0 created, 0 deleted, 0 moved)"), std::string::npos) << r.output;
}

// Whole lines of any length run as one command, and CRLF line ends are line ends.
TEST(VeskFitUnit, LongLinesAndCrlf) {
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  const std::string word(1500, 'x');
  const PROGRAM_RESULT r = run_unit("check_ble_placement\r\n" + word + "\r\nset_loc 1\r\nundup");
  ASSERT_EQ(r.status, 1) << r.output;
  const std::vector<std::string> lines = lines_of(r.output);
  EXPECT_EQ(reply_to(lines, "check_ble_placement"), "Valid BLE placement");
  EXPECT_EQ(reply_to(lines, word), "Unrecognized command: " + word);
  EXPECT_EQ(reply_to(lines, "set_loc 1"), "Bad x,y in set_loc");
  // The last line has no line end and still runs.
  EXPECT_EQ(reply_to(lines, "undup"), "Atom not found in undup");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "CMD: " + word.substr(0, 1023)), 0);
}

// The timed edits count together; masks, locations and delays are set and read back.
TEST(VeskFitUnit, EditingCommands) {
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  write_file("locs.txt", "3.5 4.25 _15_\n1 1 nosuch\n2 2 s1[0]\n2.5 2.5 s1[0]\n");
  write_file("dumped.txt", "DUMPLOC: 3.00 4.00 _15_\n");
  const PROGRAM_RESULT r = run_unit(
      "dup_undup _15_ 0\ndup_undup _15_ -1\ndup_undup _15_ 3\nreg_chain s1[0] 3\nset_lutmask 0xFFFF _15_\n"
      "load_locs locs.txt\nload_locs dumped.txt\ndump_locs\n",
      {"--stage", "8"});
  ASSERT_EQ(r.status, 1) << r.output;  // the unknown name and the prefix
  const std::vector<std::string> lines = lines_of(r.output);
  EXPECT_EQ(reply_to(lines, "dup_undup _15_ 0"), "DUP_UNDUP TIME 1: 0.00  Atoms: 290 -> 290");
  EXPECT_EQ(reply_to(lines, "dup_undup _15_ -1"), "DUP_UNDUP TIME 2: 0.00  Atoms: 290 -> 290");
  EXPECT_TRUE(std::regex_match(reply_to(lines, "dup_undup _15_ 3"),
                               std::regex(R"(DUP_UNDUP TIME 3: [0-9.]+  Atoms: 290 -> 293)")));
  EXPECT_TRUE(std::regex_match(reply_to(lines, "reg_chain s1[0] 3"),
                               std::regex(R"(REG_CHAIN TIME 4: [0-9.]+  Atoms: 293 -> 296)")));
  EXPECT_EQ(reply_to(lines, "set_lutmask 0xFFFF _15_"), "NEW LUTMASK: 000000000000FFFF");
  EXPECT_EQ(reply_to(lines, "load_locs locs.txt"), "Atom not found in load_locs: line 2: nosuch");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Set 3 locations"), lines.end());
  EXPECT_EQ(reply_to(lines, "load_locs dumped.txt"), "Bad x,y in load_locs: line 1: DUMPLOC:");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Set 0 locations"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "DUMPLOC: 3.50 4.25 _15_"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "DUMPLOC: 2.50 2.50 s1[0]"), lines.end());
}

// run_retime runs from a script: its owner flow holds no second tester.
TEST(VeskFitUnit, RetimeFromScript) {
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  const PROGRAM_RESULT r = run_unit("run_retime\n", {"--set", "report_fmax_per_phase=on"});
  ASSERT_EQ(r.status, 0) << r.output;
  const std::vector<std::string> lines = lines_of(r.output);
  for (const char* line : {"Before retime", "After retime", "Endpoint Depth Histogram", "Vesk-Post"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  EXPECT_TRUE(std::regex_search(r.output, std::regex(R"(COMBS: 177    FFS: 72 )")));
  EXPECT_TRUE(std::regex_search(r.output, std::regex(R"(DEPTH: \d+ +CNT: \d+)")));
  EXPECT_NE(r.output.find("stage 8: done"), std::string::npos);
}

// The pass commands run their passes; a pass keeps only what improves. The
// tester's timing lines are on without being asked for.
TEST(VeskFitUnit, PassCommandsKeepWns) {
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  const PROGRAM_RESULT r =
      run_unit("run_dup only_move only_dup domain 2 domain 5\nrun_dup domain -3\nrun_bdup\nrun_resyn\nrun_rdup\n"
               "run_hfs_rdup\ndup_one _15_\nresyn_one _15_ area\nroll_one _15_\nrun_zhd_test dup\n"
               "run_zhd_test resyn all\nrun_zhd_test roll\nrun_zhd_test nosuch\n");
  ASSERT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("the unit tester refused 1 of 13 lines\n"), std::string::npos) << r.output;
  for (const char* title : {"Before VESK_APPLY::apply_crit_paths", "After VESK_APPLY::apply_crit_paths",
                            "Before VESK_APPLY::unit_apply", "Post unit operation", "Before early rdup",
                            "After early rdup", "Vesk-Post"})
    EXPECT_NE(r.output.find(title), std::string::npos) << title;
  const std::vector<std::string> lines = lines_of(r.output);
  EXPECT_EQ(reply_to(lines, "run_zhd_test nosuch"), "Bad kind in run_zhd_test: nosuch (dup|resyn|roll)");
  for (const char* line : {"run_bdup", "run_rdup", "run_zhd_test resyn all", "run_zhd_test roll"})
    EXPECT_EQ(reply_to(lines, line).find("Bad"), std::string::npos) << line;
  // One stage, one clock.
  const std::vector<std::pair<int, int>> wns = clock_wns(r.output);
  ASSERT_EQ(wns.size(), 1u) << r.output;
  EXPECT_GE(wns[0].second, wns[0].first);
}

// The timing lines stay off when the user says so.
TEST(VeskFitUnit, FmaxLinesStayOffWhenAsked) {
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  const PROGRAM_RESULT r = run_unit("pre_report\n", {"--set", "report_fmax_per_phase=off"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("Pre unit operation"), std::string::npos) << r.output;
}

// After routing the edits are queued and dropped at the end of the call (a
// script) or when the global tester goes (single lines); passes that work
// before routing only, direct edits and lines the change manager cannot
// take are refused. The design written is the routed design as it was. On
// family 28 stage 32 runs its flow twice: the second run finds the copy the
// first one dropped, and no marker held.
TEST(VeskFitUnit, RoutedEditsAreDropped) {
  for (const char* family : {"48", "28"}) {
    SCOPED_TEMP_WORKING_DIRECTORY cwd;
    // Routed with copies made at stage 8: _51_~DUP is one of _51_.
    const PROGRAM_RESULT routed =
        run_program({VESK_FIT_PATH, example("pipeline"), "--family", family, "--stage", "8", "--set",
                     "vesk_post_quench_tricks=dup", "--route", "-o", "routed.json"});
    ASSERT_EQ(routed.status, 0) << routed.output;
    const PROGRAM_RESULT base = run_program({VESK_FIT_PATH, "routed.json", "-o", "base.json"});
    ASSERT_EQ(base.status, 0) << base.output;
    ASSERT_TRUE(file_contents("routed.json") == file_contents("base.json"));
    const std::string script =
        "pre_report\npost_report\nshow_graph\nreport_timing report_tns\ndump_labs\ncheck_ble_placement\n"
        "marker get\nrun_bdup domain 0\nmarker free\nundup _51_~DUP _51_\nreport_timing\nmarker get\n"
        "undup _51_~DUP _51_\nundup clk _51_\nreg_chain s1[2]\ndup_undup clk\nannotate_ic_delays s1[1]\n"
        "run_resyn\nresyn_one _51_\nmarker get\n";
    write_file("unit.txt", script);
    const PROGRAM_RESULT r = run_program({VESK_FIT_PATH, "routed.json", "--unit", "unit.txt", "-o", "unit.json"});
    std::vector<std::string> argv = {VESK_FIT_PATH, "routed.json", "-o", "cmd.json"};
    for (const std::string& line : lines_of(script)) argv.insert(argv.end(), {"--unit-cmd", line});
    const PROGRAM_RESULT cmd = run_program(argv);
    for (const PROGRAM_RESULT* each : {&r, &cmd}) {
      ASSERT_EQ(each->status, 1) << family << each->output;
      const std::vector<std::string> lines = lines_of(each->output);
      EXPECT_EQ(reply_to(lines, "run_bdup domain 0"), "run_bdup not available after routing");
      EXPECT_EQ(reply_to(lines, "undup _51_~DUP _51_"), "Edits pending after routing: no timing in post_report");
      EXPECT_EQ(reply_to(lines, "report_timing"), "Edits pending after routing: no timing in report_timing");
      EXPECT_EQ(reply_to(lines, "marker get", 1), "Edits pending after routing: no checkpoint in marker get");
      EXPECT_EQ(reply_to(lines, "undup _51_~DUP _51_", 1), "Atom not found in undup");
      EXPECT_EQ(reply_to(lines, "undup clk _51_"), "Atom to drop is not a LUT or register in undup");
      EXPECT_EQ(reply_to(lines, "reg_chain s1[2]"), "No direct edits after routing in reg_chain");
      EXPECT_EQ(reply_to(lines, "dup_undup clk"), "No direct edits after routing in dup_undup");
      EXPECT_EQ(reply_to(lines, "annotate_ic_delays s1[1]"), "No annotator: nothing to annotate in annotate_ic_delays");
      EXPECT_EQ(reply_to(lines, "run_resyn"), "run_resyn not available after routing");
      EXPECT_EQ(reply_to(lines, "resyn_one _51_"), "resyn_one not available after routing");
      EXPECT_EQ(reply_to(lines, "check_ble_placement"), "Valid BLE placement");
      EXPECT_NE(each->output.find("Unit edits not implemented after routing: dropped at the end of the call"),
                std::string::npos);
      EXPECT_EQ(each->output.find("Internal Error"), std::string::npos) << each->output;
    }
    EXPECT_NE(r.output.find("stage 32: done"), std::string::npos);
    EXPECT_TRUE(file_contents("base.json") == file_contents("unit.json")) << family;
    EXPECT_TRUE(file_contents("base.json") == file_contents("cmd.json")) << family;
    if (std::string(family) != "28") continue;
    // The first run ends holding a marker and a pending merge; the second
    // takes a marker again and queues the same merge. No line is refused.
    write_file("unit.txt", "marker get\nundup _51_~DUP _51_\n");
    const PROGRAM_RESULT again = run_program({VESK_FIT_PATH, "routed.json", "--unit", "unit.txt", "-o", "again.json"});
    ASSERT_EQ(again.status, 0) << again.output;
    const std::vector<std::string> lines = lines_of(again.output);
    ASSERT_NE(again.output.find("vesk_post_route_iteration[1]"), std::string::npos) << again.output;
    for (int run = 0; run < 2; ++run) {
      EXPECT_EQ(reply_to(lines, "marker get", run), "<none>") << run;
      EXPECT_EQ(reply_to(lines, "undup _51_~DUP _51_", run), "Edits pending after routing: no timing in post_report");
    }
    EXPECT_TRUE(file_contents("base.json") == file_contents("again.json"));

    // Each script line counts once over the five post-route stages and the
    // re-run of stage 32.
    write_file("unit.txt", "bogus\nmarker gto\nreg_chain s1[2] 1 x\npost_report\n");
    const PROGRAM_RESULT stages =
        run_program({VESK_FIT_PATH, "routed.json", "--unit", "unit.txt", "--stage", "128", "--stage", "32", "--stage",
                     "64", "--stage", "256", "--stage", "512", "--unit-cmd", "marker"});
    EXPECT_EQ(stages.status, 1) << stages.output;
    EXPECT_NE(stages.output.find("vesk_fit: the unit tester refused 4 of 5 lines\n"), std::string::npos)
        << stages.output;
    // Without the change manager the merge is made at once and written; the
    // re-run of stage 32 no longer finds the copy, and the line still counts
    // as carried out.
    write_file("unit.txt", "undup _51_~DUP _51_\n");
    const PROGRAM_RESULT direct = run_program(
        {VESK_FIT_PATH, "routed.json", "--unit", "unit.txt", "--set", "vesk_use_vcm=off", "-o", "direct.json"});
    EXPECT_EQ(direct.status, 0) << direct.output;
    EXPECT_EQ(reply_to(lines_of(direct.output), "undup _51_~DUP _51_", 1), "Atom not found in undup");
    EXPECT_EQ(file_contents("direct.json").find("_51_~DUP"), std::string::npos);
  }
}

// Lines that would destroy or mistype are refused, a LAB clean-up keeps the
// placement database in step, and the design written loads again.
TEST(VeskFitUnit, PlacedDesignKeepsWhatIsRefused) {
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  const std::vector<REPLY_CASE> refused = {
      {"undup clk _15_", "Atom to drop is not a LUT or register in undup"},
      {"undup _47_ _120_[2]", "Atoms differ in function in undup"},
      {"set_loc 1e9 1e9 _15_", "Bad x,y in set_loc"},
      // Kept in single precision: (9, 6), outside the 9 x 6 grid.
      {"set_loc 8.99999999 5.99999999 _15_", "Bad x,y in set_loc"},
      {"set_lutmask ffff _15_", "Bad mask in set_lutmask"},
      {"reg_chain s1[0] 2147483647", "Bad count in reg_chain"},
      {"dup_undup _15_ 99999999999", "Bad count in dup_undup"},
      {"create_lab_database 2147483647", "Bad size in create_lab_database: the device holds 30 LABs"},
      {"add_atom_to_lab s1[0] 5 0 0", "Wrong fragment kind in add_atom_to_lab"},
      {"add_atom_to_lab clk 3", "Atom cannot go into a LAB in add_atom_to_lab"},
      {"run_dup domain -x", "Bad domain in run_dup"},
  };
  std::string script;
  for (const REPLY_CASE& c : refused) script += c.line + "\n";
  // A position outside the grid is skipped; a word that is no finite number ends the reading.
  write_file("locs.txt", "1 1e9 s1[0]\ninf 1 _15_\n2 2 _15_\n");
  const PROGRAM_RESULT base = run_unit("check_ble_placement\n", {"--stage", "8", "-o", "base.json"});
  ASSERT_EQ(base.status, 0) << base.output;
  PROGRAM_RESULT r = run_unit(script + "load_locs locs.txt\n", {"--stage", "8", "-o", "refused.json"});
  ASSERT_EQ(r.status, 1) << r.output;
  const std::vector<std::string> lines = lines_of(r.output);
  for (const REPLY_CASE& c : refused) EXPECT_EQ(reply_to(lines, c.line), c.reply) << c.line;
  EXPECT_EQ(reply_to(lines, "load_locs locs.txt"), "Bad x,y in load_locs: line 1: 1 1e9 s1[0]");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Bad x,y in load_locs: line 2: inf"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Set 0 locations"), lines.end());
  EXPECT_TRUE(file_contents("base.json") == file_contents("refused.json"));

  // The LAB clean-up sets gids through the placement database, so that the
  // commit after the stage finds them.
  r = run_unit("run_resyn\nassign_gid\ndup_one _15_\n", {"--stage", "8", "-o", "gids.json"});
  ASSERT_EQ(r.status, 0) << r.output;
  r = run_program({VESK_FIT_PATH, "gids.json", "-o", "again.json"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(file_contents("gids.json") == file_contents("again.json"));
}

// After routing no host step places an atom again, and a design file puts
// an atom of a LAB at its LAB's site: such an atom keeps a position, from
// set_loc and from load_locs, while an atom in no LAB may lose its own. The
// design written is the one held: it reads back and writes the same bytes.
TEST(VeskFitUnit, AnAtomOfALabKeepsAPositionAfterRouting) {
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  write_file("locs.txt", "-1 -1 q2\n-1 -1 b\n");
  PROGRAM_RESULT r = run_program({VESK_FIT_PATH, std::string(VESK_SOURCE_DIR) + "/examples/small.json", "--stage", "8",
                                  "--route", "--unit-cmd", "set_loc -1 -1 mix", "--unit-cmd", "set_loc -1 -1 a",
                                  "--unit-cmd", "load_locs locs.txt", "-o", "r1.json"});
  ASSERT_EQ(r.status, 1) << r.output;
  const std::vector<std::string> lines = lines_of(r.output);
  EXPECT_EQ(reply_to(lines, "set_loc -1 -1 mix"), "Atom in a LAB keeps a position after routing in set_loc");
  EXPECT_EQ(reply_to(lines, "set_loc -1 -1 a"), "<none>");
  EXPECT_EQ(reply_to(lines, "load_locs locs.txt"),
            "Atom in a LAB keeps a position after routing in load_locs: line 1: -1 -1 q2");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Set 1 locations"), lines.end()) << r.output;
  r = run_program({VESK_FIT_PATH, "r1.json", "-o", "r2.json"});
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string written = file_contents("r1.json");
  EXPECT_TRUE(written == file_contents("r2.json"));
  const nlohmann::json design = nlohmann::json::parse(written);
  std::map<std::string, nlohmann::json> eplace;
  for (const nlohmann::json& atom : design["atoms"])
    eplace[atom["name"].get<std::string>()] = atom.value("eplace", nlohmann::json());
  EXPECT_EQ(eplace["mix"], nlohmann::json({2.0, 1.0}));
  EXPECT_EQ(eplace["q2"], nlohmann::json({2.0, 1.0}));
  EXPECT_TRUE(eplace["a"].is_null());
  EXPECT_TRUE(eplace["b"].is_null());
}

// Single lines run after the last stage: the host's steps follow them as
// after a stage, so that LAB slots and locations agree in the file.
TEST(VeskFitUnit, HostStepsAfterSingleLines) {
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  PROGRAM_RESULT r = run_program({VESK_FIT_PATH, example("pipeline"), "--unit-cmd", "add_atom_to_lab_loc s1[0] 2 1",
                                  "--unit-cmd", "dup_undup _15_ 2", "-o", "out.json"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("host steps after the unit lines:\n  host step clustering: 3 placed"), std::string::npos)
      << r.output;
  r = run_program({VESK_FIT_PATH, "out.json", "-o", "again.json"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(file_contents("out.json") == file_contents("again.json"));
}

// The host steps cannot place 10000 copies (in about a second), whether the
// lines run after the last stage or as a stage's script: the step is named
// where it ran, and nothing is written.
TEST(VeskFitUnit, CopiesThatDoNotFitWriteNothing) {
  struct CASE {
    std::vector<std::string> lines_args;
    const char* point;
  };
  const std::vector<CASE> cases = {
      {{"--unit-cmd", "dup_undup _15_ 10000"}, "after the unit lines"},
      {{"--unit", "copies.txt"}, "after stage 8"},
  };
  for (const CASE& c : cases) {
    SCOPED_TEMP_WORKING_DIRECTORY cwd;
    write_file("copies.txt", "dup_undup _15_ 10000\n");
    std::vector<std::string> args = {VESK_FIT_PATH, example("pipeline"), "-o", "out.json"};
    args.insert(args.end(), c.lines_args.begin(), c.lines_args.end());
    const PROGRAM_RESULT r = run_program(args);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(std::regex_search(r.output, std::regex(R"(DUP_UNDUP TIME 1: [0-9.]+  Atoms: 290 -> 10290)")))
        << r.output;
    EXPECT_NE(r.output.find(std::string("vesk_fit: host step clustering ") + c.point + ": atom '_15_~DUP~"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find(std::string("vesk_fit: out.json is not written: the host steps ") + c.point + " failed"),
              std::string::npos)
        << r.output;
    EXPECT_FALSE(fs::exists("out.json")) << c.point;
  }
}

// A script given through a pipe is read once, and its lines run.
TEST(VeskFitUnit, ScriptFromAPipe) {
  if (!program_on_path("bash")) GTEST_SKIP() << "bash is not installed";
  const PROGRAM_RESULT r = run_program(
      {"bash", "-c", "exec \"$0\" \"$1\" --unit <(printf 'pre_report\\n')", VESK_FIT_PATH, example("pipeline")});
  ASSERT_EQ(r.status, 0) << r.output;
  const std::vector<std::string> lines = lines_of(r.output);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "CMD: pre_report"), 1) << r.output;
  EXPECT_NE(r.output.find("Pre unit operation"), std::string::npos);
}

// A clock input that a DSP or RAM block's or an MLAB column's registers are
// clocked on stays: the line is refused naming the pin, and the design is
// written as after a line that changes nothing.
// The RAM's data input is clocked on 36 by its setting, its write address
// on 35 without one; a column writes and registers its read address on 35.
TEST(VeskFitUnit, BlockClockInputStays) {
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  const std::string examples = std::string(VESK_SOURCE_DIR) + "/examples/";
  const PROGRAM_RESULT converted =
      run_program({VESK_FIT_PATH, example("shiftreg"), "--family", "28", "--ini", examples + "recipes/shiftreg.ini",
                   "--assign", "485=on", "--stage", "1", "-o", "sr.json"});
  ASSERT_EQ(converted.status, 0) << converted.output;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {examples + "dsp_mac_28.json", "p_chain[0]|IN_7"},
      {examples + "blocks.json", "dsp|IN_7"},
      {examples + "blocks.json", "ram|IN_35"},
      {examples + "blocks.json", "ram|IN_36"},
      {"sr.json", "long[1]~sr_lutram_waddr0|IN_35"}};
  for (const auto& [design, pin] : cases) {
    PROGRAM_RESULT r = run_program({VESK_FIT_PATH, design, "--unit-cmd", "check_ble_placement", "-o", "base.json"});
    ASSERT_EQ(r.status, 0) << r.output;
    r = run_program({VESK_FIT_PATH, design, "--unit-cmd", "tim_disconnect " + pin, "-o", "out.json"});
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_EQ(reply_to(lines_of(r.output), "tim_disconnect " + pin),
              "Clock input used by the block's registers in disconnect: " + pin);
    EXPECT_TRUE(file_contents("base.json") == file_contents("out.json")) << pin;
  }
  // A column's second clock input clocks nothing of its own.
  const PROGRAM_RESULT second =
      run_program({VESK_FIT_PATH, "sr.json", "--unit-cmd", "tim_disconnect long[1]~sr_lutram_waddr0|IN_36"});
  EXPECT_EQ(second.status, 0) << second.output;
  // Nor may it stand alone: a column is clocked on 35, and one whose clock is
  // on 36 only is refused when it loads.
  nlohmann::json design = nlohmann::json::parse(file_contents("sr.json"));
  for (nlohmann::json& atom : design["atoms"]) {
    if (atom["name"] != "long[1]~sr_lutram_waddr0") continue;
    nlohmann::json& inputs = atom["inputs"];
    inputs.erase(std::find_if(inputs.begin(), inputs.end(), [](const nlohmann::json& in) { return in["port"] == 35; }));
  }
  write_file("clk36.json", design.dump());
  const PROGRAM_RESULT alone = run_program({VESK_FIT_PATH, "clk36.json"});
  EXPECT_EQ(alone.status, 2) << alone.output;
  EXPECT_NE(alone.output.find("MLAB column 'long[1]~sr_lutram_waddr0' has a clock on 36 but none on 35, which clocks "
                              "the column"),
            std::string::npos)
      << alone.output;
}

// A refused line changes nothing but the status: the steps asked for after
// the lines (RACAD, the design and metrics files) still run.
TEST(VeskFitUnit, RefusedLineRunsEveryStep) {
  const std::vector<std::vector<std::string>> cases = {
      {"--unit-cmd", "bogus"}, {"--unit", "unit.txt"}, {"--set", "vesk_run_unit_script=unit.txt"}};
  for (const std::vector<std::string>& lines : cases) {
    SCOPED_TEMP_WORKING_DIRECTORY cwd;
    write_file("unit.txt", "bogus\n");
    std::vector<std::string> argv = {VESK_FIT_PATH, example("pipeline"), "--stage", "8", "--racad",
                                     "-o",          "out.json",          "--metrics", "metrics.json"};
    argv.insert(argv.end(), lines.begin(), lines.end());
    const PROGRAM_RESULT r = run_program(argv);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("RACAD: done"), std::string::npos) << r.output;
    // The RACAD runs its own flow, not the script again.
    const std::vector<std::string> out = lines_of(r.output);
    EXPECT_EQ(std::count(out.begin(), out.end(), "CMD: bogus"), 1) << r.output;
    EXPECT_NE(r.output.find("vesk_fit: the unit tester refused 1 of 1 line\n"), std::string::npos) << r.output;
    EXPECT_TRUE(fs::exists("out.json") && fs::exists("metrics.json")) << lines[0];
  }
}

TEST(VeskFitUnit, RefusedScripts) {
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  PROGRAM_RESULT r = run_program({VESK_FIT_PATH, example("pipeline"), "--unit", "no_such_script.txt"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.output.find("the script cannot be read"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Starting"), std::string::npos);
  write_file("unit.txt", "pre_report\n");
  r = run_program({VESK_FIT_PATH, example("pipeline"), "--unit", "unit.txt", "--flow"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.output.find("--unit cannot go with --flow"), std::string::npos) << r.output;
}

// Single lines go to the global tester: edits stay between lines, "vpr_postlude"
// ends it, and a later line starts a fresh one.
TEST(VeskFitUnit, SingleLines) {
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  const PROGRAM_RESULT r = run_program(
      {VESK_FIT_PATH, example("pipeline"), "--unit-cmd", "dup_undup _15_ 2", "--unit-cmd", "dup_undup _15_ 1",
       "--unit-cmd", "marker get", "--unit-cmd", "vpr_postlude", "--unit-cmd", "vpr_postlude", "--unit-cmd",
       "check_legal_lab 2", "--unit-cmd", "dup_undup _15_ 1"});
  ASSERT_EQ(r.status, 0) << r.output;
  const std::vector<std::string> lines = lines_of(r.output);
  EXPECT_TRUE(std::regex_match(reply_to(lines, "dup_undup _15_ 2"), std::regex(R"(.*Atoms: 290 -> 292)")));
  EXPECT_TRUE(std::regex_match(reply_to(lines, "dup_undup _15_ 1"), std::regex(R"(.*Atoms: 292 -> 293)")));
  EXPECT_EQ(reply_to(lines, "check_legal_lab 2"), "LAB 2 LEGAL");
  // The second tester works on the design the first one left.
  EXPECT_TRUE(std::regex_match(reply_to(lines, "dup_undup _15_ 1", 1), std::regex(R"(.*Atoms: 293 -> 294)")));
}

// The function-keeping edits pass the outside check; a flipped mask bit fails it.
TEST(VeskFitUnit, OutsideChecks) {
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed";
  const std::vector<std::pair<std::string, bool>> cases = {
      {"dup_undup _15_ 3\n", true},
      {"marker get\ndup_one _15_\nmarker goto\nmarker free\n", true},
      {"set_lutmask 0x1 _15_\n", false},
  };
  for (const auto& [script, equivalent] : cases) {
    SCOPED_TEMP_WORKING_DIRECTORY cwd;
    const PROGRAM_RESULT r = run_unit(script, {"--set", "vesk_dump_verilog_for_verification=on"});
    ASSERT_EQ(r.status, 0) << r.output;
    std::string said;
    ASSERT_TRUE(dumps_to_blif(&said)) << said;
    EXPECT_EQ(abc_equivalent("cec", "_golden.blif", "_revised.blif", &said), equivalent) << script << said;
  }
}
