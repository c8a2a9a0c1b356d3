/*
 * Tests the process-wide fitter accessors against the current HOST_DESIGN. With none current they
 * return nullptr; with one current, the fitter environment, chip database entry, hierarchy root
 * and device manager all reach the same netlist and device. The fixture builds a six-column,
 * four-row device and a netlist holding one LUT and makes them the current design. Tests then
 * clear the current design or mark it routed and watch the accessors follow. Later tests cover the
 * device grid, partitions, recorded u2b2 calls, the timing utility, location constraints, region
 * lists, facade term positions and delays, and constraint bookkeeping as atoms come and go.
 */
#include <gtest/gtest.h>

#include "cdb/cdb_atom_netlist.h"
#include "design/host_design.h"
#include "dev/dev_device.h"
#include "dev/dmgr_utility.h"
#include "fitcc/fitcc_design.h"
#include "fitcc/fitcc_device.h"
#include "fitcc/fitcc_env.h"
#include "fmain/fmain_constraint.h"
#include "design_builder.h"
#include "fmain/fmain_env.h"
#include "fdi/fdi_timing_model.h"
#include "fmain/fmain_vpr_facade.h"
#include "pti/pti_delay_model.h"
#include "tdc/tdc_accessories.h"
#include "place/lab_manager.h"
#include "place/place_db.h"
#include "host_test/host_test.h"
#include "zcu/zcu_framework.h"
#include "zhd/zhd.h"
#include "zpr/zpr_wireluts.h"

namespace {

class FitterEnvTest : public ::testing::Test {
 protected:
  // Each test starts from a reset process, so no singleton from an earlier test survives.
  void SetUp() override {
    host_test::reset_process();
    DEV_DEVICE_DESCRIPTION description;
    description.family = DEV_FAMILY_MORROWDALE;
    // Six columns make the grid six wide; with ny of 4 the device is 6 by 4.
    description.columns = {DEV_COLUMN_KIND::IO, DEV_COLUMN_KIND::LAB, DEV_COLUMN_KIND::LAB,
                           DEV_COLUMN_KIND::MLAB, DEV_COLUMN_KIND::LAB, DEV_COLUMN_KIND::IO};
    description.ny = 4;
    m_device = dev_create_device(description);
    auto netlist = std::make_shared<CDB_ATOM_NETLIST>();
    // Raw pointers are kept for later comparisons once the shared netlist has passed to the
    // HOST_DESIGN.
    m_netlist = netlist.get();
    m_atom = netlist->create_node(CDB_ATOM_LCELL_COMB, "l");
    HOST_DESIGN::set_current(std::make_unique<HOST_DESIGN>("d", m_device, netlist));
  }
  void TearDown() override { host_test::reset_process(); }
  CDB_ATOM_NETLIST* netlist() { return m_netlist; }

  DEV_DEVICE* m_device = nullptr;
  CDB_ATOM_NETLIST* m_netlist = nullptr;
  CDB_ATOM_NODE* m_atom = nullptr;
};

// Without a fixture, no design is current after the reset, so each accessor answers nullptr and a
// null atom is no PR input wire LUT.
TEST(FitterEnvNoDesign, EverySingletonIsNullWithoutADesign) {
  host_test::reset_process();
  EXPECT_EQ(FITAPI_FITCC::get_ptr_to_fitcc_env(), nullptr);
  EXPECT_EQ(ZCU_FRAMEWORK::get_zcu_instance(), nullptr);
  EXPECT_EQ(ZHD_ROOT::get(), nullptr);
  EXPECT_EQ(FMAIN_ENV::get_vpr_facade(), nullptr);
  EXPECT_FALSE(ZPR::WIRELUTS::is_pr_input_wirelut(nullptr));
}

TEST_F(FitterEnvTest, TheDesignsDeviceIsCurrentWhileItIs) {
  EXPECT_EQ(DMGR_UTILITY::get_current_device(), m_device);
  // Clearing the current design also clears the current device.
  HOST_DESIGN::set_current(nullptr);
  EXPECT_EQ(DMGR_UTILITY::get_current_device(), nullptr);
}

TEST_F(FitterEnvTest, AllRoutesReachTheSameNetlist) {
  FITCC_ENV* env = FITAPI_FITCC::get_ptr_to_fitcc_env();
  ASSERT_NE(env, nullptr);
  EXPECT_EQ(env->get_atom_netlist(), netlist());
  EXPECT_EQ(env->get_cmp()->get_family(), 28);
  EXPECT_EQ(env->get_base_family_code(), 28);
  // The chip entry reached through the ZCU facade is the same object the fitter environment
  // returns, and an unrouted design has no routing in it.
  CDB_CHIP_DB_ENTRY* chip = ZCU_FRAMEWORK::get_zcu_instance()
                                ->get_facade()
                                ->get_current_namespace()
                                ->get_db_entries()
                                ->get_chip_db_entry();
  EXPECT_EQ(chip, env->get_chip_db_entry());
  EXPECT_EQ(chip->get_atom_netlist(), netlist());
  EXPECT_EQ(chip->get_routing(), nullptr);
  // The empty name finds the single design, and any other name finds none.
  EXPECT_EQ(ZHD_ROOT::get()->get_design("")->get_top_partition()->get_netlist(), netlist());
  EXPECT_EQ(ZHD_ROOT::get()->get_design("other"), nullptr);
}

TEST_F(FitterEnvTest, FacadeIsGoneAfterRouting) {
  EXPECT_NE(FMAIN_ENV::get_vpr_facade(), nullptr);
  // Marking the design routed removes the VPR facade.
  HOST_DESIGN::current()->set_routed(true);
  EXPECT_EQ(FMAIN_ENV::get_vpr_facade(), nullptr);
}

TEST_F(FitterEnvTest, DeviceGridAndLocationTypes) {
  FITCC_DEVICE* device = FITAPI_FITCC::get_ptr_to_fitcc_env()->get_device();
  EXPECT_EQ(device->get_nx(), 6);
  EXPECT_EQ(device->get_ny(), 4);
  // The first three queries fall in the IO, MLAB and LAB columns of the description; x of 6 or y
  // of -1 is off the grid and gives -1.
  EXPECT_EQ(device->get_physical_location_type(0, 1, 0), 7);
  EXPECT_EQ(device->get_physical_location_type(3, 3, 0), 645);
  EXPECT_EQ(device->get_physical_location_type(2, 0, 0), 644);
  EXPECT_EQ(device->get_physical_location_type(6, 0, 0), -1);
  EXPECT_EQ(device->get_physical_location_type(0, -1, 0), -1);
}

TEST_F(FitterEnvTest, PartitionsAndInstanceLookup) {
  ZHD_DESIGN* design = ZHD_ROOT::get()->get_design(nullptr);
  ZHD_PARTITION* top = design->get_top_partition();
  EXPECT_FALSE(top->is_reconfigurable());
  ZHD_PARTITION* pr = design->add_reconfigurable_partition("pr", "core|pr");
  EXPECT_EQ(design->get_partitions(), (std::vector<ZHD_PARTITION*>{top, pr}));
  EXPECT_EQ(pr->get_parent(), top);
  // A name belongs to the partition whose path it equals or extends at a '|' boundary, so
  // "core|prx|u1" stays in the top partition.
  EXPECT_EQ(design->get_partition_of("core|pr|u1"), pr);
  EXPECT_EQ(design->get_partition_of("core|pr"), pr);
  EXPECT_EQ(design->get_partition_of("core|prx|u1"), top);
  EXPECT_EQ(design->get_partition_of("core"), top);
}

TEST_F(FitterEnvTest, U2b2RequestsAreRecorded) {
  FITCC_ENV* env = FITAPI_FITCC::get_ptr_to_fitcc_env();
  std::set<unsigned> new_ids;
  // The first argument is recorded as enhanced and the third as the modified ids; no new ids come
  // back.
  EXPECT_TRUE(env->run_u2b2(true, {5}, {1, 2}, nullptr, &new_ids, nullptr));
  EXPECT_TRUE(env->run_u2b2_postfit());
  ASSERT_EQ(env->u2b2_calls().size(), 2u);
  EXPECT_EQ(env->u2b2_calls()[0].kind, FITCC_U2B2_CALL::INCREMENTAL);
  EXPECT_TRUE(env->u2b2_calls()[0].enhanced);
  EXPECT_EQ(env->u2b2_calls()[0].modified_ids, (std::set<unsigned>{1, 2}));
  EXPECT_EQ(env->u2b2_calls()[1].kind, FITCC_U2B2_CALL::POSTFIT);
  EXPECT_TRUE(new_ids.empty());
}

// The incremental-timing utility exists once there is a timing netlist, and
// asking again hands back the same one.
TEST_F(FitterEnvTest, TheTimingUtilityIsMadeOverTheTimingNetlistOnce) {
  FITCC_ENV* env = FITAPI_FITCC::get_ptr_to_fitcc_env();
  // Before the timing netlist exists the utility is not made, so the first ask returns nullptr.
  const auto ask = [env] {
    return env->get_tdc_utility_or_create_if_necessary(0, 3, {}, false, false, false, false, nullptr, true, false);
  };
  EXPECT_EQ(ask(), nullptr);
  tdc_create_timing_netlist(*HOST_DESIGN::current());
  TDC_INCR* utility = ask();
  ASSERT_NE(utility, nullptr);
  EXPECT_EQ(ask(), utility);
}

TEST(FmainConstraint, EffectiveSourceSeesEveryBoxOtherSourcesOnlyTheirOwn) {
  const FMAIN_LOCATION_CONSTRAINT c(FMAIN_LOCKED_CONSTRAINT(1, 2, 3, 4),
                                    FMAIN_CONSTRAINT_SOURCE_PHYSYN);
  // The effective source answers with the box given under PHYSYN, while source 3 has no box of its
  // own.
  EXPECT_EQ(c.get_locked_constraint(FMAIN_CONSTRAINT_SOURCE_EFFECTIVE),
            FMAIN_LOCKED_CONSTRAINT(1, 2, 3, 4));
  EXPECT_EQ(c.get_locked_constraint(FMAIN_CONSTRAINT_SOURCE_PHYSYN).xmax, 3);
  EXPECT_FALSE(c.get_locked_constraint(3).has_constraint());
  EXPECT_EQ(c.get_region_index(), FMAIN_NO_REGION);
  EXPECT_TRUE(FMAIN_LOCATION_CONSTRAINT().is_empty());
  // A constraint built from a region is not empty even without a box.
  EXPECT_FALSE(FMAIN_LOCATION_CONSTRAINT::in_region(-3).is_empty());
}

TEST(FmainRegionList, UnknownRegionsConstrainNothing) {
  FMAIN_XACTO_REGION_LIST list;
  list.set_region(-2, {false, {0, 0, 9, 9}, {{0, 0, 4, 9}, {5, 0, 9, 4}}});
  list.set_region(0, {true, {1, 1, 2, 2}, {{1, 1, 2, 2}}});
  EXPECT_FALSE(list.is_floating(-2));
  EXPECT_TRUE(list.is_floating(0));
  // An unknown region counts as floating, does not exist, has no polygons and has an origin of all
  // -1.
  EXPECT_TRUE(list.is_floating(-5));
  EXPECT_FALSE(list.exists(-5));
  EXPECT_EQ(list.get_polygon_count(-2), 2u);
  EXPECT_EQ(list.get_xr(-2)[1], (FMAIN_XR{5, 0, 9, 4}));
  EXPECT_EQ(list.get_origin(-2), (FMAIN_XR{0, 0, 9, 9}));
  EXPECT_TRUE(list.get_xr(-5).empty());
  EXPECT_EQ(list.get_origin(-5), (FMAIN_XR{-1, -1, -1, -1}));
}

TEST_F(FitterEnvTest, PrWireLutsAnswerForTheCurrentDesign) {
  const CDB_ATOM_NODE* atom = m_atom;
  HOST_DESIGN::current()->pr_wireluts().mark_input(atom);
  EXPECT_TRUE(ZPR::WIRELUTS::is_pr_input_wirelut(atom));
  EXPECT_FALSE(ZPR::WIRELUTS::is_pr_output_wirelut(atom));
  HOST_DESIGN::set_current(nullptr);
  EXPECT_FALSE(ZPR::WIRELUTS::is_pr_input_wirelut(atom));
}

}  // namespace

namespace {

TEST(FacadeTest, TermPositionsComeFromTheLabThenTheEstimate) {
  host_test::reset_process();
  DESIGN_BUILDER b;
  CDB_ATOM_NODE* a = b.input("a");
  CDB_ATOM_NODE* l = b.lut("l", {a}, 0x1);
  CDB_ATOM_NODE* m = b.lut("m", {l}, 0x1);
  b.place(l, 1, 0, 0);
  m->set_eplace_location(2.0f, 3.0f);
  HOST_DESIGN* design = b.make_current();
  FMAIN_VPR_FACADE* facade = FMAIN_ENV::get_vpr_facade();
  // l's position comes from its LAB's location (1.5, 0.5); m has no LAB and reports its estimate
  // (2, 3), even through its input term.
  design->facade().get_lab_mgr()->set_lab_location(0, 1.5f, 0.5f, 0);
  float x = -7;
  float y = -7;
  EXPECT_TRUE(facade->get_term_position(l->get_single_oterm(), x, y));
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(1.5f, 0.5f));
  EXPECT_TRUE(facade->get_term_position(m->get_input_term_by_type(DB_DATAA), x, y));
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(2.0f, 3.0f));
  x = -7;
  // a has neither a LAB nor an estimate, so the call fails and leaves x at its sentinel -7.
  EXPECT_FALSE(facade->get_term_position(a->get_single_oterm(), x, y));
  EXPECT_EQ(x, -7);
  EXPECT_EQ(PLACE_DB::get()->get_atom(l->get_location_index()), l);
  EXPECT_FLOAT_EQ(facade->intra_lab_delay(),
                  static_cast<float>(pti_family_delays(DEV_FAMILY_MORROWDALE).intra_lab) * 1e-12f);
  float arc[8] = {};
  // arc[0] and arc[7] match the model's (0, 0, 0) and (3, 1, 0) delays; LUT index 8 is refused.
  ASSERT_TRUE(facade->get_lut_arc_delays(0, 0, arc));
  const FDI_TIMING_MODEL model(DEV_FAMILY_MORROWDALE);
  const FDI_CELL_DELAY* expected = model.get_lut_arc_delay(0, 0);
  EXPECT_EQ(arc[0], expected->get_delay(0, 0, 0));
  EXPECT_EQ(arc[7], expected->get_delay(3, 1, 0));
  EXPECT_GT(arc[0], arc[4]);
  EXPECT_FALSE(facade->get_lut_arc_delays(8, 0, arc));
  host_test::reset_process();
  // The reset also removes the placement database.
  EXPECT_EQ(PLACE_DB::get(), nullptr);
}

}  // namespace

namespace {

TEST(FitccDesignTest, ConstraintsAreAddedCopiedAndLeaveWithTheAtom) {
  host_test::reset_process();
  DESIGN_BUILDER b;
  CDB_ATOM_NODE* a = b.input("a");
  CDB_ATOM_NODE* l = b.lut("l", {a}, 0x1);
  CDB_ATOM_NODE* m = b.lut("m", {a}, 0x1);
  b.make_current();
  FITCC_DESIGN* design = FITAPI_FITCC::get_ptr_to_fitcc_env()->get_design();
  const FMAIN_LOCKED_CONSTRAINT box(0, 0, 3, 3);
  EXPECT_TRUE(design->may_add_atom_location_constraint(l, box, FMAIN_CONSTRAINT_SOURCE_PHYSYN));
  // Once a PHYSYN box is set, may_add refuses a different box from the same source. Adding it
  // anyway raises an internal error, thrown here inside the THROWING_INTERNAL_ERRORS scope.
  design->add_atom_location_constraint(l, box, FMAIN_CONSTRAINT_SOURCE_PHYSYN);
  EXPECT_EQ(design->get_atom_location_constraint(l->get_id()).get_locked_constraint(14), box);
  const FMAIN_LOCKED_CONSTRAINT other(1, 1, 2, 2);
  EXPECT_FALSE(design->may_add_atom_location_constraint(l, other, FMAIN_CONSTRAINT_SOURCE_PHYSYN));
  {
    host_test::THROWING_INTERNAL_ERRORS throwing;
    EXPECT_THROW(design->add_atom_location_constraint(l, other, FMAIN_CONSTRAINT_SOURCE_PHYSYN),
                 host_test::INTERNAL_ERROR);
  }
  // Copying gives m the same box; clearing l then leaves l with none.
  design->copy_atom_location_constraints(l, m, false, false);
  EXPECT_EQ(design->get_atom_location_constraint(m->get_id()).get_locked_constraint(14), box);
  design->clear_atom_constraints(l);
  EXPECT_TRUE(design->get_atom_location_constraint(l->get_id()).is_empty());
  design->insert_atom(m, true, true);
  EXPECT_TRUE(design->is_inserted(m->get_id()));
  // Deleting m without freeing takes it out of the design and drops its constraint too.
  design->delete_atom_no_free(m, false, true);
  EXPECT_FALSE(design->is_inserted(m->get_id()));
  EXPECT_TRUE(design->get_atom_location_constraint(m->get_id()).is_empty());
  host_test::reset_process();
}

}  // namespace
