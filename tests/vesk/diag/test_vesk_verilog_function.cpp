// The outside checks see what the device computes: a design before and after
// one change is written by the host's Verilog writer (the whole design) and
// by the module's region dump (with the primitive models), and both verdicts
// of the sequential recipe must be the expected one. Each change touches one
// thing the device computes: power-up values, a bypassed in-routing register,
// the asynchronous clear, the order of synchronous clear and load, a carry.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "cdb/cdb_lutmask.h"
#include "cga/cga.h"
#include "design/host_design.h"
#include "diag/vesk_verilog.h"
#include "h/vesk_design.h"
#include "tdc/tdc_accessories.h"
#include "vesk_dump_check.h"
#include "vesk_run_program.h"
#include "vesk_seq_check.h"
#include "vesk_test_support.h"
#include "vesk_timing_fixture.h"
#include "vlgo/vlgo_netlist_writer.h"

namespace {

// A design of one case: the builder's atoms, the region the module dumps and
// the change.
struct CHANGE {
  std::vector<CDB_ATOM_NODE*> region;
  std::function<void(CDB_ATOM_NETLIST&)> edit;
};

struct CASE {
  const char* name;
  std::function<CHANGE(DESIGN_BUILDER&, CDB_ATOM_OTERM* clk)> build;
  bool equivalent;
};

void PrintTo(const CASE& c, std::ostream* out) { *out << c.name; }

void rewire(CDB_ATOM_NETLIST& netlist, CDB_ATOM_ITERM* iterm, CDB_ATOM_OTERM* to) {
  netlist.disconnect(iterm);
  netlist.connect(to, iterm);
}

// l = x & y -> r -> a pad and k -> q; r moves back across l onto two
// registers made beforehand (loadless until then), its loads going to l,
// or one of them, the pad, to a wrong driver: the other new register.
CHANGE moved_back_past_a_pad(DESIGN_BUILDER& b, CDB_ATOM_OTERM* clk, bool pad_to_l) {
  CDB_ATOM_NODE* x = b.input("x");
  CDB_ATOM_NODE* y = b.input("y");
  CDB_ATOM_NODE* l = b.lut("l", {x, y}, 0x1);
  CDB_ATOM_NODE* r = b.reg("r", l, clk);
  CDB_ATOM_NODE* pad = b.output("o", r);
  b.output("o_q", b.reg("q", b.lut("k", {r, y}, 0x6), clk));
  CDB_ATOM_NODE* rx = b.reg("rx", x, clk);
  CDB_ATOM_NODE* ry = b.reg("ry", y, clk);
  return {{l, r}, [=](CDB_ATOM_NETLIST& netlist) {
            rewire(netlist, l->get_input_term_by_type(DB_DATAA), rx->get_single_oterm());
            rewire(netlist, l->get_input_term_by_type(DB_DATAB), ry->get_single_oterm());
            const std::vector<CDB_ATOM_ITERM*> loads(r->get_single_oterm()->begin_iterm_fanout(),
                                                     r->get_single_oterm()->end_iterm_fanout());
            for (CDB_ATOM_ITERM* load : loads)
              rewire(netlist, load, load->get_my_node() == pad && !pad_to_l ? ry->get_single_oterm() : l->get_single_oterm());
            netlist.delete_atom_now(r);
          }};
}

// d, or the next state the synchronous controls give, as the register's new data.
CHANGE demux(DESIGN_BUILDER& b, CDB_ATOM_OTERM* clk, const char* equation) {
  CDB_ATOM_NODE* d = b.input("d");
  CDB_ATOM_NODE* e = b.input("e");
  CDB_ATOM_NODE* c = b.input("c");
  CDB_ATOM_NODE* s = b.input("s");
  CDB_ATOM_NODE* l = b.input("l");
  CDB_ATOM_NODE* r = b.reg("r", d, {.clk = clk, .ena = e, .sclr = c, .sdata = s, .sload = l});
  b.output("o", r);
  CDB_LUTMASK mask;
  EXPECT_TRUE(mask.set_equation(equation));
  // Letters: A the register's own output, B data, C load, D clear, E enable, F data.
  CDB_ATOM_NODE* next = b.lut("next", {r, s, l, c, e, d}, mask.get_value());
  return {{r, next}, [r, next](CDB_ATOM_NETLIST& netlist) {
            rewire(netlist, r->get_input_term_by_type(DB_DATA_IN), next->get_single_oterm());
            for (DB_INPUT_PORT_TYPE type : {DB_ENA, DB_SCLR, DB_SDATA, DB_SLOAD})
              netlist.disconnect(r->get_input_term_by_type(type));
          }};
}

const CASE CASES[] = {
    {"power_up_changed",
     [](DESIGN_BUILDER& b, CDB_ATOM_OTERM* clk) -> CHANGE {
       CDB_ATOM_NODE* r = b.reg("r", b.input("x"), clk);
       r->set_power_up_high(true);
       b.output("o", r);
       return {{r}, [r](CDB_ATOM_NETLIST&) { r->set_power_up_high(false); }};
     },
     false},
    // l2 reads l1 through a bypassed register, then directly.
    {"bypassed_register_left_out",
     [](DESIGN_BUILDER& b, CDB_ATOM_OTERM* clk) -> CHANGE {
       CDB_ATOM_NODE* l1 = b.lut("l1", {b.input("x"), b.input("y")}, 0x8);
       CDB_ATOM_NODE* r = b.reg("r", l1, clk);
       cga_current_interface()->set_bool_data(r, CGA_BOOL_DATA_FF_BYPASS, true);
       CDB_ATOM_NODE* l2 = b.lut("l2", {r}, 0x1);
       CDB_ATOM_NODE* q = b.reg("q", l2, clk);
       b.output("o", q);
       return {{l1, r, l2, q}, [l1, l2](CDB_ATOM_NETLIST& netlist) {
                 rewire(netlist, l2->get_input_term_by_type(DB_DATAA), l1->get_single_oterm());
               }};
     },
     true},
    {"asynchronous_clear_taken_off",
     [](DESIGN_BUILDER& b, CDB_ATOM_OTERM* clk) -> CHANGE {
       CDB_ATOM_NODE* x = b.input("x");
       CDB_ATOM_NODE* clear = b.lut("clear", {b.input("y")}, 0x2);
       CDB_ATOM_NODE* r = b.reg("r", x, {.clk = clk, .aclr = clear});
       b.output("o", r);
       return {{r, clear}, [r](CDB_ATOM_NETLIST& netlist) { netlist.disconnect(r->get_input_term_by_type(DB_ACLR)); }};
     },
     false},
    // The region's output port of a deleted register, driven from l.
    {"register_moved_back_past_a_pad",
     [](DESIGN_BUILDER& b, CDB_ATOM_OTERM* clk) { return moved_back_past_a_pad(b, clk, true); }, true},
    {"register_moved_back_pad_to_a_wrong_driver",
     [](DESIGN_BUILDER& b, CDB_ATOM_OTERM* clk) { return moved_back_past_a_pad(b, clk, false); }, false},
    // The register's controls go into a LUT of its next state.
    {"controls_as_logic",
     [](DESIGN_BUILDER& b, CDB_ATOM_OTERM* clk) { return demux(b, clk, "((((C&B)|(!C&F))&!D)&E)|(!E&A)"); }, true},
    {"load_before_clear",
     [](DESIGN_BUILDER& b, CDB_ATOM_OTERM* clk) { return demux(b, clk, "(((C&B)|(!C&(F&!D)))&E)|(!E&A)"); }, false},
    // a1 + b1 + the carry of a0 + b0, then without that carry.
    {"carry_dropped",
     [](DESIGN_BUILDER& b, CDB_ATOM_OTERM* clk) -> CHANGE {
       CDB_ATOM_NODE* a0 = b.input("a0");
       CDB_ATOM_NODE* b0 = b.input("b0");
       CDB_ATOM_NODE* a1 = b.input("a1");
       CDB_ATOM_NODE* b1 = b.input("b1");
       // The carry passes where A and B differ, else it is A.
       constexpr uint64_t ADDER = 0x55556666;
       CDB_ATOM_NODE* x0 = b.arith("x0", {a0, b0}, 0);
       CDB_ATOM_NODE* x1 = b.arith("x1", {a1, b1}, 0, x0);
       std::vector<CDB_ATOM_NODE*> region{x0, x1};
       for (CDB_ATOM_NODE* cell : {x0, x1}) {
         cell->set_lutmask(CDB_LUTMASK(6, ADDER));
         CDB_ATOM_NODE* r = b.reg(cell->get_name() + "_r", cell->get_output_term_by_type(DB_SUM_OUT), clk);
         b.output(cell->get_name() + "_o", r);
         region.push_back(r);
       }
       return {region, [x1](CDB_ATOM_NETLIST& netlist) {
                 CDB_ATOM_ITERM* carry = x1->get_input_term_by_type(DB_CARRY_IN);
                 netlist.disconnect(carry);
                 carry->tie_to_constant(false);
               }};
     },
     false},
};

class VeskVerilogFunction : public ::testing::TestWithParam<CASE> {
 protected:
  SCOPED_TEMP_WORKING_DIRECTORY m_cwd;
};

TEST_P(VeskVerilogFunction, BothWritersGiveTheExpectedVerdict) {
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed";
  VESK_PROCESS_RESET reset;
  DESIGN_BUILDER b;
  CDB_ATOM_OTERM* clk = b.clock("clk", 1000);
  const CHANGE change = GetParam().build(b, clk);
  HOST_DESIGN* design = b.make_current();
  tdc_create_timing_netlist(*design, 2);
  vesk_create_design(static_cast<VESK_STRATEGY_TYPE>(2), VESK_OPTIONS{});
  std::vector<std::string> verdicts;
  {
    VESK_VERILOG region(change.region, 1, 0, -1, clk);
    region.write("golden", "m", nullptr);
    ASSERT_TRUE(VLGO_NETLIST_WRITER::write(design->netlist(), "VESK_VERILOG", "golden.v"));
    change.edit(*design->netlist());
    region.write("revised", "m", nullptr);
    ASSERT_TRUE(VLGO_NETLIST_WRITER::write(design->netlist(), "VESK_VERILOG", "revised.v"));
    for (const char* side : {"golden", "revised"})
      ASSERT_EQ(vesk_verilog_to_blif(std::string(side) + ".v", std::string(side) + ".blif"), "");
    verdicts.push_back(vesk_seq_equivalent("golden.blif", "revised.blif", 20));
    ASSERT_EQ(vesk_dump_to_blif(region.files().at(0), "m", "region_golden.blif"), "");
    ASSERT_EQ(vesk_dump_to_blif(region.files().at(1), "m", "region_revised.blif"), "");
    verdicts.push_back(vesk_seq_equivalent("region_golden.blif", "region_revised.blif", 20));
  }
  vesk_delete_design();
  tdc_destroy_timing_netlist();
  EXPECT_EQ(verdicts[0] == "equivalent", GetParam().equivalent) << "host writer: " << verdicts[0];
  EXPECT_EQ(verdicts[1] == "equivalent", GetParam().equivalent) << "region dump: " << verdicts[1];
}

INSTANTIATE_TEST_SUITE_P(Changes, VeskVerilogFunction, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<CASE>& info) { return std::string(info.param.name); });

}  // namespace
