/*
 * Tests the register-packing engine on the fixture's DSP. It moves a pipeline stage out behind the
 * outputs or in front of the inputs, then checks the DSP's clock parameters and the new registers.
 * It also checks refusals for block conditions that forbid a move, and the usage string. When
 * yosys and berkeley-abc are on the path, each edit is also written as Verilog before and after,
 * converted to BLIF and compared sequentially. Breaking one new register's enable must then make
 * that comparison fail.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "regpack_fixture.h"
#include "vesk_run_program.h"
#include "vesk_seq_check.h"
#include "vesk_test_support.h"
#include "vlgo/vlgo_netlist_writer.h"

namespace {

using REGPACK::STATUS;

// Shared helper used only to read the DSP's registration and clock parameters.
const CUT_MAC_UNIFIED_UTIL MAC;

// Writes the design, lets `edit` change it, writes it again and compares
// both from power-up; then drops the enable of one new register and expects
// the check to catch it.
void expect_equivalent_edit(REGPACK_DSP_FIXTURE& f, const std::function<void()>& edit) {
  // Files are written into a temporary working directory, so the relative names such as golden.v
  // belong to this test alone.
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  ASSERT_TRUE(VLGO_NETLIST_WRITER::write(&f.b.netlist(), "VESK_VERILOG", "golden.v"));
  edit();
  ASSERT_TRUE(VLGO_NETLIST_WRITER::write(&f.b.netlist(), "VESK_VERILOG", "revised.v"));
  // An empty result is treated as success; any other text is shown as the failure.
  ASSERT_EQ(vesk_verilog_to_blif("golden.v", "golden.blif"), "");
  ASSERT_EQ(vesk_verilog_to_blif("revised.v", "revised.blif"), "");
  EXPECT_EQ(vesk_seq_equivalent("golden.blif", "revised.blif", 20), "equivalent");
  ASSERT_FALSE(f.modifier->created.empty());
  // Disconnecting the enable of the first register the edit created must make the designs differ,
  // which shows the comparison can fail.
  f.b.netlist().disconnect(f.modifier->created.front()->get_input_term_by_type(DB_ENA));
  ASSERT_TRUE(VLGO_NETLIST_WRITER::write(&f.b.netlist(), "VESK_VERILOG", "broken.v"));
  ASSERT_EQ(vesk_verilog_to_blif("broken.v", "broken.blif"), "");
  EXPECT_NE(vesk_seq_equivalent("golden.blif", "broken.blif", 20), "equivalent");
}

TEST(RegpackPacker, ForwardMovesTheHighestPipelineStageBehindTheOutputs) {
  REGPACK_DSP_FIXTURE f;
  // A second pipeline clock, plus a second enable and clock terminal, gives the DSP a higher stage
  // to move.
  f.set(CUT_BLOCK_PARAM::MAC_SECOND_PIPELINE_CLOCK, 2);
  f.b.netlist().connect(f.b.input("en2")->get_single_oterm(), f.dsp->create_input_term(DB_ENA, 1));
  f.b.netlist().connect(f.clk, f.dsp->create_input_term(DB_CLOCK, 1));
  // can_unpack_outputs only checks the block; it creates no registers.
  EXPECT_EQ(f.packer()->can_unpack_outputs(), REGPACK::STATUS_SUCCESS);
  EXPECT_TRUE(f.modifier->created.empty());
  // Without the tools only the equivalence part is skipped; the checks above have already run.
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed";
  expect_equivalent_edit(f, [&] { ASSERT_EQ(f.packer()->unpack_outputs(), REGPACK::STATUS_SUCCESS); });
}

TEST(RegpackPacker, ForwardRegistersTakeTheOutputsEnablesAndTheOutputsTheStage) {
  REGPACK_DSP_FIXTURE f;
  f.set(CUT_BLOCK_PARAM::MAC_SECOND_PIPELINE_CLOCK, 2);
  f.b.netlist().connect(f.clk, f.dsp->create_input_term(DB_CLOCK, 1));
  ASSERT_EQ(f.packer()->unpack_outputs(), REGPACK::STATUS_SUCCESS);
  // After the move, stage 2 is no longer registered inside the DSP while stage 1 still is.
  EXPECT_FALSE(MAC.is_input_port_registered(f.dsp, DB_MAC_AX, 2));
  EXPECT_TRUE(MAC.is_input_port_registered(f.dsp, DB_MAC_AX, 1));
  // The output port now runs on clock 2, the clock of the stage it took over.
  EXPECT_EQ(MAC.get_output_port_clock(f.dsp, DB_MAC_RESULTA), 2);
  ASSERT_EQ(f.modifier->created.size(), 4u);  // one per used output bit
  for (const CDB_ATOM_NODE* reg : f.modifier->created) {
    // Each register has REG_UNPACK in its name, shares the source of the DSP's enable 0, and reads
    // a DSP output.
    EXPECT_NE(reg->get_name().find("REG_UNPACK"), std::string::npos);
    EXPECT_EQ(reg->get_input_term_by_type(DB_ENA)->get_source(), f.dsp->get_input_term_by_type(DB_ENA, 0)->get_source());
    EXPECT_EQ(reg->get_input_term_by_type(DB_DATA_IN)->get_source()->get_my_node(), f.dsp);
  }
  EXPECT_EQ(f.reporter->modified.size(), 5u);  // the registers and the DSP
}

TEST(RegpackPacker, BackwardMovesTheLowestStageInFrontOfTheInputs) {
  REGPACK_DSP_FIXTURE f;
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed";
  expect_equivalent_edit(f, [&] { ASSERT_EQ(f.packer()->unpack_inputs(), REGPACK::STATUS_SUCCESS); });
  EXPECT_FALSE(MAC.is_input_port_registered(f.dsp, DB_MAC_AX, 1));
  // Six registers are made, one per AX and AY bit (3 + 3), and AX no longer has stage 1 inside the
  // DSP.
  EXPECT_EQ(f.modifier->created.size(), 6u);
}

TEST(RegpackPacker, AnUnregisteredEdgeLetsTheLevelLeaveTheBlock) {
  REGPACK_DSP_FIXTURE f;
  // Turning off the input clocks leaves no register on the input edge. An asynchronous clear on
  // terminal 1, with clear bits set to 2, gives the new registers a clear to copy.
  f.set(CUT_BLOCK_PARAM::MAC_INPUT_CLOCK + DB_MAC_AX, 0);
  f.set(CUT_BLOCK_PARAM::MAC_INPUT_CLOCK + DB_MAC_AY, 0);
  f.set(CUT_BLOCK_PARAM::MAC_CLEAR_TYPE, CUT_MAC_CLEAR_ASYNC);
  f.set(CUT_BLOCK_PARAM::MAC_CLEAR_BITS, 2);
  f.b.netlist().connect(f.b.input("rst")->get_single_oterm(), f.dsp->create_input_term(DB_ACLR, 1));
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed";
  expect_equivalent_edit(f, [&] { ASSERT_EQ(f.packer()->unpack_inputs(), REGPACK::STATUS_SUCCESS); });
  EXPECT_FALSE(MAC.is_input_port_registered(f.dsp, DB_MAC_AX, 0));
  // Registers read their clear active low: the copy of the DSP's is inverted.
  EXPECT_TRUE(f.modifier->created.front()->get_input_term_by_type(DB_ACLR)->is_inverted());
}

// Each refusal comes from a condition of the block and leaves it alone.
TEST(RegpackPacker, RefusalsNameTheirCondition) {
  // Each case holds a name, the change to make, the direction (true for outputs, false for
  // inputs), the expected status and the family, which defaults to VARNEL.
  struct CASE {
    const char* name;
    std::function<void(REGPACK_DSP_FIXTURE&)> make;
    bool forward;
    STATUS status;
    DEV_FAMILY_ENUM family = DEV_FAMILY_VARNEL;
  };
  // Returns a make function that sets a single parameter, so most cases fit on one line.
  const auto param = [](int id, int value, CDB_PARAMETER_KIND kind = CDB_PARAMETER_ENUM) {
    return [=](REGPACK_DSP_FIXTURE& f) { f.set(id, value, kind); };
  };
  using namespace CUT_BLOCK_PARAM;
  const CASE cases[] = {
      {"no pipeline stage", param(MAC_PIPELINE_CLOCK, 0), true, REGPACK::STATUS_NOTHING_TO_UNPACK},
      {"chain-out adder", param(MAC_CHAINOUT_ADDER, 1, CDB_PARAMETER_BOOL), true, REGPACK::STATUS_CHAIN_OUT_ADDER},
      {"chain-out accumulator",
       [](REGPACK_DSP_FIXTURE& f) {
         f.set(MAC_CHAINOUT_ADDER, 0, CDB_PARAMETER_BOOL);
         f.set(MAC_CHAINOUT_ACCUM, 1, CDB_PARAMETER_BOOL);
       },
       true, REGPACK::STATUS_CHAIN_OUT_ACCUMULATOR},
      {"scan chain", param(MAC_SCAN_CHAIN_FIRST, 1, CDB_PARAMETER_BOOL), false, REGPACK::STATUS_SCAN_CHAIN},
      {"two clocks",
       [](REGPACK_DSP_FIXTURE& f) {
         // A clock from a different source on terminal 1 gives the DSP two clocks.
         f.b.netlist().connect(f.b.clock("clk2", 3000), f.dsp->create_input_term(DB_CLOCK, 1));
       },
       true, REGPACK::STATUS_MISMATCHED_CLOCKS},
      {"no clock", [](REGPACK_DSP_FIXTURE& f) { f.b.netlist().disconnect(f.dsp->get_input_term_by_type(DB_CLOCK, 0)); },
       true, REGPACK::STATUS_NO_CLOCKS},
      {"inverted input", [](REGPACK_DSP_FIXTURE& f) { f.dsp->get_input_term_by_type(DB_MAC_AX, 1)->set_inverted(true); },
       false, REGPACK::STATUS_INVERTED_INPUTS},
      {"VCC input",
       [](REGPACK_DSP_FIXTURE& f) {
         CDB_ATOM_ITERM* bit = f.dsp->get_input_term_by_type(DB_MAC_AY, 2);
         // The bit is disconnected first, so it has no source when it is tied to VCC.
         f.b.netlist().disconnect(bit);
         bit->tie_to_constant(true);
       },
       false, REGPACK::STATUS_VCC_INPUT},
      {"inputs half registered", param(MAC_INPUT_CLOCK + DB_MAC_AY, 0), false,
       REGPACK::STATUS_INPUTS_INCONSISTENTLY_REGISTERED},
      {"outputs half registered",
       [](REGPACK_DSP_FIXTURE& f) { f.b.output("qb", f.dsp->create_output_term(DB_MAC_RESULTB, 0)); }, true,
       REGPACK::STATUS_OUTPUTS_INCONSISTENTLY_REGISTERED},
      {"enables differ",
       [](REGPACK_DSP_FIXTURE& f) {
         // Under MORROWDALE with clock-enable typing, the output moves to clock 2, whose enable
         // en2 differs from en.
         f.set(MAC_CLK_PARAM_TYPE, CUT_MAC_CLK_PARAM_TYPE_CLKEN);
         f.set(MAC_OUTPUT_CLOCK + DB_MAC_RESULTA, 2);
         f.b.netlist().connect(f.b.input("en2")->get_single_oterm(), f.dsp->create_input_term(DB_ENA, 1));
       },
       true, REGPACK::STATUS_MISMATCHED_CLOCK_ENABLES, DEV_FAMILY_MORROWDALE},
      {"clears differ",
       [](REGPACK_DSP_FIXTURE& f) {
         f.set(MAC_CLEAR_TYPE, CUT_MAC_CLEAR_SYNC);
         f.set(MAC_CLEAR_BITS, 3);
         f.b.netlist().connect(f.b.input("c0")->get_single_oterm(), f.dsp->create_input_term(DB_ACLR, 0));
         f.b.netlist().connect(f.b.input("c1")->get_single_oterm(), f.dsp->create_input_term(DB_ACLR, 1));
       },
       false, REGPACK::STATUS_MISMATCHED_CLEARS},
      {"family 28 cannot invert the asynchronous clear",
       [](REGPACK_DSP_FIXTURE& f) {
         f.set(MAC_CLEAR_TYPE, CUT_MAC_CLEAR_ASYNC);
         f.set(MAC_CLEAR_BITS, 2);
         f.b.netlist().connect(f.b.input("c1")->get_single_oterm(), f.dsp->create_input_term(DB_ACLR, 1));
       },
       true, REGPACK::STATUS_INVERTED_INPUTS, DEV_FAMILY_MORROWDALE},
  };
  for (const CASE& c : cases) {
    // Tags every failure inside this iteration with the case name.
    SCOPED_TRACE(c.name);
    // A fresh fixture for each case, so no change carries over to the next one.
    REGPACK_DSP_FIXTURE f(c.family);
    c.make(f);
    const auto packer = f.packer();
    EXPECT_EQ(c.forward ? packer->can_unpack_outputs() : packer->can_unpack_inputs(), c.status);
    // The check and the action must return the same refusal.
    EXPECT_EQ(c.forward ? packer->unpack_outputs() : packer->unpack_inputs(), c.status);
    EXPECT_TRUE(f.modifier->created.empty());
    // A refusal leaves AX's stage 1 registered. The one exception is the case with nothing to
    // unpack, which turned the pipeline clock off.
    EXPECT_TRUE(MAC.is_input_port_registered(f.dsp, DB_MAC_AX, 1) || c.status == REGPACK::STATUS_NOTHING_TO_UNPACK);
  }
}

TEST(RegpackPacker, UsageStringAndReportRows) {
  // 2 of 10 is 20 percent, and 0 of 0 prints as 0 percent.
  EXPECT_EQ(REGPACK::create_usage_string(2, 10), "2 / 10 ( 20 % )");
  EXPECT_EQ(REGPACK::create_usage_string(0, 0), "0 / 0 ( 0 % )");
}

}  // namespace
