// The in-house unpacking of a pipeline stage on small DSP fixtures: the
// stage test's refusals with the statuses they record, the control-inversion
// and blocking-input tests, the constant ports, the flow's statuses 17 and
// 19, and the edits it keeps (unpackings, pipeline moves, released clears),
// each proved sequentially equivalent to the block before by the outside
// tools.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <functional>
#include <set>

#include "cfg/cfg.h"
#include "design/vesk_terminals.h"
#include "host_test/host_test.h"
#include "regpack/vesk_regpack.h"
#include "regpack/vesk_regpack_reporter.h"
#include "vesk_regpack_fixture.h"
#include "vesk_run_program.h"
#include "vesk_seq_check.h"
#include "vesk_test_support.h"
#include "vlgo/vlgo_netlist_writer.h"

namespace {

using F = REGPACK_DSP_FIXTURE;
using namespace CUT_BLOCK_PARAM;

CDB_ATOM_OTERM* pad(F& f, const std::string& name) { return f.f.b.input(name)->get_single_oterm(); }
CDB_ATOM_ITERM* pin(F& f, int port, unsigned index) {
  CDB_ATOM_ITERM* term = f.dsp->get_input_term_by_type(port, index);
  return term ? term : f.dsp->create_input_term(port, index);
}
void drive(F& f, int port, unsigned index, const std::string& from) {
  f.f.b.netlist().connect(pad(f, from), pin(f, port, index));
}
// An output of the block with a LUT and a register behind it.
void load(F& f, int port, unsigned index, const std::string& name) {
  f.f.b.reg(name + "_q", f.f.b.lut(name, {f.dsp->create_output_term(port, index)}, 0x2), f.f.clk);
}
// Family 28's blocks have one clock and an enable selection per register.
void one_clock(F& f) { f.set(MAC_CLK_PARAM_TYPE, CUT_MAC_CLK_PARAM_TYPE_CLKEN); }

struct STATUS_CASE {
  const char* name;
  DEV_FAMILY_ENUM family;
  std::function<void(F&)> setup;
  int stage;
  bool forward;
  const char* message;
  int status;
};
void PrintTo(const STATUS_CASE& c, std::ostream* out) { *out << c.name; }

class RegpackStageStatus : public F, public ::testing::WithParamInterface<STATUS_CASE> {
 public:
  RegpackStageStatus() : F(GetParam().family) {}
};

// Pipeline stage 1 in use on clock 1, then the case's change.
TEST_P(RegpackStageStatus, RefusesWithItsStatus) {
  const STATUS_CASE& c = GetParam();
  set(MAC_PIPELINE_CLOCK, 1);
  c.setup(*this);
  VESK_REGPACK& regpack = pass();
  regpack.record_prototype_register();
  host_test::MESSAGE_CAPTURE capture;
  EXPECT_FALSE(regpack.can_unpack_stage(dsp, c.stage, c.forward, false));
  EXPECT_TRUE(capture.contains(c.message)) << ::testing::PrintToString(capture.texts());
  const VESK_RP::REPORTER::STATUS* status = regpack.reporter().find_status(dsp);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->state, 1);
  EXPECT_EQ(status->statuses, std::set<int>{c.status});
}

// Statuses 7 and 14 (inputs or outputs partly registered) are never
// recorded: a partly registered side is not registered, which an earlier
// test refuses with status 5.
INSTANTIATE_TEST_SUITE_P(
    Statuses, RegpackStageStatus,
    ::testing::Values(
        STATUS_CASE{"protected", DEV_FAMILY_VARNEL, [](F& f) { f.dsp->set_modifiable(false); }, 1, true,
                    "Rejected: MAC cannot be modified", REGPACK::STATUS_DONT_TOUCH},
        STATUS_CASE{"stage_unused", DEV_FAMILY_VARNEL, [](F& f) { f.set(MAC_PIPELINE_CLOCK, 0); }, 1, true,
                    "Rejected: stage 1 is not enabled", REGPACK::STATUS_OTHER},
        STATUS_CASE{"no_clock_pin", DEV_FAMILY_VARNEL, [](F& f) { f.set(MAC_PIPELINE_CLOCK, 2); }, 1, true,
                    "Rejected: clock is NULL", REGPACK::STATUS_NO_CLOCKS},
        STATUS_CASE{"undriven_clock", DEV_FAMILY_VARNEL,
                    [](F& f) {
                      f.set(MAC_PIPELINE_CLOCK, 2);
                      pin(f, DB_CLOCK, 1);
                    },
                    1, true, "Rejected: clock source is NULL", REGPACK::STATUS_NO_CLOCKS},
        STATUS_CASE{"two_clocks", DEV_FAMILY_VARNEL, [](F& f) { drive(f, DB_CLOCK, 1, "clk2"); }, 1, true,
                    "Rejected: multiple clocks", REGPACK::STATUS_MISMATCHED_CLOCKS},
        STATUS_CASE{"two_enables", DEV_FAMILY_MORROWDALE,
                    [](F& f) {
                      one_clock(f);
                      f.set(MAC_OUTPUT_CLOCK + DB_MAC_RESULTA, 2);
                      drive(f, DB_ENA, 0, "e0");
                      drive(f, DB_ENA, 1, "e1");
                    },
                    1, true, "Rejected: multiple clock enables", REGPACK::STATUS_MISMATCHED_CLOCK_ENABLES},
        STATUS_CASE{"inverted_enable", DEV_FAMILY_MORROWDALE,
                    [](F& f) {
                      one_clock(f);
                      drive(f, DB_ENA, 0, "e0");
                      pin(f, DB_ENA, 0)->set_inverted(true);
                    },
                    1, true, "Rejected: FF ena does not have programmable inversion", REGPACK::STATUS_INVERTED_INPUTS},
        STATUS_CASE{"outputs_partly_registered", DEV_FAMILY_VARNEL,
                    [](F& f) {
                      f.set(MAC_PIPELINE_CLOCK, 0);
                      f.set(MAC_SECOND_PIPELINE_CLOCK, 1);
                      f.width(DB_MAC_RESULTB, 1);
                      load(f, DB_MAC_RESULTB, 0, "rb");
                    },
                    2, true, "Rejected: stage 3 is not registered", REGPACK::STATUS_OTHER},
        STATUS_CASE{"chainout_adder", DEV_FAMILY_VARNEL, [](F& f) { f.set(MAC_CHAINOUT_ADDER, 1); }, 1, true,
                    "Rejected: chainout adder is used", REGPACK::STATUS_CHAIN_OUT_ADDER},
        STATUS_CASE{"chainout_accumulator", DEV_FAMILY_VARNEL, [](F& f) { f.set(MAC_CHAINOUT_ACCUM, 1); }, 1, true,
                    "Rejected: chainout accum is used", REGPACK::STATUS_CHAIN_OUT_ACCUMULATOR},
        STATUS_CASE{"inputs_partly_registered", DEV_FAMILY_VARNEL,
                    [](F& f) {
                      f.width(DB_MAC_AY, 1);
                      drive(f, DB_MAC_AY, 0, "y0");
                    },
                    1, false, "Rejected: stage 0 are not registered", REGPACK::STATUS_OTHER},
        STATUS_CASE{"scan_in", DEV_FAMILY_VARNEL, [](F& f) { drive(f, DB_MAC_SCANIN, 0, "s0"); }, 1, false,
                    "Rejected: scanin is used", REGPACK::STATUS_SCAN_CHAIN},
        STATUS_CASE{"scan_out", DEV_FAMILY_VARNEL, [](F& f) { load(f, DB_MAC_SCANOUT, 0, "so"); }, 1, false,
                    "Rejected: scanout is used", REGPACK::STATUS_SCAN_CHAIN},
        STATUS_CASE{"different_clears", DEV_FAMILY_VARNEL,
                    [](F& f) {
                      drive(f, DB_ACLR, 0, "c0");
                      drive(f, DB_ACLR, 1, "c1");
                    },
                    1, false, "Rejected: CLR0 != CLR1", REGPACK::STATUS_MISMATCHED_CLEARS},
        STATUS_CASE{"vcc_bit_without_vcc_unpacking", DEV_FAMILY_VARNEL,
                    [](F& f) {
                      cfg_set_value("vesk_regpack_allow_vcc_unpacking", "off");
                      f.width(DB_MAC_AX, 3);
                      pin(f, DB_MAC_AX, 2)->tie_to_constant(true);
                    },
                    1, false, "Rejected: DSP iterm is not unpackable VCC", REGPACK::STATUS_VCC_INPUT},
        STATUS_CASE{"inverted_data_bit", DEV_FAMILY_VARNEL, [](F& f) { pin(f, DB_MAC_AX, 0)->set_inverted(true); }, 1,
                    false, "Rejected: DSP iterm is inverted", REGPACK::STATUS_INVERTED_INPUTS}),
    [](const auto& info) { return std::string(info.param.name); });

// A routed block: its connections have routes.
struct RegpackStageRoutedTest : REGPACK_ROUTED_DSP_FIXTURE {
  RegpackStageRoutedTest() : REGPACK_ROUTED_DSP_FIXTURE({{MAC_PIPELINE_CLOCK, 1}}) {}
};

TEST_F(RegpackStageRoutedTest, PreroutedConnectionsRefuseWithStatus18) {
  cfg_set_value("msg_debug_level.VESK", "2");
  VESK_REGPACK regpack(nullptr, TDC_INCR_WNS_DOMAIN());
  host_test::MESSAGE_CAPTURE capture;
  EXPECT_FALSE(regpack.can_unpack_stage(dsp, 1, true, false));
  EXPECT_TRUE(capture.contains("Rejected: has pre-routed connections"));
  EXPECT_EQ(regpack.reporter().find_status(dsp)->statuses, std::set<int>{REGPACK::STATUS_PREROUTED_CONNECTIONS});
}

struct RegpackStageTest : F {
  explicit RegpackStageTest(DEV_FAMILY_ENUM family = DEV_FAMILY_VARNEL) : F(family) {}
};
struct RegpackStage28Test : RegpackStageTest {
  RegpackStage28Test() : RegpackStageTest(DEV_FAMILY_MORROWDALE) {}
};

// Family 28's register has no programmable inversion on its clears and
// enable. Its clear is active low where the block's is active high, so only
// an inverted block clear fits it; its synchronous clear and enable are active
// high like the block's, so only plain ones fit. Backward unpacking also
// looks at clear 0, forward at clear 1 only.
TEST_F(RegpackStage28Test, ControlInversionInBothPolarities) {
  one_clock(*this);
  drive(*this, DB_ACLR, 1, "c1");
  drive(*this, DB_ACLR, 0, "c0");
  drive(*this, DB_ENA, 0, "e0");
  VESK_REGPACK& regpack = pass();
  regpack.record_prototype_register();
  struct CASE {
    int clear_type;
    bool clear1_inverted, clear0_inverted, enable_inverted, forward;
    bool fits;
  };
  const CASE cases[] = {
      {CUT_MAC_CLEAR_ASYNC, false, true, false, true, false}, {CUT_MAC_CLEAR_ASYNC, true, false, false, true, true},
      {CUT_MAC_CLEAR_ASYNC, true, false, false, false, false}, {CUT_MAC_CLEAR_ASYNC, true, true, false, false, true},
      {CUT_MAC_CLEAR_SYNC, true, false, false, true, false},   {CUT_MAC_CLEAR_SYNC, false, false, false, false, true},
      {CUT_MAC_CLEAR_SYNC, false, false, true, true, false},
  };
  for (const CASE& c : cases) {
    set(MAC_CLEAR_TYPE, c.clear_type);
    pin(*this, DB_ACLR, 1)->set_inverted(c.clear1_inverted);
    pin(*this, DB_ACLR, 0)->set_inverted(c.clear0_inverted);
    pin(*this, DB_ENA, 0)->set_inverted(c.enable_inverted);
    host_test::MESSAGE_CAPTURE capture;
    EXPECT_EQ(regpack.check_control_inversion(dsp, c.forward), c.fits)
        << c.clear_type << c.clear1_inverted << c.clear0_inverted << c.enable_inverted << c.forward;
    if (!c.fits) {
      EXPECT_TRUE(capture.contains(c.enable_inverted ? "Rejected: FF ena does not have programmable inversion"
                                                     : "Rejected: FF aclr/sclr does not have programmable inversion"));
    }
  }
}

// Family 48's register inverts any control: every polarity fits.
TEST_F(RegpackStageTest, ControlInversionWithProgrammableInversion) {
  drive(*this, DB_ACLR, 1, "c1");
  drive(*this, DB_ENA, 0, "e0");
  VESK_REGPACK& regpack = pass();
  regpack.record_prototype_register();
  for (const bool inverted : {false, true}) {
    pin(*this, DB_ACLR, 1)->set_inverted(inverted);
    pin(*this, DB_ENA, 0)->set_inverted(inverted);
    EXPECT_TRUE(regpack.check_control_inversion(dsp, true));
    EXPECT_TRUE(regpack.check_control_inversion(dsp, false));
  }
}

TEST(RegpackSisterPorts, PortsThatShareARegisterConfiguration) {
  struct ROW {
    int port;
    std::vector<int> sisters;
  };
  const ROW rows[] = {
      {DB_MAC_AX, {DB_MAC_AY, DB_MAC_AZ}},       {DB_MAC_COEFSELA, {DB_MAC_AY, DB_MAC_AZ}},
      {DB_MAC_AY, {DB_MAC_AX, DB_MAC_COEFSELA}}, {DB_MAC_AZ, {DB_MAC_AX, DB_MAC_COEFSELA}},
      {DB_MAC_BX, {DB_MAC_BY, DB_MAC_COEFSELB}}, {DB_MAC_BZ, {DB_MAC_BY, DB_MAC_COEFSELB}},
      {DB_MAC_BY, {DB_MAC_BX, DB_MAC_BZ}},       {DB_MAC_COEFSELB, {DB_MAC_BX, DB_MAC_BZ}},
      {DB_MAC_CX, {DB_MAC_CY}},                  {DB_MAC_CY, {DB_MAC_CX}},
      {DB_MAC_DX, {DB_MAC_DY}},                  {DB_MAC_DY, {DB_MAC_DX}},
      {DB_MAC_NEGATE, {}},
  };
  std::vector<int> out = {1};
  for (const ROW& row : rows) {
    vesk_regpack_sister_ports(row.port, out);
    EXPECT_EQ(out, row.sisters) << row.port;
  }
}

// A registered port with a VCC bit needs no register on that bit when its
// sisters are registered alike and have none; unregistered controls always
// count. Such ports do not block backward unpacking while VCC unpacking is on.
TEST_F(RegpackStageTest, ConstantPortsAndBlockingInputs) {
  width(DB_MAC_AX, 3);
  width(DB_MAC_AY, 1);
  width(DB_MAC_BX, 1);
  pin(*this, DB_MAC_AX, 2)->tie_to_constant(true);
  drive(*this, DB_MAC_AY, 0, "y0");
  drive(*this, DB_MAC_NEGATE, 0, "neg");
  set(MAC_INPUT_CLOCK + DB_MAC_AY, 1);
  VESK_REGPACK& regpack = pass();
  auto constant_ports = [&] {
    std::vector<int> ports;
    regpack.collect_constant_ports(dsp, ports);
    return std::set<int>(ports.begin(), ports.end());
  };
  const std::set<int> controls = {DB_MAC_NEGATE, DB_MAC_SUB};
  auto with = [&](std::set<int> ports) {
    ports.insert(controls.begin(), controls.end());
    return ports;
  };
  EXPECT_EQ(constant_ports(), with({DB_MAC_AX}));
  EXPECT_FALSE(regpack.has_blocking_input_terminal(dsp));
  // A sister on another clock, or with a VCC bit of its own.
  set(MAC_INPUT_CLOCK + DB_MAC_AY, 2);
  EXPECT_EQ(constant_ports(), with({}));
  set(MAC_INPUT_CLOCK + DB_MAC_AY, 1);
  pin(*this, DB_MAC_AY, 0)->tie_to_constant(true);
  EXPECT_EQ(constant_ports(), with({}));
  {
    host_test::MESSAGE_CAPTURE capture;
    EXPECT_TRUE(regpack.has_blocking_input_terminal(dsp));
    EXPECT_TRUE(capture.contains("Rejected: DSP iterm is not unpackable VCC"));
  }
  // A registered control leaves the set; in mode 4 the b ports never join it.
  set(MAC_INPUT_CLOCK + DB_MAC_NEGATE, 1);
  pin(*this, DB_MAC_BX, 0)->tie_to_constant(true);
  set(MAC_INPUT_CLOCK + DB_MAC_BX, 1);
  EXPECT_EQ(constant_ports(), (std::set<int>{DB_MAC_SUB, DB_MAC_BX}));
  set(MAC_BASIC_MODE, CUT_MAC_MODE_18X18_PLUS_36);
  EXPECT_EQ(constant_ports(), (std::set<int>{DB_MAC_SUB}));
}

// ay[0] tied to VCC and registered like ax: the block multiplies ax by 1,
// so what it computes depends on its inputs; the registers behind it drive
// design outputs, so that the outside check sees it.
void multiply_by_one(F& f) {
  f.width(DB_MAC_AY, 1);
  pin(f, DB_MAC_AY, 0)->tie_to_constant(true);
  f.set(MAC_INPUT_CLOCK + DB_MAC_AY, 1);
  std::vector<CDB_ATOM_NODE*> registers;
  for (CDB_ATOM_NODE* atom : f.f.b.netlist().nodes(CDB_TRAVERSE::FLATTEN))
    if (atom->is_ff()) registers.push_back(atom);
  for (CDB_ATOM_NODE* reg : registers) f.f.b.output(reg->get_name() + "_y", reg);
}

// The fixture's block for a test that makes one per case.
struct DSP_BLOCK : REGPACK_DSP_FIXTURE {
  using REGPACK_DSP_FIXTURE::REGPACK_DSP_FIXTURE;
  void TestBody() override {}
};

// The golden dump of the design as it is now; `check` compares the design
// as it is then with it, from power-up.
struct SEQUENTIAL_CHECK {
  explicit SEQUENTIAL_CHECK(const CDB_ATOM_NETLIST* netlist) : m_netlist(netlist) {
    EXPECT_TRUE(VLGO_NETLIST_WRITER::write(netlist, "VESK_VERILOG", "golden.v"));
    EXPECT_EQ(vesk_verilog_to_blif("golden.v", "golden.blif"), "");
  }
  std::string check() const {
    if (!VLGO_NETLIST_WRITER::write(m_netlist, "VESK_VERILOG", "revised.v")) return "revised not written";
    const std::string said = vesk_verilog_to_blif("revised.v", "revised.blif");
    return said.empty() ? vesk_seq_equivalent("golden.blif", "revised.blif", 10) : said;
  }
  SCOPED_TEMP_WORKING_DIRECTORY m_cwd;
  const CDB_ATOM_NETLIST* m_netlist;
};

// The registers the pass made under `name`.
std::vector<CDB_ATOM_NODE*> made(const CDB_ATOM_NETLIST* netlist, const std::string& name) {
  std::vector<CDB_ATOM_NODE*> out;
  for (CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN))
    if (atom->is_alive() && atom->is_ff() && atom->get_name().find(name) != std::string::npos) out.push_back(atom);
  return out;
}
const CDB_ATOM_OTERM* source_of(const CDB_ATOM_NODE* atom, int port) {
  const CDB_ATOM_ITERM* term = atom->get_input_term_by_type(port);
  return term ? term->get_source() : nullptr;
}

// Stage s on clock 2 with enable 2; the edge on the other side registered on
// clock 1 with enable 1. Unpacked, the edge's registers take clock 2's
// selection, and the new fabric registers run on the stage's clock with the
// edge's old enable: the two levels keep their order and enables. Bits tied
// to GND (ax[2]) or VCC (ay[0]) get no register.
TEST(RegpackStageUnpack, TheStageLeavesTheBlockBehindItsEdgeRegisters) {
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed";
  struct CASE {
    int stage;
    bool forward;
    const char* name;
    size_t registers;
  };
  const CASE cases[] = {{1, false, "DSP_UNPACK", 2}, {2, true, "REG_UNPACK", 2}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    DSP_BLOCK g(DEV_FAMILY_VARNEL);
    g.SetUp();
    g.width(DB_MAC_AX, 3);
    pin(g, DB_MAC_AX, 2)->tie_to_constant(false);
    multiply_by_one(g);
    g.f.b.netlist().connect(g.f.clk, pin(g, DB_CLOCK, 1));
    drive(g, DB_ENA, 0, "en0");
    drive(g, DB_ENA, 1, "en1");
    g.set(c.stage == 1 ? MAC_PIPELINE_CLOCK : MAC_SECOND_PIPELINE_CLOCK, 2);
    // The fmax test has its own tests.
    cfg_set_value("vesk_regpack_fmax_threshold_2_level", "2000");
    cfg_set_value("vesk_regpack_fmax_threshold_3_level", "2000");
    cfg_set_value("vesk_regpack_input_threshold", "100000");
    cfg_set_value("vesk_regpack_output_threshold", "100000");
    VESK_REGPACK& regpack = g.pass();
    regpack.record_prototype_register();
    regpack.prepare_timing();
    SEQUENTIAL_CHECK seq(g.f.design->netlist());
    ASSERT_TRUE(regpack.unpack_stage(g.dsp, c.stage, c.forward));
    const CUT_MAC_UNIFIED_UTIL util;
    EXPECT_FALSE(util.is_input_port_registered(g.dsp, DB_MAC_AX, c.stage));
    // The edge's registers took the stage's clock; the other side is as it was.
    EXPECT_EQ(util.get_input_port_clock(g.dsp, DB_MAC_AX, 0), c.forward ? 1 : 2);
    EXPECT_EQ(util.get_output_port_clock(g.dsp, DB_MAC_RESULTA), c.forward ? 2 : 1);
    const std::vector<CDB_ATOM_NODE*> registers = made(g.f.design->netlist(), c.name);
    ASSERT_EQ(registers.size(), c.registers);
    for (const CDB_ATOM_NODE* reg : registers) {
      EXPECT_EQ(source_of(reg, DB_CLOCK), g.f.clk);
      EXPECT_EQ(source_of(reg, DB_ENA), source_of(g.dsp, DB_ENA)) << "the edge's old enable, 8[0]";
    }
    EXPECT_TRUE(pin(g, DB_MAC_AX, 2)->is_logical_gnd());
    EXPECT_TRUE(pin(g, DB_MAC_AY, 0)->is_logical_vcc());
    EXPECT_EQ(seq.check(), "equivalent");
  }
}

// Family 28 keeps its single pipeline stage at stage 2, or at stage 1 when
// the pre-adder or coefficients are in use and the outputs are registered.
TEST(RegpackStageNormalize, Family28PipelineMovesKeepTheFunction) {
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed";
  struct CASE {
    bool preadder;
    int from, to;
  };
  for (const CASE c : {CASE{false, 1, 2}, CASE{true, 2, 1}}) {
    DSP_BLOCK g(DEV_FAMILY_MORROWDALE);
    g.SetUp();
    one_clock(g);
    multiply_by_one(g);
    g.set(MAC_PREADDER, c.preadder);
    g.set(c.from == 1 ? MAC_PIPELINE_CLOCK : MAC_SECOND_PIPELINE_CLOCK, 1);
    VESK_REGPACK& regpack = g.pass();
    SEQUENTIAL_CHECK seq(g.f.design->netlist());
    host_test::MESSAGE_CAPTURE capture;
    regpack.normalize_pipeline(g.dsp, true);
    EXPECT_TRUE(capture.contains(fmt::format("Register move from stage {} to stage {} is accepted! Mac=dsp", c.from, c.to)));
    EXPECT_TRUE(capture.contains("Checking post vesk_regpack legality on dsp"));
    EXPECT_FALSE(regpack.is_stage_registered(g.dsp, c.from));
    EXPECT_TRUE(regpack.is_stage_registered(g.dsp, c.to));
    EXPECT_EQ(seq.check(), "equivalent") << c.preadder;
  }
}

// Clears the block does not use are released; with no clear bit in use the
// clear type goes to none.
TEST(RegpackStageClears, UnusedClearsAreReleased) {
  struct CASE {
    int type, bits;
    bool clear0, clear1;  // still connected after
    int type_after;
  };
  const CASE cases[] = {
      {CUT_MAC_CLEAR_NONE, 0, false, false, CUT_MAC_CLEAR_NONE}, {CUT_MAC_CLEAR_ASYNC, 1, true, false, CUT_MAC_CLEAR_ASYNC},
      {CUT_MAC_CLEAR_SYNC, 2, false, true, CUT_MAC_CLEAR_SYNC},  {CUT_MAC_CLEAR_ASYNC, 3, true, true, CUT_MAC_CLEAR_ASYNC},
      {CUT_MAC_CLEAR_ASYNC, 0, false, false, CUT_MAC_CLEAR_NONE},
  };
  for (const CASE& c : cases) {
    DSP_BLOCK g(DEV_FAMILY_MORROWDALE);
    g.SetUp();
    drive(g, DB_ACLR, 0, "c0");
    drive(g, DB_ACLR, 1, "c1");
    g.set(MAC_CLEAR_TYPE, c.type);
    g.set(MAC_CLEAR_BITS, c.bits);
    VESK_REGPACK& regpack = g.pass();
    regpack.cleanup_clears(g.dsp);
    EXPECT_EQ(pin(g, DB_ACLR, 0)->is_connected(), c.clear0) << c.type << c.bits;
    EXPECT_EQ(pin(g, DB_ACLR, 1)->is_connected(), c.clear1) << c.type << c.bits;
    EXPECT_EQ(regpack.mac_util().get_clear_type(g.dsp), c.type_after) << c.type << c.bits;
    EXPECT_EQ(regpack.modified_atoms().contains(g.dsp->get_id()), !(c.clear0 && c.clear1)) << c.type << c.bits;
  }
}

// The flow records 19 for a block the user keeps packed (and leaves it as
// it is) and 17 for a block without LUT neighbours.
TEST_F(RegpackStageTest, TheFlowRecordsUserRefusalsAndBlocksAwayFromLuts) {
  set(MAC_PIPELINE_CLOCK, 1);
  set(MAC_OUTPUT_CLOCK + DB_MAC_RESULTA, 0);  // balancing would move stage 1 to 3
  CDB_ATOM_NETLIST& netlist = f.b.netlist();
  CDB_ATOM_NODE* lone = netlist.create_node(CDB_ATOM_MAC, "lone");
  netlist.connect(f.clk, lone->create_input_term(DB_CLOCK, 0));
  netlist.connect(f.b.reg("r", f.b.input("p"), f.clk)->get_single_oterm(), lone->create_input_term(DB_MAC_AX, 0));
  f.b.output("lo", lone->create_output_term(DB_MAC_RESULTA, 0));
  VESK_REGPACK& regpack = pass();
  vesk_add_string_assignment(dsp->get_instance_name(), 6, 837, "52");
  regpack.run_inhouse_flow();
  EXPECT_EQ(regpack.reporter().find_status(dsp)->statuses, std::set<int>{REGPACK::STATUS_DISABLED_BY_USER});
  EXPECT_EQ(regpack.reporter().find_status(lone)->statuses, std::set<int>{REGPACK::STATUS_NOT_CONNECTED_TO_LUTS});
  EXPECT_TRUE(regpack.is_stage_registered(dsp, 1));
  EXPECT_FALSE(regpack.modified_atoms().contains(dsp->get_id()));
}

}  // namespace
