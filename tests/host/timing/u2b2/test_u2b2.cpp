/*
 * Runs the U2B2 director over a small fixture netlist and checks what it leaves in the
 * process-wide U2B2_PORT_MAP_DB. The tests check which atoms a run maps, the per-atom stamps, the
 * log of runs, and pin names built from an atom's location. An incremental run maps only the
 * listed ids, while a full run maps every leaf atom. Moving an atom through the config creator
 * maps it again, and a forced failure leaves the database untouched.
 */
#include <gtest/gtest.h>

#include "host_test/host_test.h"
#include "tdc_fixture.h"
#include "u2b2/u2b2.h"
#include "u2b2/u2b2_test_hooks.h"
#include "zcu/cdb_db_entries.h"
#include "ztl/ztl_int_set.h"

namespace {

class U2b2 : public ::testing::Test {
 protected:
  // The tests expect runs() to hold only their own run, so the process is reset on both sides of
  // each test.
  void SetUp() override { host_test::reset_process(); }
  void TearDown() override { host_test::reset_process(); }
  TDC_FIXTURE f;
};

TEST_F(U2b2, IncrementalRunMapsTheGivenAtomsAndLogsThem) {
  CDB_ATOM_NODE* l = f.lut("l", 0, 0, 1);
  CDB_ATOM_NODE* r = f.reg("r", 0, 0);
  l->set_location(12, 3);
  CDB_CHIP_DB_ENTRY chip(&f.netlist);
  U2B2_DIRECTOR_ARGS args = U2B2_DIRECTOR_ARGS::get_default_args();
  args.set_incremental(true);
  ZTL_INT_SET_T<unsigned> ids;
  ids.insert(l->get_id());
  ids.insert(999);  // unknown ids are skipped
  args.set_incremental_atoms(ids);
  ASSERT_TRUE(U2B2_DIRECTOR().work(&chip, args));
  U2B2_PORT_MAP_DB& db = U2B2_PORT_MAP_DB::instance();
  // runs() logs one list of atom ids per director run: the unknown id 999 is dropped, and r is
  // absent because it was not listed.
  EXPECT_EQ(db.runs(), (std::vector<std::vector<unsigned>>{{l->get_id()}}));
  // The stamp counts how often an atom was mapped, so it is 1 after this run and 0 for the
  // unmapped r.
  EXPECT_EQ(db.get_stamp(l->get_id()), 1);
  EXPECT_EQ(db.get_stamp(r->get_id()), 0);
  const auto pins = db.get_pin_names(U2B2_LOGICAL_PORT_FACTORY::create(TDC_FIXTURE::in(l, 0)), 1);
  ASSERT_EQ(pins.size(), 1u);
  // The name is "L", then the location 12 and 3 joined by '_', a dot, the WYSIWYG port name and
  // the bit index, so here "L12_3.<port>[0]".
  EXPECT_EQ(pins[0], "L12_3." + TDC_FIXTURE::in(l, 0)->get_wysiwyg_port_name() + "[0]");
  EXPECT_TRUE(db.get_pin_names(U2B2_LOGICAL_PORT_FACTORY::create(TDC_FIXTURE::d(r)), 1).empty());
}

TEST_F(U2b2, FullRunMapsEveryLeafAtomAndMovesRemap) {
  CDB_ATOM_NODE* l = f.lut("l", 0, 0, 1);
  f.reg("r", 0, 0);
  CDB_CHIP_DB_ENTRY chip(&f.netlist);
  ASSERT_TRUE(U2B2_DIRECTOR().work(&chip, U2B2_DIRECTOR_ARGS::get_default_args()));
  U2B2_PORT_MAP_DB& db = U2B2_PORT_MAP_DB::instance();
  ASSERT_EQ(db.runs().size(), 1u);
  EXPECT_EQ(db.runs()[0].size(), 3u);  // clock pad, LUT, register
  l->set_location(4, 1);
  // Re-placing the atom maps it again: its stamp goes from 1 to 2, and its pin names now start
  // with the new location "L4_1.".
  U2B2_CONFIG_CREATOR_MODULE::set_single_atom_location(l);
  EXPECT_EQ(db.get_stamp(l->get_id()), 2);
  EXPECT_EQ(db.get_pin_names(U2B2_LOGICAL_PORT_FACTORY::create(TDC_FIXTURE::out(l)), 1)[0].rfind("L4_1.", 0), 0u);
}

TEST_F(U2b2, AForcedFailureMapsNothing) {
  CDB_ATOM_NODE* l = f.lut("l", 0, 0, 1);
  // With the failure hook set, work() returns false, and neither a stamp nor a run entry may
  // appear.
  host_test::u2b2_force_failure(true);
  CDB_CHIP_DB_ENTRY chip(&f.netlist);
  EXPECT_FALSE(U2B2_DIRECTOR().work(&chip, U2B2_DIRECTOR_ARGS::get_default_args()));
  EXPECT_EQ(U2B2_PORT_MAP_DB::instance().get_stamp(l->get_id()), 0);
  EXPECT_TRUE(U2B2_PORT_MAP_DB::instance().runs().empty());
}

}  // namespace
