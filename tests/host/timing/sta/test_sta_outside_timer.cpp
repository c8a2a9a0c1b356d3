// A small circuit timed by the analyser and by an outside static timing
// analyser (OpenSTA, the Debian package "opensta"): a clock of 1000 ps falling
// at 400, a rising and a falling register, a register on a gated clock, an
// input with an input delay and two outputs with output delays. Every delay is
// a cell of a generated library with a fixed delay, so both see the same
// numbers; setup is compared with the maximum delays, hold with the minimum.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include "host_test/host_test.h"
#include "sta/sta.h"
#include "sta/sta_analysis.h"
#include "sta_test_graph.h"
#include "vesk_run_program.h"

namespace {

// The clock period, the time of its falling edge and the input and output delays, in picoseconds;
// host_slacks gives these to the graph and outside_slacks writes the same four values into the Tcl
// script, so both timers start from identical constraints.
constexpr int PERIOD = 1000, FALL = 400, INPUT_DELAY = 100, OUTPUT_DELAY = 150;

// A buffer between two nets: an interconnect or a cell arc.
struct ARC {
  // Net names: in the host graph they name nodes, in the Verilog they name ports or wires, and ARC
  // entry i becomes the one-input cell E<i> driving `to` from `from`.
  const char* from;
  const char* to;
  // Delays in ps: host_slacks puts both on one interconnect edge, while the outside timer gets
  // `max` in the late library and `min` in the early one.
  int max, min;
};
// The clock gate: a two-input cell, both arcs alike.
struct GATE {
  // Input nets a and b and output net y: the host graph gets one cell arc from each input to y
  // with the same max/min, and the outside timer gets one cell G<index> whose output is the AND of
  // both inputs.
  const char* a;
  const char* b;
  const char* y;
  int max, min;
};
// Registers have pins <name>_clk, <name>_d and <name>_q; tsu 30, th 20, tco 50/40.
struct FLOP {
  const char* name;
  // Chooses the falling-edge register in both timers: g.reg's second argument in the host graph,
  // and DFFF rather than DFFR in the Verilog.
  bool falling;
};

// Index i names cell E<i>; library and verilog walk this array in the same order, so instance and
// cell always match. cg_y -> r3_clk with zero delay puts r3 behind the clock gate, whose b input
// is driven from r1_q.
const ARC ARCS[] = {
    {"clk", "r1_clk", 100, 80}, {"clk", "r2_clk", 100, 80}, {"in", "g_a", 200, 160},   {"g_a", "g_y", 100, 80},
    {"g_y", "r1_d", 50, 40},    {"r1_q", "r2_d", 300, 240}, {"r2_q", "out", 200, 160}, {"in", "out2", 500, 400},
    {"clk", "cg_a", 100, 80},   {"r1_q", "cg_b", 500, 400}, {"cg_y", "r3_clk", 0, 0},  {"r1_q", "r3_d", 300, 240},
};
const GATE GATES[] = {{"cg_a", "cg_b", "cg_y", 100, 80}};
// r2 captures on the fall, so r1 -> r2 is a half-cycle path; r3 is clocked through the gate.
const FLOP FLOPS[] = {{"r1", false}, {"r2", true}, {"r3", false}};
const char* const OUTPUTS[] = {"out", "out2"};

// The analyser's slacks per endpoint ("r1" for a register's data pin).
std::map<std::string, STA_SLACKS> host_slacks() {
  // The second reset comes before g is destroyed on return; only the copied slack map leaves this
  // function.
  host_test::reset_process();
  STA_TEST_GRAPH g(1);
  std::map<std::string, TDB_NODE*> nodes;
  // Creates a plain pin the first time a name is seen, so a net named by several ARCS is one node;
  // names stored beforehand (clock, input, register pins) are returned as they are.
  auto node = [&](const std::string& name) {
    TDB_NODE*& n = nodes[name];
    if (!n) n = g.pin(name);
    return n;
  };
  // Stored before any ARC is added, so node() reuses these sources instead of making pins with the
  // same names.
  nodes["clk"] = g.source("clk");
  nodes["in"] = g.source("in");
  // add_clock returns the clock's index, used for the waveform, both I/O delays and every slack
  // query; the waveform rises at 0 and falls at FALL.
  const int clock = g.tdb.add_clock("clk", PERIOD, nodes["clk"]);
  g.tdb.set_clock_waveform(clock, 0, FALL);
  g.tdb.set_input_delay(nodes["in"], {clock, INPUT_DELAY});
  std::map<std::string, TDB_NODE*> keepers;
  // Register pins go in under <name>_clk/_d/_q so the ARCS strings reach them; the keeper goes
  // under the bare name, which is the key both slack maps use for a register.
  for (const FLOP& f : FLOPS) {
    const STA_TEST_REG r = g.reg(f.name, f.falling);
    const std::string name = f.name;
    nodes[name + "_clk"] = r.clk, nodes[name + "_d"] = r.d, nodes[name + "_q"] = r.q;
    keepers[name] = r.keeper;
  }
  // Every ARC is an interconnect edge here but a fixed-delay cell for the outside timer; the
  // delays are the same.
  for (const ARC& a : ARCS) g.ic(node(a.from), node(a.to), a.max, a.min);
  for (const GATE& gate : GATES)
    for (const char* input : {gate.a, gate.b}) g.arc(node(input), node(gate.y), TDB_EDGE_TYPE_CELL, gate.max, gate.min);
  for (const char* output : OUTPUTS) g.tdb.set_output_delay(node(output), {clock, OUTPUT_DELAY});
  sta_set_current_netlist(&g.tdb);
  sta_full_update_timing(false);
  STA_ANALYSIS& analysis = STA_ANALYSIS::of(&g.tdb);
  std::map<std::string, STA_SLACKS> out;
  // Only the clock's slacks, one entry per register keeper and per output: the same endpoints the
  // script reports, which the test checks through the map sizes.
  for (const auto& [name, keeper] : keepers) out[name] = analysis.node_slacks(*keeper, clock);
  for (const char* output : OUTPUTS) out[output] = analysis.node_slacks(*nodes[output], clock);
  host_test::reset_process();
  return out;
}

// Builds one cell whose output Y has the given function and one arc from each input with rise and
// fall delay both `delay` and zero transitions, and zero input capacitance; doubled braces are fmt
// escapes for literal braces.
std::string cell(const std::string& name, const std::string& function, const std::vector<std::string>& inputs,
                 int delay) {
  std::string pins;
  for (const std::string& in : inputs) pins += fmt::format("    pin({}) {{ direction : input; capacitance : 0; }}\n", in);
  std::string arcs;
  for (const std::string& in : inputs)
    arcs += fmt::format(
        "      timing() {{ related_pin : \"{0}\"; timing_sense : positive_unate;\n"
        "        cell_rise(scalar) {{ values(\"{1}\"); }} cell_fall(scalar) {{ values(\"{1}\"); }}\n"
        "        rise_transition(scalar) {{ values(\"0\"); }} fall_transition(scalar) {{ values(\"0\"); }} }}\n",
        in, delay);
  return fmt::format("  cell({}) {{ area : 1;\n{}    pin(Y) {{ direction : output; function : \"{}\";\n{}    }} }}\n", name,
                     pins, function, arcs);
}

// Builds a register with setup 30, hold 20 and clock-to-output tco; `edge` ("rising" or "falling")
// fills the setup_/hold_ constraint types and the *_edge arc, and its first letter decides whether
// clocked_on inverts CK.
std::string flop(const char* name, const char* edge, int tco) {
  return fmt::format(
      "  cell({0}) {{ area : 1; ff(IQ, IQN) {{ next_state : \"D\"; clocked_on : \"{1}CK\"; }}\n"
      "    pin(D) {{ direction : input; capacitance : 0;\n"
      "      timing() {{ related_pin : \"CK\"; timing_type : setup_{2};\n"
      "        rise_constraint(scalar) {{ values(\"30\"); }} fall_constraint(scalar) {{ values(\"30\"); }} }}\n"
      "      timing() {{ related_pin : \"CK\"; timing_type : hold_{2};\n"
      "        rise_constraint(scalar) {{ values(\"20\"); }} fall_constraint(scalar) {{ values(\"20\"); }} }} }}\n"
      "    pin(CK) {{ direction : input; capacitance : 0; clock : true; }}\n"
      "    pin(Q) {{ direction : output; function : \"IQ\";\n"
      "      timing() {{ related_pin : \"CK\"; timing_type : {2}_edge;\n"
      "        cell_rise(scalar) {{ values(\"{3}\"); }} cell_fall(scalar) {{ values(\"{3}\"); }}\n"
      "        rise_transition(scalar) {{ values(\"0\"); }} fall_transition(scalar) {{ values(\"0\"); }} }} }} }}\n",
      name, edge[0] == 'f' ? "!" : "", edge, tco);
}

// The library with every maximum (`late`) or minimum delay.
std::string library(bool late) {
  // The time unit is set to 1 ps, so the integer delays below mean the same as the host graph's.
  std::string text = fmt::format(
      "library(host) {{\n  delay_model : table_lookup; time_unit : \"1ps\"; capacitive_load_unit(1, pf);\n"
      "  voltage_unit : \"1V\"; current_unit : \"1mA\"; pulling_resistance_unit : \"1kohm\";\n"
      "  leakage_power_unit : \"1nW\"; nom_process : 1; nom_voltage : 1; nom_temperature : 25;\n"
      "  input_threshold_pct_rise : 50; input_threshold_pct_fall : 50;\n"
      "  output_threshold_pct_rise : 50; output_threshold_pct_fall : 50;\n"
      "  slew_lower_threshold_pct_rise : 20; slew_lower_threshold_pct_fall : 20;\n"
      "  slew_upper_threshold_pct_rise : 80; slew_upper_threshold_pct_fall : 80;\n");
  // Cell E<i> carries ARCS[i].max or .min, so the two libraries differ only in numbers and one
  // Verilog links against either.
  for (size_t i = 0; i < std::size(ARCS); ++i)
    text += cell(fmt::format("E{}", i), "A", {"A"}, late ? ARCS[i].max : ARCS[i].min);
  for (size_t i = 0; i < std::size(GATES); ++i)
    text += cell(fmt::format("G{}", i), "A & B", {"A", "B"}, late ? GATES[i].max : GATES[i].min);
  // Both register variants get the host registers' tco: 50 late, 40 early.
  text += flop("DFFR", "rising", late ? 50 : 40) + flop("DFFF", "falling", late ? 50 : 40);
  return text + "}\n";
}

// Assembles module top with clk and in as inputs, out and out2 as outputs, a wire for every other
// net, and one instance per ARC, GATE and FLOP.
std::string verilog() {
  std::string wires, cells;
  auto wire = [&](const std::string& net) {
    // Ports get no wire; searching for " net;" in the text so far keeps a net that appears in
    // several ARCS from being declared twice.
    if (net != "clk" && net != "in" && net != "out" && net != "out2" && wires.find(" " + net + ";") == std::string::npos)
      wires += "  wire " + net + ";\n";
  };
  for (size_t i = 0; i < std::size(ARCS); ++i) {
    wire(ARCS[i].from), wire(ARCS[i].to);
    cells += fmt::format("  E{0} e{0}(.A({1}), .Y({2}));\n", i, ARCS[i].from, ARCS[i].to);
  }
  for (size_t i = 0; i < std::size(GATES); ++i)
    cells += fmt::format("  G{0} g{0}(.A({1}), .B({2}), .Y({3}));\n", i, GATES[i].a, GATES[i].b, GATES[i].y);
  for (const FLOP& f : FLOPS)
    cells += fmt::format("  {1} {0}(.D({0}_d), .CK({0}_clk), .Q({0}_q));\n", f.name, f.falling ? "DFFF" : "DFFR");
  return "module top(clk, in, out, out2);\n  input clk, in;\n  output out, out2;\n" + wires + cells + "endmodule\n";
}

// OpenSTA's slack per endpoint, with the maximum (`late`) or minimum delays.
std::map<std::string, int> outside_slacks(const std::filesystem::path& dir, bool late) {
  // The library and script are named after the kind, so the late and early runs keep separate
  // files; top.v is rewritten with the same text each time.
  const std::string kind = late ? "max" : "min";
  std::ofstream(dir / (kind + ".lib")) << library(late);
  std::ofstream(dir / "top.v") << verilog();
  // set_propagated_clock makes the outside timer add the clock-path arcs to each register's clock
  // arrival, as the host graph does.
  std::string script = fmt::format(
      "read_liberty {0}/{1}.lib\nread_verilog {0}/top.v\nlink_design top\n"
      "create_clock -name clk -period {2} -waveform {{0 {3}}} [get_ports clk]\n"
      "set_propagated_clock [all_clocks]\nset_input_delay {4} -clock clk [get_ports in]\n"
      "set_output_delay {5} -clock clk [get_ports {{out out2}}]\n",
      dir.string(), kind, PERIOD, FALL, INPUT_DELAY, OUTPUT_DELAY);
  // One report per register data pin and per output port; the parsing below needs each endpoint
  // line to come before that report's slack line.
  for (const FLOP& f : FLOPS)
    script += fmt::format("report_checks -path_delay {} -to [get_pins {}/D] -digits 0\n", kind, f.name);
  for (const char* output : OUTPUTS)
    script += fmt::format("report_checks -path_delay {} -to [get_ports {}] -digits 0\n", kind, output);
  std::ofstream(dir / (kind + ".tcl")) << script << "exit\n";
  const PROGRAM_RESULT r = run_program({"sta", (dir / (kind + ".tcl")).string()});
  EXPECT_EQ(r.status, 0) << r.output;
  std::map<std::string, int> out;
  // A slack is filed under the most recent endpoint name, taken up to the first space; these keys
  // must equal the host map's names for the lookups in the test.
  const std::regex endpoint(R"(Endpoint: (\S+) )"), slack(R"((-?\d+)\s+slack)");
  std::string current;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, endpoint)) current = m[1];
    else if (std::regex_search(line, m, slack)) out[current] = std::stoi(m[1]);
  }
  return out;
}

TEST(StaOutsideTimer, SlacksEqualOpenSta) {
  // Skipped, not failed, when no `sta` program is on the path.
  if (!program_on_path("sta")) GTEST_SKIP() << "OpenSTA (sta) is not installed; not compared";
  const std::map<std::string, STA_SLACKS> host = host_slacks();
  const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "vesk_sta_compare";
  std::filesystem::create_directories(dir);
  // The late run gives setup slacks and the early run hold slacks; equal sizes mean no missing or
  // extra endpoint, and .at() fails the test on any name mismatch.
  const std::map<std::string, int> setup = outside_slacks(dir, true), hold = outside_slacks(dir, false);
  ASSERT_EQ(setup.size(), host.size());
  ASSERT_EQ(hold.size(), host.size());
  for (const auto& [name, slacks] : host) {
    SCOPED_TRACE(name);
    EXPECT_EQ(slacks.setup, setup.at(name));
    EXPECT_EQ(slacks.hold, hold.at(name));
  }
  // The hand-computed values of the waveform test, and the gated register:
  // 200 + 1000 - (50 + 300 + 30).
  EXPECT_EQ(host.at("r2").setup, 20);
  // r3 is clocked only through clk -> cg_a -> cg_y (100 + 100), so it captures at 200 + 1000; r1
  // launches at 100 + 50, then 300 of path and 30 of setup: 1200 - 480 = 720.
  EXPECT_EQ(host.at("r3").setup, 720);
  // A failed ASSERT returns before this, leaving the generated files in place.
  std::filesystem::remove_all(dir);
}

}  // namespace
