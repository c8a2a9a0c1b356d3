// A register whose bypass datum is set is a wire: timed as a data-to-output
// arc and dumped as an assignment, equivalent under the outside tools to the
// design without it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "cga/cga.h"
#include "tdb/tdb_cell.h"
#include "vcm_fixture.h"
#include "vesk_run_program.h"
#include "vlgo/vlgo_netlist_writer.h"

namespace {

namespace fs = std::filesystem;

class VcmBypassTest : public VcmTest {
 protected:
  void TearDown() override {
    if (!m_dir.empty()) fs::remove_all(m_dir);
    VcmTest::TearDown();
  }
  // The netlist's dump read back by yosys as BLIF.
  std::string blif_of(const std::string& name) {
    if (m_dir.empty()) {
      m_dir = fs::temp_directory_path() / ("vcm_bypass_" + std::to_string(getpid()));
      fs::create_directories(m_dir);
    }
    const std::string verilog = (m_dir / (name + ".v")).string(), blif = (m_dir / (name + ".blif")).string();
    EXPECT_TRUE(VLGO_NETLIST_WRITER::write(HOST_DESIGN::current()->netlist(), "VESK_VERILOG", verilog));
    const PROGRAM_RESULT yosys = yosys_write_blif({verilog}, "VESK_VERILOG", blif);
    EXPECT_EQ(yosys.status, 0) << yosys.output;
    return blif;
  }
  fs::path m_dir;
};

// in and in2 feed a LUT a, which feeds r0; r0 and in2 feed a LUT c, which
// feeds r1 and the output.
TEST_F(VcmBypassTest, ABypassedRegisterIsAWireInTimingAndInTheDump) {
  DESIGN_BUILDER b(route_fixture_description());
  CDB_ATOM_OTERM* clk = clock(b, "clk", 0, 0, 0);
  CDB_ATOM_NODE *in1 = b.input("in"), *in2 = b.input("in2");
  b.place_pad(in1, 0, 2, 1);
  b.place_pad(in2, 0, 1, 1);
  CDB_ATOM_NODE* a = lut(b, "a", {in1, in2}, 1, 2, 0);
  CDB_ATOM_NODE* r0 = reg(b, "r0", a, clk, 1, 2, 1);
  CDB_ATOM_NODE* c = lut(b, "c", {r0, in2}, 2, 2, 0);
  c->set_lutmask(CDB_LUTMASK(2, 0x8));
  b.place_pad(b.output("out", reg(b, "r1", c, clk, 2, 2, 1)), 6, 1, 2);
  HOST_DESIGN* design = b.make_current();
  tdc_create_timing_netlist(*design);
  ASSERT_TRUE(route_design(*design).routed);
  const bool tools = equivalence_tools_on_path();
  // A broken dump: the register written as a register.
  const std::string kept = tools ? blif_of("kept") : "";
  VCM vcm(3, true, design->fitcc_env());
  vcm.set_atom_parameter(r0, CGA_BOOL_DATA_FF_BYPASS, 1);
  ASSERT_EQ(vcm.implement(nullptr).status, VCM_STATUS_SUCCESS);
  // No keeper, no clock edge: the data input drives the output.
  const TDB_NETLIST_CELL* cell = tdb()->get_cell_from_atom_id(r0->get_id());
  for (int id : cell->buried_ids()) EXPECT_FALSE(tdb()->get_node(id)->has_flag(tdb_node_flag::REGISTER_KIND));
  const TDB_NODE* d = tdb()->get_tdb_node_from_iterm(r0->get_input_term_by_type(DB_DATA_IN));
  const TDB_NODE* q = tdb()->get_tdb_node_from_oterm(r0->get_single_oterm());
  int arcs = 0;
  for (TDB_EDGE* edge : d->fanout_edges()) arcs += edge->get_dst_node() == q;
  EXPECT_EQ(arcs, 1);
  EXPECT_TRUE(tdb()->get_tdb_node_from_iterm(r0->get_input_term_by_type(DB_CLOCK))->fanout_edges().empty());
  EXPECT_TRUE(sta_incr_check_slack());

  if (!tools) GTEST_SKIP() << "yosys or berkeley-abc is not installed";
  const std::string bypassed = blif_of("bypassed");
  // The reference: the register gone, its data net driving its loads.
  vcm.restore_checkpoint(0);
  vcm.move_port_map_and_routing(r0->get_single_oterm(), a->get_single_oterm());
  vcm.delete_atom(r0);
  const std::string removed = blif_of("removed");
  std::string said;
  EXPECT_TRUE(abc_equivalent("cec", removed, bypassed, &said)) << said;
  EXPECT_FALSE(abc_equivalent("cec", removed, kept, &said)) << said;
}

}  // namespace
