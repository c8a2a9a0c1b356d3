// The writer writes what the device computes: registers with their control
// pins and power-up values, arithmetic cells by their family's rules, LUTs on
// the pins their saved rotations name. Each dump is compared by the outside
// recipes with a reference written by hand from the device's rules, and a
// reference that differs in one rule is caught.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "cdb/cdb_lutmask.h"
#include "cfg/cfg.h"
#include "design/host_design.h"
#include "design_builder.h"
#include "pti/pti_dem_misc.h"
#include "vesk_run_program.h"
#include "vesk_seq_check.h"
#include "vesk_test_support.h"
#include "vlgo/vlgo_netlist_writer.h"

namespace {

class VlgoDeviceFunction : public HOST_PROCESS_TEST {
 protected:
  void SetUp() override {
    HOST_PROCESS_TEST::SetUp();
    if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed";
  }

  // The writer's dump of the design as "<stem>.blif"; "" or what failed.
  static std::string dump(const HOST_DESIGN* design, const std::string& stem) {
    if (!VLGO_NETLIST_WRITER::write(design->netlist(), "VESK_VERILOG", stem + ".v")) return "writer failed";
    return vesk_verilog_to_blif(stem + ".v", stem + ".blif");
  }
  static std::string to_blif(const std::string& verilog, const std::string& stem) {
    std::ofstream(stem + ".v") << verilog;
    return vesk_verilog_to_blif(stem + ".v", stem + ".blif");
  }

  SCOPED_TEMP_WORKING_DIRECTORY m_cwd;
};

// One register per rule, each on an output of its own name.
constexpr const char* REGISTER_REFERENCE = R"(
module VESK_VERILOG(clk, d, e, c, l, s, r, o_en, o_ne, o_sc, o_ld, o_all, o_ac, o_nac, o_gac, o_hi, o_fe);
  input clk, d, e, c, l, s, r;
  output o_en, o_ne, o_sc, o_ld, o_all, o_ac, o_nac, o_gac, o_hi, o_fe;
  reg en = 0, ne = 0, sc = 0, ld = 0, all = 0, ac = 0, nac = 0, hi = 1, fe = 0;
  always @(posedge clk) if (e) en <= d;
  always @(posedge clk) if (!e) ne <= d;
  always @(posedge clk) sc <= c ? 1'b0 : d;
  always @(posedge clk) ld <= l ? s : d;
  always @(posedge clk) if (e) all <= c ? 1'b0 : l ? s : d;  // ALL
  always @(posedge clk or negedge r) if (!r) ac <= 0; else if (e) ac <= d;  // AC
  always @(posedge clk or posedge r) if (r) nac <= 0; else nac <= d;
  always @(posedge clk) if (e) hi <= d;
  always @(negedge clk) fe <= d;
  assign {o_en, o_ne, o_sc, o_ld, o_all, o_ac, o_nac, o_hi, o_fe} = {en, ne, sc, ld, all, ac, nac, hi, fe};
  assign o_gac = 1'b0;
endmodule
)";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at == std::string::npos) throw std::invalid_argument(from);
  return text.replace(at, from.size(), to);
}

TEST_F(VlgoDeviceFunction, RegistersWithTheirControlsAndPowerUp) {
  DESIGN_BUILDER b;
  CDB_ATOM_OTERM* clk = b.clock("clk", 2000);
  CDB_ATOM_NODE* d = b.input("d");
  CDB_ATOM_NODE* e = b.input("e");
  CDB_ATOM_NODE* c = b.input("c");
  CDB_ATOM_NODE* l = b.input("l");
  CDB_ATOM_NODE* s = b.input("s");
  CDB_ATOM_NODE* r = b.input("r");
  const std::pair<const char*, DESIGN_REG_PINS> registers[] = {
      {"en", {.clk = clk, .ena = e}},
      {"ne", {.clk = clk, .ena = {e, true}}},
      {"sc", {.clk = clk, .sclr = c}},
      {"ld", {.clk = clk, .sdata = s, .sload = l}},
      {"all", {.clk = clk, .ena = e, .sclr = c, .sdata = s, .sload = l}},
      {"ac", {.clk = clk, .ena = e, .aclr = r}},
      {"nac", {.clk = clk, .aclr = {r, true}}},
      {"gac", {.clk = clk, .aclr = DESIGN_PIN::gnd()}},
      {"hi", {.clk = clk, .ena = e}},
      {"fe", {.clk = {clk, true}}},
  };
  for (const auto& [name, pins] : registers) {
    CDB_ATOM_NODE* reg = b.reg(name, d, pins);
    reg->set_power_up_high(std::string(name) == "hi");
    b.output(std::string("o_") + name, reg);
  }
  const HOST_DESIGN* design = b.make_current();
  ASSERT_EQ(dump(design, "dut"), "");
  const std::string text = file_contents("dut.v");
  EXPECT_TRUE(has(text, "initial \\o_hi  = 1'b1;")) << text;
  // The state of a register with an asynchronous clear keeps the register's
  // name; its loads see the cleared value.
  EXPECT_TRUE(has(text, "assign \\ac~aclr  = \\r  & \\ac ;\n")) << text;
  EXPECT_TRUE(has(text, "assign \\o_ac  = \\ac~aclr ;\n")) << text;

  // Each line is a rule the reference breaks; each is caught.
  struct CASE {
    const char* name;
    std::string reference;
    bool equivalent;
  };
  const std::string ref = REGISTER_REFERENCE;
  const CASE cases[] = {
      {"the device's rules", ref, true},
      {"load before clear", replaced(ref, "c ? 1'b0 : l ? s : d;  // ALL", "l ? s : c ? 1'b0 : d;"), false},
      {"clear without enable", replaced(ref, "if (e) all <= c ? 1'b0 : l ? s : d;", "all <= c ? 1'b0 : e ? (l ? s : d) : all;"),
       false},
      {"synchronous clear", replaced(ref, "@(posedge clk or negedge r) if (!r) ac <= 0;", "@(posedge clk) if (!r) ac <= 0;"),
       false},
      {"powers up low", replaced(ref, "hi = 1", "hi = 0"), false},
  };
  for (const CASE& c : cases) {
    ASSERT_EQ(to_blif(c.reference, "ref"), "") << c.name;
    const std::string verdict = vesk_seq_equivalent("ref.blif", "dut.blif", 20);
    EXPECT_EQ(verdict == "equivalent", c.equivalent) << c.name << ": " << verdict;
  }
  // The sequential miter alone sees the power-up value too.
  EXPECT_EQ(vesk_seq_miter_check("ref.blif", "dut.blif").rfind("bmc3: ", 0), 0u);
}

// A 16-bit field of an arithmetic mask: bit i is f at index i of inputs A-D
// (index bit j set: input j low).
uint64_t field(const std::function<bool(bool, bool, bool)>& f) {
  uint64_t out = 0;
  for (unsigned i = 0; i < 16; ++i) out |= uint64_t{f(!(i & 1), !(i & 2), !(i & 4))} << i;
  return out;
}

struct ADDER_CASE {
  const char* name;
  DEV_FAMILY_ENUM family;
  bool physical;
  bool ternary;  // a + b + c through the share chain
  uint64_t mask;
};

void PrintTo(const ADDER_CASE& c, std::ostream* out) { *out << c.name; }

class VlgoAdders : public VlgoDeviceFunction, public ::testing::WithParamInterface<ADDER_CASE> {};

// Four cells in a chain add four-bit words as their masks say.
TEST_P(VlgoAdders, ACarryChainAdds) {
  const ADDER_CASE& p = GetParam();
  cfg_set_value("varnel_arith_physical_lutmask", p.physical ? "on" : "off");
  DESIGN_BUILDER b(p.family);
  std::vector<CDB_ATOM_NODE*> a, bb, c;
  for (int i = 0; i < 4; ++i) a.push_back(b.input(fmt::format("a{}", i)));
  for (int i = 0; i < 4; ++i) bb.push_back(b.input(fmt::format("b{}", i)));
  if (p.ternary)
    for (int i = 0; i < 4; ++i) c.push_back(b.input(fmt::format("c{}", i)));
  CDB_ATOM_NODE* prev = nullptr;
  std::vector<CDB_ATOM_NODE*> cells;
  for (int i = 0; i < 4; ++i) {
    prev = p.ternary ? b.arith(fmt::format("x{}", i), {a[i], bb[i], c[i]}, 0, prev, true)
                     : b.arith(fmt::format("x{}", i), {a[i], bb[i]}, 0, prev);
    prev->set_lutmask(CDB_LUTMASK(6, p.mask));
    cells.push_back(prev);
  }
  if (p.ternary) cells.push_back(b.arith("x4", {}, 0, prev, true));  // adds the last carry and share
  for (size_t i = 0; i < cells.size(); ++i)
    b.output(fmt::format("s{}", i), cells[i]->get_output_term_by_type(DB_SUM_OUT));
  b.output("co", cells.back()->get_output_term_by_type(DB_CARRY_OUT));
  const HOST_DESIGN* design = b.make_current();
  ASSERT_EQ(dump(design, "dut"), "");

  const std::string reference =
      p.ternary ? "module VESK_VERILOG(a0, a1, a2, a3, b0, b1, b2, b3, c0, c1, c2, c3, s0, s1, s2, s3, s4, co);\n"
                  "  input a0, a1, a2, a3, b0, b1, b2, b3, c0, c1, c2, c3;\n  output s0, s1, s2, s3, s4, co;\n"
                  "  assign {co, s4, s3, s2, s1, s0} = {a3, a2, a1, a0} + {b3, b2, b1, b0} + {c3, c2, c1, c0};\n"
                  "endmodule\n"
                : "module VESK_VERILOG(a0, a1, a2, a3, b0, b1, b2, b3, s0, s1, s2, s3, co);\n"
                  "  input a0, a1, a2, a3, b0, b1, b2, b3;\n  output s0, s1, s2, s3, co;\n"
                  "  assign {co, s3, s2, s1, s0} = {a3, a2, a1, a0} + {b3, b2, b1, b0};\nendmodule\n";
  ASSERT_EQ(to_blif(reference, "ref"), "");
  std::string said;
  EXPECT_TRUE(abc_equivalent("cec", "ref.blif", "dut.blif", &said)) << said;
  // One cell that drops its carry is caught.
  CDB_ATOM_ITERM* carry_in = cells[2]->get_input_term_by_type(DB_CARRY_IN);
  design->netlist()->disconnect(carry_in);
  carry_in->tie_to_constant(false);
  ASSERT_EQ(dump(design, "broken"), "");
  EXPECT_FALSE(abc_equivalent("cec", "ref.blif", "broken.blif", &said)) << said;
}

const auto XOR = [](bool a, bool b, bool) { return a != b; };
const auto A = [](bool a, bool, bool) { return a; };
const auto B = [](bool, bool b, bool) { return b; };
const auto NOT_B = [](bool, bool b, bool) { return !b; };

INSTANTIATE_TEST_SUITE_P(
    Families, VlgoAdders,
    ::testing::Values(
        // The carry passes where A and B differ, else it is A.
        ADDER_CASE{"varnel_physical_mask", DEV_FAMILY_VARNEL, true, false, field(XOR) | field(A) << 16},
        ADDER_CASE{"morrowdale_full_adder", DEV_FAMILY_MORROWDALE, false, false, field(A) | field(B) << 16},
        // The second operand is the complement of mask bits 32-47.
        ADDER_CASE{"solbright", DEV_FAMILY_SOLBRIGHT, true, false, field(A) | field(NOT_B) << 32},
        // Each cell adds the parity of its three bits and passes their majority on the share chain.
        ADDER_CASE{"brenlow_ternary", DEV_FAMILY_BRENLOW20KT, true, true,
                   field([](bool a, bool b, bool c) { return (a != b) != c; }) |
                       field([](bool a, bool b, bool c) { return (a + b + c) >= 2; }) << 32}),
    [](const ::testing::TestParamInfo<ADDER_CASE>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

struct ROTATION_CASE {
  const char* name;
  std::vector<std::pair<int, int>> moves;  // input -> pin, 0 for A
  const char* pins;                        // as written; null when refused
  const char* refusal;
};

void PrintTo(const ROTATION_CASE& c, std::ostream* out) { *out << c.name; }

class VlgoRotations : public VlgoDeviceFunction, public ::testing::WithParamInterface<ROTATION_CASE> {};

// f = (A & !B) | C of x, y and z: the dump after the rotation holds the
// signals on their new pins with the mask those pins see, and proves equal to
// the dump before it; the same pins with the old mask (a rotation without its
// mask permutation) are caught. Two signals on one pin cannot be written.
TEST_P(VlgoRotations, LutsAreWrittenOnTheirPhysicalPins) {
  const ROTATION_CASE& p = GetParam();
  DESIGN_BUILDER b;
  CDB_LUTMASK mask;
  ASSERT_TRUE(mask.set_equation("(A&!B)|C"));
  CDB_ATOM_NODE* f = b.lut("f", {b.input("x"), b.input("y"), b.input("z")}, mask.get_value());
  b.output("o", f);
  const HOST_DESIGN* design = b.make_current();
  ASSERT_EQ(dump(design, "golden"), "");
  for (const auto& [input, pin] : p.moves)
    PTI_DEM_MISC::save_pin_rotation(f->get_input_term_by_type(DB_DATAA + input),
                                    static_cast<DB_INPUT_PORT_TYPE>(DB_DATAA + pin));
  if (!p.pins) {
    try {
      VLGO_NETLIST_WRITER::to_text(design->netlist(), "VESK_VERILOG");
      ADD_FAILURE() << "written";
    } catch (const std::runtime_error& e) {
      EXPECT_TRUE(has(e.what(), p.refusal)) << e.what();
    }
    return;
  }
  ASSERT_EQ(dump(design, "revised"), "");
  const std::string golden = file_contents("golden.v"), revised = file_contents("revised.v");
  EXPECT_TRUE(has(revised, p.pins)) << revised;
  std::string said;
  EXPECT_TRUE(abc_equivalent("cec", "golden.blif", "revised.blif", &said)) << said;
  const std::string logical = golden.substr(golden.find("64'h"), 20);
  ASSERT_EQ(to_blif(replaced(revised, revised.substr(revised.find("64'h"), 20), logical), "broken"), "");
  EXPECT_FALSE(abc_equivalent("cec", "golden.blif", "broken.blif", &said)) << said;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VlgoRotations,
    ::testing::Values(
        ROTATION_CASE{"swap", {{0, 2}, {2, 0}}, ".A(\\z ), .B(\\y ), .C(\\x ), .D(1'b1)", nullptr},
        ROTATION_CASE{"cycle", {{0, 1}, {1, 2}, {2, 0}}, ".A(\\z ), .B(\\x ), .C(\\y ), .D(1'b1)", nullptr},
        // The open input D gives its pin up and reads high on the free pin A.
        ROTATION_CASE{"onto_an_open_pin", {{0, 3}}, ".A(1'b1), .B(\\y ), .C(\\z ), .D(\\x ), .E(1'b1)", nullptr},
        ROTATION_CASE{"two_signals_on_one_pin", {{0, 1}}, nullptr, "has inputs DATAA and DATAB on pin DATAB"},
        ROTATION_CASE{"onto_an_unknown_pin",
                      {{0, 6}},
                      nullptr,
                      "has input DATAA on pin DATAG, which the Verilog writer does not support"}),
    [](const ::testing::TestParamInfo<ROTATION_CASE>& info) { return std::string(info.param.name); });

}  // namespace
