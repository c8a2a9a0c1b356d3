// Register copies asked for as in-routing registers (implementation 401)
// take a slot on their loads' route at implement; unplacing through
// set_location; the LAB tables' test hooks.
#include <gtest/gtest.h>

#include <memory>

#include "cut/cut_atom_util.h"
#include "lchip/lchip_vimo_manager.h"
#include "vcm_fixture.h"

namespace {

constexpr int IMPL_IN_ROUTING = 401;

class VcmInRoutingTest : public VcmTest {
 protected:
  // The pipeline's r0 copied as an in-routing register that takes its four
  // loads in the LAB at (2, 2), the route there carrying nothing else.
  static void take_loads(VCM& vcm, PIPE& p, CDB_ATOM_NODE* copy) {
    for (CDB_ATOM_NODE* atom : p.loads) {
      VCM_CONNECTION load = vcm.disconnect(in(atom, 0), false);
      load.set_source(copy->get_single_oterm());
      vcm.connect(load);
    }
  }
};

TEST_F(VcmInRoutingTest, ACopyTakesASlotOnItsLoadsRouteAndARestoreTakesItBack) {
  for (const DEV_FAMILY_ENUM family : {DEV_FAMILY_VARNEL, DEV_FAMILY_MORROWDALE}) {
    SCOPED_TRACE(int(family));
    DESIGN_BUILDER b(route_fixture_description(40, family));
    PIPE p;
    HOST_DESIGN* design = route_pipe(b, p);
    const STATE first = state(*design);
    VCM vcm(3, true, design->fitcc_env());
    CDB_ATOM_NODE* copy = vcm.duplicate_atom(p.r0, nullptr, IMPL_IN_ROUTING);
    EXPECT_EQ(copy->get_location_index(), DEV_ILLEGAL_GLOBAL_ID);
    take_loads(vcm, p, copy);
    const VCM_RESULT result = vcm.implement(nullptr);
    ASSERT_EQ(result.status, VCM_STATUS_SUCCESS) << (result.messages.empty() ? "" : result.messages[0]);
    // On a slot of the route that carried r0 to its loads, in their LAB.
    const int gid = static_cast<int>(copy->get_location_index());
    EXPECT_LT(gid, -1);
    EXPECT_TRUE(CUT_ATOM_UTIL::is_vimo_marked_reg(copy));
    EXPECT_TRUE(vcm.get_vimo_legality()->is_placed(copy->get_location_index()));
    EXPECT_EQ(int(copy->m_eplace_x), 2);
    EXPECT_EQ(int(copy->m_eplace_y), 2);
    EXPECT_GE(sink_index(in(p.loads[0], 0)), 0);
    EXPECT_GE(sink_index(copy->get_input_term_by_type(DB_DATA_IN)), 0);
    EXPECT_TRUE(sta_incr_check_slack());
    vcm.restore_checkpoint(0);
    expect_state(*design, first);
  }
}

// What the slot manager refuses comes back as the implement status, with
// the edits pending and nothing placed.
TEST_F(VcmInRoutingTest, RefusedCopiesReportTheirStatus) {
  struct CASE {
    const char* name;
    std::function<void(VCM&, PIPE&, CDB_ATOM_NODE*)> edit;  // on the copy before implement
    int status;
  } cases[] = {
      {"clock from a LUT",
       [](VCM& v, PIPE& p, CDB_ATOM_NODE* copy) {
         v.connect(VCM_CONNECTION(p.a->get_single_oterm(), copy->get_input_term_by_type(DB_CLOCK)));
       },
       VCM_STATUS_NON_GLOBAL_VIMO_CLOCK},
      {"an enable from logic",
       [](VCM& v, PIPE& p, CDB_ATOM_NODE* copy) {
         VCM_CONNECTION enable;
         enable.set_dest(copy, DB_ENA, 0);
         enable.set_source(p.a->get_single_oterm());
         v.connect(enable);
       },
       VCM_STATUS_VIMO_UNREACHABLE},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    DESIGN_BUILDER b(route_fixture_description(40, DEV_FAMILY_MORROWDALE));
    PIPE p;
    HOST_DESIGN* design = route_pipe(b, p);
    const STATE first = state(*design);
    VCM vcm(3, true, design->fitcc_env());
    CDB_ATOM_NODE* copy = vcm.duplicate_atom(p.r0, nullptr, IMPL_IN_ROUTING);
    take_loads(vcm, p, copy);
    c.edit(vcm, p, copy);
    const VCM_RESULT result = vcm.implement(nullptr);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(copy->get_location_index(), DEV_ILLEGAL_GLOBAL_ID);
    EXPECT_TRUE(vcm.has_pending_edits());
    vcm.restore_checkpoint(0);
    expect_state(*design, first);
  }
}

TEST_F(VcmInRoutingTest, MinusOneUnplacesAndImplementRefusesTheUnplacedAtom) {
  DESIGN_BUILDER b(route_fixture_description());
  PIPE p;
  HOST_DESIGN* design = route_pipe(b, p);
  const STATE first = state(*design);
  VCM vcm(3, true, design->fitcc_env());
  const unsigned home = p.loads[1]->get_location_index();
  ASSERT_TRUE(vcm.set_location(p.loads[1], DEV_ILLEGAL_GLOBAL_ID));
  EXPECT_EQ(p.loads[1]->get_location_index(), DEV_ILLEGAL_GLOBAL_ID);
  EXPECT_EQ(PLACE_DB::get()->get_atom(home), nullptr);
  EXPECT_EQ(vcm.implement(nullptr).status, VCM_STATUS_UNPLACED);
  // Back home through another site: placed again, it implements.
  ASSERT_TRUE(vcm.set_location(p.loads[1], home));
  EXPECT_EQ(vcm.implement(nullptr).status, VCM_STATUS_SUCCESS);
  vcm.restore_checkpoint(0);
  expect_state(*design, first);
}

// A register whose place the batch freed is placed again at implement: the
// nearest legal site to its connections, in a tile its clock reaches, and a
// restore puts it back; with no legal site (every LAB refuses another clock,
// no slots on the family) it stays unplaced and the batch is refused.
TEST_F(VcmInRoutingTest, AFreedRegisterTakesALegalPlaceOrTheBatchIsRefused) {
  for (const bool room : {true, false}) {
    SCOPED_TRACE(room);
    DESIGN_BUILDER b(route_fixture_description(40, room ? DEV_FAMILY_VARNEL : DEV_FAMILY_SOLBRIGHT));
    PIPE p;
    HOST_DESIGN* design = route_pipe(b, p);
    const STATE first = state(*design);
    VCM vcm(3, true, design->fitcc_env());
    std::unique_ptr<host_test::LBLK_LIMITS_OVERRIDE> full;
    if (!room) full = std::make_unique<host_test::LBLK_LIMITS_OVERRIDE>(LBLK_LIMITS{.m_lab_clocks = 0});
    ASSERT_TRUE(vcm.set_location(p.r0, DEV_ILLEGAL_GLOBAL_ID));
    const VCM_RESULT result = vcm.implement(nullptr);
    if (room) {
      EXPECT_EQ(result.status, VCM_STATUS_SUCCESS);
      EXPECT_NE(p.r0->get_location_index(), DEV_ILLEGAL_GLOBAL_ID);
    } else {
      EXPECT_EQ(result.status, VCM_STATUS_UNPLACED);
      EXPECT_EQ(p.r0->get_location_index(), DEV_ILLEGAL_GLOBAL_ID);
    }
    full.reset();
    vcm.restore_checkpoint(0);
    expect_state(*design, first);
  }
}

TEST_F(VcmInRoutingTest, TheTableHooksDropOneEntryEach) {
  DESIGN_BUILDER b(route_fixture_description(40, DEV_FAMILY_MORROWDALE));
  PIPE p;
  HOST_DESIGN* design = route_pipe(b, p);
  VCM vcm(3, true, design->fitcc_env());
  const auto subs = vcm.get_lab_sublocation_info();
  const auto slots = vcm.get_lab_subloc_to_lab_vimo_z();
  ASSERT_FALSE(subs.empty());
  ASSERT_TRUE(slots.begin() != slots.end());
  const int z = subs.begin()->first;
  const VCM_LAB_VIMO_KEY key = slots.begin()->first;
  host_test::vcm_drop_lab_sublocation(z);
  host_test::vcm_drop_lab_vimo_slot(key.ale, key.half, key.type);
  EXPECT_EQ(vcm.get_lab_sublocation_info().count(z), 0u);
  EXPECT_EQ(vcm.get_lab_sublocation_info().size(), subs.size() - 1);
  const auto dropped = vcm.get_lab_subloc_to_lab_vimo_z();
  EXPECT_TRUE(dropped.find(key) == dropped.end());
  host_test::vcm_restore_lab_tables();
  EXPECT_EQ(vcm.get_lab_sublocation_info().size(), subs.size());
}

}  // namespace
