// Retiming moves across carry chains and LUTs, checked by the outside tools:
// the host's Verilog writer dumps the design before and after the retiming
// step (registers with their power-up values, the chain as the family adds),
// and the sequential recipe proves the two equivalent, registers powering up
// high and registers reading their data input inverted included; a moved
// register with the wrong power-up value is caught.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_test/host_test.h"
#include "vesk_retime_fixture.h"
#include "vesk_run_program.h"
#include "vesk_seq_check.h"
#include "vesk_test_support.h"
#include "vlgo/vlgo_netlist_writer.h"

namespace {

// Which registers power up high.
enum class POWER_UP { LOW, HIGH, MIXED };  // MIXED: the a and s registers

struct MOVE_CASE {
  const char* name;
  bool chain;    // a carry chain, else one LUT per bit
  bool forward;  // registers in front of the cells with logic behind them, else the other way round
  POWER_UP power_up;
  bool inverted = false;       // each LUT cell reads its a input inverted
  bool data_inverted = false;  // the a and s registers read their data input inverted
  bool refused = false;  // the step keeps no move: it refuses the candidate, saying why
};

void PrintTo(const MOVE_CASE& c, std::ostream* out) { *out << c.name; }

class RetimeOutsideCheck : public ::testing::TestWithParam<MOVE_CASE> {
 protected:
  SCOPED_TEMP_WORKING_DIRECTORY m_cwd;
};

// Four bits, each a cell over a and b with two LUT levels on the other side
// of the registers: a + b over four carry cells (the carry passes where the
// bits differ, else it is the bit of a), or a XOR b, whose value from a high
// and a low register is high (low when the cell reads a inverted).
TEST_P(RetimeOutsideCheck, TheDesignKeepsItsFunction) {
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed";
  const MOVE_CASE& p = GetParam();
  RETIME_FIXTURE f{DEV_FAMILY_MORROWDALE, 1000};
  RETIME_FIXTURE::retime_messages(3);
  CDB_ATOM_NODE* k = f.b.input("k");
  const auto logic = [&](DESIGN_SOURCE in, const std::string& name) {
    return f.b.lut(name + "_l2", {f.b.lut(name + "_l1", {in, k}, 0x6), k}, 0x9);
  };
  const auto reg = [&](DESIGN_SOURCE in, const std::string& name) {
    CDB_ATOM_NODE* r = f.b.reg(name, in, f.clk);
    r->set_power_up_high(p.power_up == POWER_UP::HIGH || (p.power_up == POWER_UP::MIXED && name[0] != 'b'));
    r->get_input_term_by_type(DB_DATA_IN)->set_inverted(p.data_inverted && name[0] != 'b');
    return r;
  };
  CDB_ATOM_NODE* prev = nullptr;
  for (int i = 0; i < 4; ++i) {
    const std::string a = RETIME_FIXTURE::numbered("a", i), b = RETIME_FIXTURE::numbered("b", i);
    const DESIGN_SOURCE x = p.forward ? DESIGN_SOURCE(reg(f.b.input(a), a + "_r")) : logic(reg(f.b.input(a), a + "_r"), a);
    const DESIGN_SOURCE y = p.forward ? DESIGN_SOURCE(reg(f.b.input(b), b + "_r")) : logic(reg(f.b.input(b), b + "_r"), b);
    DESIGN_SOURCE cell;
    if (p.chain) {
      prev = f.b.arith(RETIME_FIXTURE::numbered("x", i), {x, y}, 0, prev);
      prev->set_lutmask(CDB_LUTMASK(6, 0x55556666));
      cell = prev->get_output_term_by_type(DB_SUM_OUT);
    } else {
      CDB_ATOM_NODE* lut = f.b.lut(RETIME_FIXTURE::numbered("x", i), {x, y}, 0x6);
      lut->get_input_term_by_type(DB_DATAA)->set_inverted(p.inverted);
      cell = lut;
    }
    const std::string s = RETIME_FIXTURE::numbered("s", i);
    f.b.output(s, p.forward ? reg(logic(cell, s), s + "_r") : reg(cell, s + "_r"));
  }
  cfg_set_value("vesk_run_pre_apl_retime", "on");
  cfg_set_value("vesk_retime_flop_range", "100");
  cfg_set_value("vesk_rtm_cost_check", "on");
  f.start(VESK_PRE_APL_BLE);
  ASSERT_TRUE(VLGO_NETLIST_WRITER::write(&f.netlist(), "VESK_VERILOG", "golden.v"));
  host_test::MESSAGE_CAPTURE messages;
  VESK_RETIME(nullptr, TDC_INCR_WNS_DOMAIN()).run();
  const std::string kept = std::string(p.forward ? "FwdSucess" : "BwdSucess") + (p.chain ? "CC[" : "[");
  if (!p.refused) {
    EXPECT_TRUE(messages.contains(kept)) << "no " << kept << " move";
  } else {
    EXPECT_FALSE(messages.contains(kept)) << kept;
    EXPECT_TRUE(messages.contains("BwdSkipped[")) << "no candidate refused";
    EXPECT_TRUE(messages.contains("Num Candidates Skipped (inverted data input): ")) << "not in the statistics";
  }
  ASSERT_TRUE(VLGO_NETLIST_WRITER::write(&f.netlist(), "VESK_VERILOG", "revised.v"));
  ASSERT_EQ(vesk_verilog_to_blif("golden.v", "golden.blif"), "");
  ASSERT_EQ(vesk_verilog_to_blif("revised.v", "revised.blif"), "");
  EXPECT_EQ(vesk_seq_equivalent("golden.blif", "revised.blif", 30), "equivalent");
  if (p.refused) return;

  // A moved register that powers up the other way.
  CDB_ATOM_NODE* moved = nullptr;
  for (CDB_ATOM_NODE* atom : f.netlist().nodes())
    if (atom->is_ff() && atom->get_name().find("~RTM") != std::string::npos) moved = atom;
  ASSERT_NE(moved, nullptr);
  moved->set_power_up_high(!moved->get_power_up_high());
  ASSERT_TRUE(VLGO_NETLIST_WRITER::write(&f.netlist(), "VESK_VERILOG", "broken.v"));
  ASSERT_EQ(vesk_verilog_to_blif("broken.v", "broken.blif"), "");
  EXPECT_NE(vesk_seq_equivalent("golden.blif", "broken.blif", 30), "equivalent");
}

INSTANTIATE_TEST_SUITE_P(Moves, RetimeOutsideCheck,
                         ::testing::Values(MOVE_CASE{"chain_forward", true, true, POWER_UP::LOW},
                                           MOVE_CASE{"chain_backward", true, false, POWER_UP::LOW},
                                           MOVE_CASE{"chain_forward_high", true, true, POWER_UP::HIGH},
                                           MOVE_CASE{"chain_backward_high", true, false, POWER_UP::HIGH},
                                           MOVE_CASE{"lut_forward_mixed", false, true, POWER_UP::MIXED},
                                           MOVE_CASE{"lut_backward_mixed", false, false, POWER_UP::MIXED},
                                           // The power-up value an input is read at is its driver's complemented.
                                           MOVE_CASE{"lut_forward_inverted", false, true, POWER_UP::MIXED, true},
                                           MOVE_CASE{"lut_backward_inverted", false, false, POWER_UP::MIXED, true},
                                           // A moved register's inverted data input goes into the
                                           // cell's mask, where a chain's sum cannot take it.
                                           MOVE_CASE{"lut_forward_data_inverted", false, true, POWER_UP::MIXED, true, true},
                                           MOVE_CASE{"lut_backward_data_inverted", false, false, POWER_UP::MIXED, true, true},
                                           MOVE_CASE{"chain_forward_data_inverted", true, true, POWER_UP::MIXED, false, true},
                                           MOVE_CASE{"chain_backward_data_inverted", true, false, POWER_UP::MIXED, false, true,
                                                     true}),
                         [](const ::testing::TestParamInfo<MOVE_CASE>& info) { return std::string(info.param.name); });

}  // namespace
