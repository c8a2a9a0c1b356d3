// Clock-region constraints of the post-route recipe: every atom fed by a
// global signal is locked into the box of the LABs that signal reaches,
// coordinates rounded half up, constraint source 15.
#include <gtest/gtest.h>

#include "design/host_design.h"
#include "design_builder.h"
#include "fitcc/fitcc_design.h"
#include "fitcc/fitcc_env.h"
#include "fmain/fmain_vpr_facade.h"
#include "h/vesk_design.h"
#include "place/lab_manager.h"
#include "vesk_timing_fixture.h"

namespace {

TEST(ClockRegions, GlobalLoadsAreLockedIntoTheBoxOfTheirSignal) {
  VESK_PROCESS_RESET reset;
  DESIGN_BUILDER b;
  CDB_ATOM_OTERM* clk = b.clock("clk", 1000);
  CDB_ATOM_OTERM* clk2 = b.clock("clk2", 1000);
  CDB_ATOM_NODE* in = b.input("in");
  CDB_ATOM_NODE* r1 = b.reg("r1", in, clk);
  CDB_ATOM_NODE* r2 = b.reg("r2", in, clk);
  CDB_ATOM_NODE* r3 = b.reg("r3", in, clk2);
  CDB_ATOM_NODE* user = b.reg("user", in, clk);  // holds a constraint of its own
  CDB_ATOM_NODE* lone = b.reg("lone", in, clk);  // in no LAB: not constrained
  CDB_ATOM_NODE* l = b.lut("l", {r1}, 0x1);      // no global input
  CDB_ATOM_NODE* r4 = b.reg("r4", in, {.clk = clk, .aclr = clk2});  // two global inputs
  b.place(r1, 1, 0, 1);
  b.place(l, 1, 0, 0);
  b.place(r4, 1, 0, 2);
  b.place(r2, 2, 1, 1);
  b.place(user, 2, 1, 4);
  b.place(r3, 2, 0, 1);
  const FMAIN_LOCKED_CONSTRAINT own(0, 0, 5, 5);
  b.constrain(user, own);
  HOST_DESIGN* design = b.make_current();
  FMAIN_LAB_MANAGER* labs = design->facade().get_lab_mgr();
  labs->set_lab_location(labs->lab_of_atom(r1), 1.4f, 0.5f, 0);
  labs->set_lab_location(labs->lab_of_atom(r2), 2.5f, 1.49f, 0);
  vesk_create_design(VESK_POST_QUENCH, VESK_OPTIONS{});
  VESK_DESIGN* vesk = VESK_DESIGN::Get();
  ASSERT_NE(vesk->m_lab_mgr, nullptr);
  vesk->infer_clock_region_constraints();

  FITCC_DESIGN* fitter = design->fitcc_env().get_design();
  auto box = [&](const CDB_ATOM_NODE* atom) {
    return fitter->get_atom_location_constraint(atom->get_id()).get_locked_constraint(FMAIN_CONSTRAINT_SOURCE_PHYSYN);
  };
  // clk reaches the LABs at (1.4, 0.5) and (2.5, 1.49): x 1..3, y 1..1.
  EXPECT_EQ(box(r1), FMAIN_LOCKED_CONSTRAINT(1, 1, 3, 1));
  EXPECT_EQ(box(r2), FMAIN_LOCKED_CONSTRAINT(1, 1, 3, 1));
  EXPECT_EQ(fitter->get_atom_location_constraint(r1->get_id()).get_source(), FMAIN_CONSTRAINT_SOURCE_PHYSYN);
  // clk2 reaches (1.4, 0.5) and (2, 0): x 1..2, y 0..1.
  EXPECT_EQ(box(r3), FMAIN_LOCKED_CONSTRAINT(1, 0, 2, 1));
  // On both signals: inside both boxes.
  EXPECT_EQ(box(r4), FMAIN_LOCKED_CONSTRAINT(1, 1, 2, 1));
  // A constraint of someone else stays as it is; no LAB, no global input: none.
  EXPECT_EQ(fitter->get_atom_location_constraint(user->get_id()),
            FMAIN_LOCATION_CONSTRAINT(own, FMAIN_CONSTRAINT_SOURCE_EFFECTIVE));
  EXPECT_TRUE(fitter->get_atom_location_constraint(lone->get_id()).is_empty());
  EXPECT_TRUE(fitter->get_atom_location_constraint(l->get_id()).is_empty());
  vesk_delete_design();
}

}  // namespace
