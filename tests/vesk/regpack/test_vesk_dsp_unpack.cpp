// The post-route "dsp_unpack" trick: which connections get a driver, and the
// order in which a connection's DSP sides are tried.
#include <gtest/gtest.h>

#include <memory>

#include "apply/vesk_apply_driver.h"
#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cfg/cfg.h"
#include "design_builder.h"
#include "host_test/host_test.h"
#include "regpack/vesk_dsp_unpack.h"
#include "vesk_test_support.h"

namespace {

struct DspUnpackTrickTest : HOST_PROCESS_TEST {
  void SetUp() override {
    HOST_PROCESS_TEST::SetUp();
    CDB_ATOM_NETLIST& netlist = b.netlist();
    src = netlist.create_node(CDB_ATOM_MAC, "src");
    dst = netlist.create_node(CDB_ATOM_MAC, "dst");
    lut = b.lut("l", {b.input("a")}, 0x2);
    src_out = src->create_output_term(DB_MAC_RESULTA, 0);
    dst_in = dst->create_input_term(DB_MAC_AX, 0);
    netlist.connect(src_out, dst_in);
  }
  DESIGN_BUILDER b;
  CDB_ATOM_NODE *src = nullptr, *dst = nullptr, *lut = nullptr;
  CDB_ATOM_OTERM* src_out = nullptr;
  CDB_ATOM_ITERM* dst_in = nullptr;
};

TEST_F(DspUnpackTrickTest, CommandsByDspSidePreferringTheSource) {
  using COMMANDS = std::vector<VESK_DSP_UNPACK_COMMAND>;
  EXPECT_EQ(vesk_dsp_unpack_commands(src, lut), (COMMANDS{{src, 1}}));
  EXPECT_EQ(vesk_dsp_unpack_commands(lut, dst), (COMMANDS{{dst, 0}}));
  EXPECT_EQ(vesk_dsp_unpack_commands(src, dst), (COMMANDS{{src, 1}, {dst, 0}}));
  host_test::THROWING_INTERNAL_ERRORS throwing;
  EXPECT_THROW(vesk_dsp_unpack_commands(lut, lut), host_test::INTERNAL_ERROR);
}

TEST_F(DspUnpackTrickTest, DriversOnlyWhenOnAndBetweenTwoAtomsWithADsp) {
  CDB_ATOM_ITERM* lut_in = lut->get_input_term_by_type(DB_DATAA);
  ASSERT_NE(lut_in, nullptr);
  {
    VESK_DSP_UNPACK_TRICK off;  // vesk_enable_dsp_unpack_post_route is off by default
    EXPECT_EQ(off.create_driver(nullptr, src_out, dst_in), nullptr);
  }
  cfg_set_value("vesk_enable_dsp_unpack_post_route", "on");
  VESK_DSP_UNPACK_TRICK on;
  std::unique_ptr<VESK_APPLY_DRIVER> driver(on.create_driver(nullptr, src_out, dst_in));
  EXPECT_NE(driver, nullptr);
  CDB_ATOM_ITERM* own = src->create_input_term(DB_MAC_AX, 0);
  EXPECT_EQ(on.create_driver(nullptr, src_out, own), nullptr);  // inside one DSP
  EXPECT_EQ(on.create_driver(nullptr, b.input("p")->get_single_oterm(), lut_in), nullptr);
  EXPECT_EQ(on.m_mi, 0);
  EXPECT_TRUE(on.m_not_bob);
  EXPECT_EQ(on.m_ma, 0);
}

}  // namespace
