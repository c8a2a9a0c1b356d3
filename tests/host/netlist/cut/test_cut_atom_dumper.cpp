/*
 * Builds a small placed design with DESIGN_BUILDER, dumps its atom netlist to JSON and reads it
 * back with design_read_json, expecting the same digest. It also checks that a failed dump writes
 * no file. Each test uses a file named after itself, removed in TearDown, and process state is
 * reset around every test.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "cdb/cdb_atom_netlist.h"
#include "cut/cut_atom_dumper.h"
#include "design/design_file.h"
#include "design/host_design.h"
#include "design_builder.h"
#include "host_test/atom_netlist_digest.h"
#include "host_test/host_test.h"

namespace {

class CutAtomDumperTest : public ::testing::Test {
 protected:
  void SetUp() override { host_test::reset_process(); }
  void TearDown() override {
    std::filesystem::remove(m_path);
    host_test::reset_process();
  }

  // A placed register between a LUT and an output, on a clock.
  HOST_DESIGN* build() {
    DESIGN_BUILDER b;
    CDB_ATOM_OTERM* clk = b.clock("clk", 2000);
    CDB_ATOM_NODE* a = b.input("a");
    CDB_ATOM_NODE* l = b.lut("l", {a, a}, 0x6);
    CDB_ATOM_NODE* r = b.reg("r", l, clk);
    b.output("o", r);
    b.place(l, 1, 0, 0);
    b.place(r, 1, 0, 1);
    return b.make_current();
  }

  // One file per test: ctest runs the tests in parallel in one directory.
  const std::string m_path =
      std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".json";
};

TEST_F(CutAtomDumperTest, ADumpReloadsIntoTheSameNetlist) {
  HOST_DESIGN* design = build();
  const std::string before = host_test::atom_netlist_digest(*design->netlist());
  // The reloaded copy is a separate design, so matching digests show that the dump carries
  // everything the digest covers.
  ASSERT_TRUE(CUT_ATOM_DUMPER(nullptr).dump_atom_netlist(m_path, design->netlist(), true));
  std::string error;
  std::unique_ptr<HOST_DESIGN> copy = design_read_json(m_path, error);
  ASSERT_TRUE(copy) << error;
  EXPECT_EQ(host_test::atom_netlist_digest(*copy->netlist()), before);
}

TEST_F(CutAtomDumperTest, NothingIsWrittenForAnUnwritablePathOrAForeignNetlist) {
  HOST_DESIGN* design = build();
  CDB_ATOM_NETLIST foreign;
  foreign.create_node(CDB_ATOM_LCELL_COMB, "l");
  const CUT_ATOM_DUMPER dumper(nullptr);
  // A path inside a directory that does not exist cannot be written.
  EXPECT_FALSE(dumper.dump_atom_netlist("/nonexistent/d.json", design->netlist(), true));
  // A netlist outside the current design is refused, and neither refused call creates the file.
  EXPECT_FALSE(dumper.dump_atom_netlist(m_path, &foreign, true));
  EXPECT_FALSE(std::filesystem::exists(m_path));
  HOST_DESIGN::set_current(nullptr);
  // With no current design at all, the foreign netlist is still refused.
  EXPECT_FALSE(dumper.dump_atom_netlist(m_path, &foreign, true));
  EXPECT_FALSE(std::filesystem::exists(m_path));
}

}  // namespace
