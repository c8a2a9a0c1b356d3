// LABs withdrawn from routing preservation and the LAB clean-up at the end
// of a stage: atoms follow their LAB, then the per-LAB repairs run.
#include <algorithm>

#include "cfg/cfg.h"
#include "cga/cga.h"
#include "dev/dev_device.h"
#include "dev/dygr_die_info.h"
#include "dev/dygr_place_info.h"
#include "host_test/recompile_hooks.h"
#include "lesto/lesto_recompile.h"
#include "vesk_amu_fixture.h"

namespace {

// Linear scan of the vetoes host_test has recorded.
bool vetoed(unsigned gid) {
  const std::vector<unsigned>& vetoes = host_test::routing_preservation_vetoes();
  return std::find(vetoes.begin(), vetoes.end(), gid) != vetoes.end();
}

// The placed atoms of the fixture's LAB.
std::vector<CDB_ATOM_NODE*> lab_atoms(VESK_AMU_FIXTURE& f) { return {f.l1, f.r1, f.l2, f.l3, f.r2}; }

// Tests that change a cfg value or the recompile flows call this afterwards, so the VESK design is
// made again under them; the AMU goes first.
void restart() {
  VESK_AMU::destroy_instance();
  vesk_delete_design();
  vesk_create_design(VESK_POST_CLUSTER, VESK_OPTIONS{});
}

TEST(UnmodifiableLabs, AtomsFollowTheirMovedLab) {
  VESK_AMU_FIXTURE f;
  cfg_set_value("vesk_post_route_full_reroute", "off");
  restart();
  const DYGR_PLACE_INFO* place = f.b.device()->get_die_info()->get_place_info();
  std::vector<unsigned> old_gids;
  for (CDB_ATOM_NODE* atom : lab_atoms(f)) old_gids.push_back(atom->get_location_index());
  f.lab_mgr->set_lab_location(f.lab, 1.6f, 0.5f, 0);  // rounds to (2, 1)
  VESK_DESIGN::Get()->invalidate_unmodifiable_labs();
  const std::vector<CDB_ATOM_NODE*> atoms = lab_atoms(f);
  const std::vector<CDB_ATOM_NODE*> slots = f.lab_mgr->lab_slots(f.lab);
  for (size_t i = 0; i < atoms.size(); ++i) {
    // The atom's index in the LAB's slot list gives the slot whose gid at (2, 1) it should now
    // have.
    const int slot = static_cast<int>(std::find(slots.begin(), slots.end(), atoms[i]) - slots.begin());
    const unsigned gid = place->get_lab_slot_gid(2, 1, slot);
    EXPECT_EQ(atoms[i]->get_location_index(), gid) << atoms[i]->get_name();
    // Both the new gid and the old one must be vetoed.
    EXPECT_TRUE(vetoed(gid));
    EXPECT_TRUE(vetoed(old_gids[i]));
  }
}

TEST(UnmodifiableLabs, AtomsStayWhenTheirLabSitsOffTheLabGrid) {
  VESK_AMU_FIXTURE f;
  std::vector<unsigned> old_gids;
  for (CDB_ATOM_NODE* atom : lab_atoms(f)) old_gids.push_back(atom->get_location_index());
  f.lab_mgr->set_lab_location(f.lab, 3.0f, 0.0f, 0);  // no LAB site there
  VESK_DESIGN::Get()->invalidate_unmodifiable_labs();
  const std::vector<CDB_ATOM_NODE*> atoms = lab_atoms(f);
  // Each atom keeps its old gid.
  for (size_t i = 0; i < atoms.size(); ++i) EXPECT_EQ(atoms[i]->get_location_index(), old_gids[i]);
}

// With the LAB unmoved, its atoms' gids are vetoed only when full reroute is on.
TEST(UnmodifiableLabs, UnmovedAtomsAreVetoedOnlyUnderFullReroute) {
  for (bool full : {false, true}) {
    SCOPED_TRACE(full);
    VESK_AMU_FIXTURE f;
    cfg_set_value("vesk_post_route_full_reroute", full ? "on" : "off");
    restart();
    VESK_DESIGN::Get()->invalidate_unmodifiable_labs();
    for (CDB_ATOM_NODE* atom : lab_atoms(f)) EXPECT_EQ(vetoed(atom->get_location_index()), full);
  }
}

// An unmodifiable LAB keeps its atoms at their old gids despite the new location, and every old
// gid is vetoed.
TEST(UnmodifiableLabs, AnUnmodifiableLabIsVetoedWholeAndStaysPut) {
  VESK_AMU_FIXTURE f;
  f.lab_mgr->set_lab_modifiable(f.lab, false);
  std::vector<unsigned> old_gids;
  for (CDB_ATOM_NODE* atom : lab_atoms(f)) old_gids.push_back(atom->get_location_index());
  f.lab_mgr->set_lab_location(f.lab, 2.0f, 1.0f, 0);
  VESK_DESIGN::Get()->invalidate_unmodifiable_labs();
  const std::vector<CDB_ATOM_NODE*> atoms = lab_atoms(f);
  for (size_t i = 0; i < atoms.size(); ++i) {
    EXPECT_EQ(atoms[i]->get_location_index(), old_gids[i]);
    EXPECT_TRUE(vetoed(old_gids[i]));
  }
}

// With the key off, nothing is vetoed, even for an unmodifiable LAB.
TEST(UnmodifiableLabs, KeyOffKeepsTheUnmodifiableLabPreserved) {
  VESK_AMU_FIXTURE f;
  f.lab_mgr->set_lab_modifiable(f.lab, false);
  cfg_set_value("vesk_invalidate_unmodifiable_labs", "off");
  VESK_DESIGN::Get()->invalidate_unmodifiable_labs();
  EXPECT_TRUE(host_test::routing_preservation_vetoes().empty());
}

TEST(UnmodifiableLabs, PulseWidthsAreResetAtTheEnd) {
  VESK_AMU_FIXTURE f;
  // r1 at 3 and r2 at 2 on one clock give the capacity rule a pair with two widths.
  cga_current_interface()->set_enum_data(f.r1, CGA_ENUM_DATA_CLOCK_DELAY, 3);
  cga_current_interface()->set_enum_data(f.r2, CGA_ENUM_DATA_CLOCK_DELAY, 2);
  VESK_DESIGN::Get()->invalidate_unmodifiable_labs();
  int width = -1;
  cga_current_interface()->get_enum_data(f.r2, CGA_ENUM_DATA_CLOCK_DELAY, width);
  EXPECT_EQ(width, 0);  // one clock, two widths: the pair goes back to the default
}

// l2's gid is the only candidate; vetoing r1 in a modifiable LAB must veto exactly that gid.
TEST(UnmodifiableLabs, FixUpVetoesPreservedDriversInModifiableLabs) {
  VESK_AMU_FIXTURE f;
  LESTO_RECOMPILE_OP::set_current_flows(false, true, false);
  restart();
  host_test::set_routing_preservation_candidates({f.l2->get_location_index()});
  VESK_DESIGN::Get()->veto_routing_preservation(f.r1);
  EXPECT_EQ(host_test::routing_preservation_vetoes(),
            std::vector<unsigned>{f.l2->get_location_index()});
  // Once the LAB is unmodifiable, a second veto adds nothing: the list still holds one entry.
  f.lab_mgr->set_lab_modifiable(f.lab, false);
  VESK_DESIGN::Get()->veto_routing_preservation(f.r1);
  EXPECT_EQ(host_test::routing_preservation_vetoes().size(), 1u);
}

}  // namespace
