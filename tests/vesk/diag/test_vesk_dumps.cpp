// Dump exports: the numbered files and what they hold, files that cannot be
// opened, and the Verilog dump of an atom's cone checked by outside tools.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include "cdb/cdb_lutmask.h"
#include "diag/vesk_dumps.h"
#include "fmain/fmain_vpr_facade.h"
#include "place/lab_manager.h"
#include "util/vesk_message.h"
#include "vesk_diag_fixture.h"
#include "vesk_dump_check.h"
#include "vesk_run_program.h"
#include "vesk_seq_check.h"
#include "vlgo/vlgo_netlist_writer.h"

namespace fs = std::filesystem;

namespace {

using LINES = std::vector<std::string>;

// The numbers of the files in the working directory named `prefix` + number
// + `suffix`, ascending.
std::vector<int> numbers(const std::string& prefix, const std::string& suffix) {
  // The prefix is put into the pattern unescaped, so callers escape the suffix themselves, e.g.
  // R"(\.txt)". The whole file name must match.
  std::vector<int> out;
  const std::regex name(prefix + R"((\d+))" + suffix);
  for (const fs::directory_entry& entry : fs::directory_iterator(".")) {
    std::smatch m;
    const std::string file = entry.path().filename();
    if (std::regex_match(file, m, name)) out.push_back(std::stoi(m[1]));
  }
  // Directory order is unspecified, hence the sort.
  std::sort(out.begin(), out.end());
  return out;
}

// Three numbers in a row: counters run on and are never reset.
void expect_consecutive(const std::vector<int>& got, size_t count) {
  ASSERT_EQ(got.size(), count);
  // {7, 8, 9} passes; {7, 9, 10} fails at i = 1 because 9 is not 7 + 1.
  for (size_t i = 1; i < got.size(); ++i) EXPECT_EQ(got[i], got[0] + static_cast<int>(i));
}

// Each test runs in its own empty temporary directory, so files counted by numbers() come only
// from that test.
class VeskDumps : public ::testing::Test {
 protected:
  SCOPED_TEMP_WORKING_DIRECTORY m_cwd;
};

TEST_F(VeskDumps, TimingGraphAndClockSkews) {
  VESK_DIAG_FIXTURE f;
  // Three dumps must take three consecutive numbers.
  for (int i = 0; i < 3; ++i) vesk_dump_tdb_graph();
  const std::vector<int> graphs = numbers("vesk_dump_tdb_graph_", R"(\.txt)");
  expect_consecutive(graphs, 3);
  const std::string graph = file_contents(vesk_format("vesk_dump_tdb_graph_%d.txt", graphs[0]));
  // An edge from a node without fan-in shows that node as dangling.
  const TDB_NODE* pad = f.tdb->get_tdb_node_from_oterm(f.a->get_single_oterm());
  // The pad's node has no fan-in, so its edge prints "(dangling)" in place of the source name.
  const TDB_EDGE* from_pad = *pad->fanout_edges().begin();
  const TDB_4_DELAYS d = from_pad->get_4_delays();
  EXPECT_TRUE(has(graph, vesk_format("EDGE %-3d  delay: %d %d %d %d   (%d -> %d)  ((dangling) -> %s)\n",
                                     from_pad->get_id(), d.max_rise, d.min_rise, d.max_fall, d.min_fall, pad->get_id(),
                                     from_pad->get_dst_id(), from_pad->get_dst_node()->get_string_name(0))))
      << graph;
  const TDB_NODE* lut_in = from_pad->get_dst_node();
  const TDB_EDGE* arc = *lut_in->fanout_edges().begin();
  // The LUT arc's 176 min is four fifths of its 220 max.
  EXPECT_TRUE(has(graph, vesk_format("EDGE %-3d  delay: 220 176 220 176   (%d -> %d)  (%s -> %s)\n", arc->get_id(),
                                     lut_in->get_id(), arc->get_dst_id(), lut_in->get_string_name(0),
                                     arc->get_dst_node()->get_string_name(0))))
      << graph;

  TDB_EDGE* clock_edge = *f.tdb->get_node(f.tdb->get_cell_from_atom_id(f.r->get_id())->keeper_ids().front())
                              ->fanin_edges(TDB_EDGE_FANIN_TYPE_CLOCK)
                              .begin();
  // Four different values, so the dump's order of max rise, min rise, max fall and min fall can be
  // checked.
  clock_edge->set_4_delays(5, -3, 2, 1);
  // The dump prints one line.
  EXPECT_EQ(printed([] { vesk_dump_clock_skews(); }).size(), 1u);
  const std::vector<int> skews = numbers("vesk_dump_clock_skews_", R"(\.txt)");
  ASSERT_EQ(skews.size(), 1u);
  EXPECT_EQ(file_contents(vesk_format("vesk_dump_clock_skews_%d.txt", skews[0])),
            vesk_format("EDGE %d  Skews: 5 -3 2 1  %s\n", clock_edge->get_id(),
                        clock_edge->get_src_node()->get_string_name(0)));
}

// A LAB at 2.5, 3.49 is at 3, 3; slots are written for modifiable LABs only.
TEST_F(VeskDumps, Labs) {
  VESK_DIAG_FIXTURE f;
  FMAIN_LAB_MANAGER* lab_mgr = f.design->facade().get_lab_mgr();
  // A second LAB at 2.5, 3.49 that may not be modified. Rounding adds 0.5 and truncates: 2.5 + 0.5
  // = 3.0 gives 3, and 3.49 + 0.5 = 3.99 gives 3.
  const int second = lab_mgr->add_lab(2, 1);
  lab_mgr->set_lab_location(second, 2.5f, 3.49f, 0);
  lab_mgr->set_lab_modifiable(second, false);
  std::string headers;
  // Builds the expected headers the way the dump rounds them, for each LAB that has a location.
  for (int lab = 0; lab < lab_mgr->num_labs(); ++lab) {
    float x = 0, y = 0;
    if (lab_mgr->get_lab_location(lab, x, y))
      headers += vesk_format("LAB: %d  LOC: %d %d  MODIFIABLE: %d\n", lab, int(x + 0.5f), int(y + 0.5f),
                             lab_mgr->is_lab_modifiable(lab) ? 1 : 0);
  }
  ASSERT_TRUE(has(headers, vesk_format("LAB: %d  LOC: 3 3  MODIFIABLE: 0\n", second)));
  // The first dump has headers only; the second adds slots.
  vesk_dump_labs(false);
  vesk_dump_labs(true);
  const std::vector<int> dumps = numbers("dump_labs_", R"(\.txt)");
  expect_consecutive(dumps, 2);
  // The header-only dump must equal the expected headers exactly.
  EXPECT_EQ(file_contents(vesk_format("dump_labs_%d.txt", dumps[0])), headers);
  const std::string with_slots = file_contents(vesk_format("dump_labs_%d.txt", dumps[1]));
  const int lab = lab_mgr->lab_of_atom(f.l);
  // l's LAB at 1, 0 holds the LUT in slot 0, with its DATAA source a, and the register r in slot
  // 1.
  EXPECT_TRUE(has(with_slots, vesk_format("LAB: %d  LOC: 1 0  MODIFIABLE: 1\nSLOT 0  : Atom %u (LUT)\n  Atom l\n"
                                          "    DATAA  src: %u\nSLOT 1  : Atom %u (FF) \n",
                                          lab, f.l->get_id(), f.a->get_id(), f.r->get_id())))
      << with_slots;
  // Empty slots are listed too, up to slot 59, with the number padded to two places.
  EXPECT_TRUE(has(with_slots, "SLOT 59 : EMPTY\n"));
  // "SLOT 0 " appears once, so slots were written for only the one modifiable LAB.
  EXPECT_EQ(with_slots.find("SLOT 0 "), with_slots.rfind("SLOT 0 "));  // one modifiable LAB
  // The LAB that may not be modified comes last and is followed by no slots.
  EXPECT_TRUE(with_slots.ends_with(vesk_format("LAB: %d  LOC: 3 3  MODIFIABLE: 0\n", second)));
}

TEST_F(VeskDumps, PortMapsNumberEveryCall) {
  VESK_DIAG_FIXTURE f;
  // Bit 1 asks for the top-level map and bit 2 for the timing map; a call with 0 prints and writes
  // nothing but still takes a number.
  EXPECT_EQ(printed([] { vesk_dump_u2b2_mapping(1); }), LINES{"Dumping u2b2 TOP LEVEL port mapping"});
  EXPECT_TRUE(printed([] { vesk_dump_u2b2_mapping(0); }).empty());
  EXPECT_EQ(printed([] { vesk_dump_u2b2_mapping(3); }),
            (LINES{"Dumping u2b2 TOP LEVEL port mapping", "Dumping u2b2 TIMING port mapping"}));
  const std::vector<int> top = numbers("vesk_u2b2_top_level_", R"(\.txt)");
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[1], top[0] + 2);  // the call with 0 used a number
  // Only the call with 3 wrote a timing map, and it shares the number of its top-level map.
  EXPECT_EQ(numbers("vesk_u2b2_timing_", R"(\.txt)"), std::vector<int>{top[1]});
  // Names are zero-padded to three digits; numbers() still matches them, and stoi drops the zeros.
  EXPECT_TRUE(fs::exists(vesk_format("vesk_u2b2_timing_%03d.txt", top[1])));
}

TEST_F(VeskDumps, AtomNetlist) {
  {
    VESK_DIAG_FIXTURE f;
    // The JSON holds the hierarchical name of the atom inside the black box.
    vesk_dump_atom_netlist("design.json");
    EXPECT_TRUE(has(file_contents("design.json"), "\"box|inner\"")) << file_contents("design.json");
  }
  // Once the fixture is gone there is no chip database; at VESK debug level 2 the failure is
  // printed, and no file is written.
  cfg_set_value("msg_debug_level.VESK", "2");
  EXPECT_EQ(printed([] { vesk_dump_atom_netlist("none.json"); }), LINES{"Cannot get CHIP_DB"});
  EXPECT_FALSE(fs::exists("none.json"));
}

// The two routing dumps share one counter; before routing they write nothing.
TEST_F(VeskDumps, RoutingDumpsShareOneCounter) {
  VESK_ROUTED_PAIR pair;
  // Before routing, neither dump writes anything.
  vesk_dump_cdb_routing();
  vesk_dump_tdb_routing();
  EXPECT_TRUE(fs::is_empty("."));
  ASSERT_TRUE(pair.route());
  vesk_dump_cdb_routing();
  vesk_dump_tdb_routing();
  vesk_dump_cdb_routing();
  const std::vector<int> cdb = numbers("vesk_cdb_routing_", R"(\.txt)");
  const std::vector<int> tdb = numbers("vesk_tdb_routing_", R"(\.txt)");
  ASSERT_EQ(cdb.size(), 2u);
  // One counter for both dumps: cdb n, tdb n + 1, cdb n + 2.
  EXPECT_EQ(tdb, std::vector<int>{cdb[0] + 1});
  EXPECT_EQ(cdb[1], cdb[0] + 2);
  EXPECT_TRUE(fs::exists(vesk_format("vesk_cdb_routing_%03d.txt", cdb[0])));
  EXPECT_FALSE(file_contents(vesk_format("vesk_tdb_routing_%03d.txt", tdb[0])).empty());
}

// A timing netlist without routes has no routing hops: the timing routing
// dump writes nothing and uses no number.
TEST_F(VeskDumps, TimingRoutingDumpWaitsForRoutes) {
  int first = 0;
  {
    VESK_ROUTED_PAIR routed;
    ASSERT_TRUE(routed.route());
    vesk_dump_tdb_routing();
    // The number taken by a routed design, kept after that design is destroyed.
    first = numbers("vesk_tdb_routing_", R"(\.txt)").at(0);
  }
  VESK_ROUTED_PAIR pair;
  tdc_create_timing_netlist(*pair.design);
  // With a timing netlist but no routes, the dump takes no number.
  vesk_dump_tdb_routing();
  EXPECT_EQ(numbers("vesk_tdb_routing_", R"(\.txt)"), std::vector<int>{first});
  ASSERT_TRUE(pair.route());
  vesk_dump_tdb_routing();
  // After routing, the next number follows the first design's, so the counter carried over between
  // designs.
  EXPECT_EQ(numbers("vesk_tdb_routing_", R"(\.txt)"), (std::vector<int>{first, first + 1}));
}

// A dump file that cannot be opened is reported; its number stays used.
TEST(VeskDumpFiles, FilesThatCannotBeOpenedAreReported) {
  VESK_DIAG_FIXTURE f;
  // The working directory is removed, so each dump's file cannot be opened; the pattern accepts
  // whatever number was used.
  SCOPED_VANISHED_WORKING_DIRECTORY gone;
  const std::regex cannot_open(R"(Cannot open (vesk_dump_tdb_graph|vesk_dump_clock_skews|dump_labs)_\d+\.txt)");
  // The unary + turns the captureless lambda into a plain function pointer, so it fits the list
  // with the two exports.
  for (void (*dump)() : {vesk_dump_tdb_graph, vesk_dump_clock_skews, +[] { vesk_dump_labs(true); }}) {
    const LINES said = printed(dump);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_TRUE(std::regex_match(said[0], cannot_open)) << said[0];
  }
}

// The cone of one atom, named by its id and the tag; yosys reads it with
// the primitive models.
TEST_F(VeskDumps, VerilogOfAnAtomsCone) {
  VESK_DIAG_FIXTURE f;
  // The cone of l at depths 0 and 2. The second dump with the same tag gets a "_0" suffix instead
  // of overwriting the first.
  vesk_dump_verilog(f.l, 0, "d0");
  vesk_dump_verilog(f.l, 2, "d2");
  vesk_dump_verilog(f.l, 2, "d2");
  // The atom id is zero-padded to ten digits under "vdump/".
  const std::string stem = vesk_format("vdump/%010u_", f.l->get_id());
  for (const std::string& file : {stem + "d0.v", stem + "d2.v", stem + "d2_0.v"}) {
    ASSERT_TRUE(fs::exists(file)) << file;
    EXPECT_TRUE(has(file_contents(file), "module dbg (data_in, clk, reset, data_out);"));
    if (equivalence_tools_on_path()) {
      // An empty string means the conversion to BLIF succeeded.
      EXPECT_EQ(vesk_dump_to_blif(file, "dbg", file + ".blif"), "") << file;
    }
  }
  // Without the design context the dump writes no file.
  vesk_delete_design();  // needs the design context
  vesk_dump_verilog(f.l, 0, "none");
  EXPECT_FALSE(fs::exists(stem + "none.v"));
}

// The wire names of one of the dump's port assignments, in its order.
LINES port_wires(const std::string& dump, const std::string& assignment) {
  // Takes the first brace pair after the assignment's comment and collects its O_<number>_<word>
  // wire names in order.
  const size_t at = dump.find(assignment);
  const size_t open = dump.find('{', at), close = dump.find('}', open);
  LINES wires;
  const std::string list = dump.substr(open + 1, close - open - 1);
  const std::regex wire(R"(O_\d+_\w+)");
  for (auto it = std::sregex_iterator(list.begin(), list.end(), wire); it != std::sregex_iterator(); ++it)
    wires.push_back(it->str());
  return wires;
}

// The dump of a region holding every atom but the pads, wrapped into a
// module with the host writer's ports, against the host writer's dump of
// the same design: the one is the other, until a mask bit flips.
TEST_F(VeskDumps, AWholeDesignEqualsTheHostWritersDump) {
  // The equivalence check needs both yosys and berkeley-abc.
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed";
  VESK_PROCESS_RESET reset;
  DESIGN_BUILDER b;
  CDB_ATOM_OTERM* clk = b.clock("clk", 1000);
  CDB_ATOM_NODE* x = b.input("x");
  CDB_ATOM_NODE* y = b.input("y");
  CDB_ATOM_NODE* rx = b.reg("rx", x, clk);
  CDB_ATOM_NODE* ry = b.reg("ry", y, clk);
  CDB_ATOM_NODE* l = b.lut("l", {rx, ry}, 0x6);
  CDB_ATOM_NODE* r = b.reg("r", l, clk);
  CDB_ATOM_NODE* l2 = b.lut("l2", {r, rx}, 0x8);
  CDB_ATOM_NODE* q = b.reg("q", l2, clk);
  b.output("o", q);
  HOST_DESIGN* design = b.make_current();
  tdc_create_timing_netlist(*design, 2);
  vesk_create_design(VESK_POST_CLUSTER, VESK_OPTIONS{});
  // The host writer's own Verilog of the design is the reference, converted to BLIF once.
  ASSERT_TRUE(VLGO_NETLIST_WRITER::write(design->netlist(), "VESK_VERILOG", "host.v"));
  ASSERT_EQ(vesk_verilog_to_blif("host.v", "host.blif"), "");
  // The host writer's port of each dump port's driver.
  const std::map<std::string, std::string> ports{{vesk_format("O_%u_OUT_9", clk->get_my_node()->get_id()), "clk"},
                                                 {vesk_format("O_%u_OUT_9", x->get_id()), "x"},
                                                 {vesk_format("O_%u_OUT_9", y->get_id()), "y"},
                                                 {vesk_format("O_%u_OUT_10", q->get_id()), "o"}};
  // Dumps l's cone at depth 3, which must hold all six non-pad atoms. It wraps the dump in a
  // module with the host's ports, tying the dump's clk and reset inputs to 0, then checks
  // sequential equivalence against the host BLIF.
  const auto region_equals_host = [&](const char* tag, const std::string& file) {
    vesk_dump_verilog(l, 3, tag);
    std::string dump = file_contents(file);
    for (const CDB_ATOM_NODE* atom : {rx, ry, l, r, l2, q})
      EXPECT_TRUE(has(dump, vesk_format(" U%u (", atom->get_id()))) << atom->get_name();
    const auto bus = [&](const LINES& wires) {
      std::string out;
      // ports.at throws on a wire that is not in the map, so an unexpected port fails the test.
      for (const std::string& wire : wires) out += (out.empty() ? "" : ", ") + ports.at(wire);
      return "{" + out + "}";
    };
    dump += "module VESK_VERILOG (clk, x, y, o);\n  input clk, x, y;\n  output o;\n  dbg u (.data_in(" +
            bus(port_wires(dump, "// Input wire assignments")) + "), .clk(1'b0), .reset(1'b0), .data_out(" +
            bus(port_wires(dump, "// Output wire assignments")) + "));\nendmodule\n";
    std::ofstream(std::string(tag) + ".v") << dump;
    EXPECT_EQ(vesk_dump_to_blif(std::string(tag) + ".v", "VESK_VERILOG", std::string(tag) + ".blif"), "");
    std::string said;
    const bool equivalent = abc_equivalent("dsec", "host.blif", std::string(tag) + ".blif", &said);
    return std::make_pair(equivalent, said);
  };
  const std::string stem = vesk_format("vdump/%010u_", l->get_id());
  const auto same = region_equals_host("whole", stem + "whole.v");
  EXPECT_TRUE(same.first) << same.second;
  // 0x6 ^ 0x1 = 0x7 differs from the mask in bit 0 alone, so the region should no longer match the
  // host's dump.
  l->set_lutmask(CDB_LUTMASK(2, 0x6 ^ 0x1));
  const auto flipped = region_equals_host("flipped", stem + "flipped.v");
  EXPECT_FALSE(flipped.first) << flipped.second;
  // The design context is deleted before the timing netlist it was made over.
  vesk_delete_design();
  tdc_destroy_timing_netlist();
}

}  // namespace
