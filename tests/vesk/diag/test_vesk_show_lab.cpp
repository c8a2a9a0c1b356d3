// LAB inspection: the placer's LAB line and slot list, and the placement
// database's map of a location.
#include <gtest/gtest.h>

#include "cdb/cdb_atom_netlist.h"
#include "dev/dev_device.h"
#include "dev/dygr_die_info.h"
#include "diag/vesk_show_lab.h"
#include "fmain/fmain_vpr_facade.h"
#include "place/lab_manager.h"
#include "place/place_db.h"
#include "vesk_diag_fixture.h"

namespace {

using LINES = std::vector<std::string>;

// Each list entry is one slot, numbered by its position. A null entry prints as EMPTY. Each atom
// prints a name line and one line per input naming the id of the atom that drives it. The clock
// input names the clock's node.
TEST(VeskShowLab, SlotListLines) {
  VESK_DIAG_FIXTURE f;
  EXPECT_EQ(printed([&] {
              vesk_show_lab_slots({nullptr, f.r, f.l, f.box});
            }),
            (LINES{"SLOT 0  : EMPTY", "SLOT 1  : Atom " + f.id(f.r) + " (FF) ", "  Atom r",
                   "    IN_7  src: " + f.id(f.clk->get_my_node()), "    IN_20  src: " + f.id(f.l),
                   "SLOT 2  : Atom " + f.id(f.l) + " (LUT)", "  Atom l", "    DATAA  src: " + f.id(f.a),
                   "SLOT 3  : Atom " + f.id(f.box) + " BLACKBOX", "  Atom box", "    IN_20  src: " + f.id(f.r)}));
  // An undriven input shows -1.
  f.l->create_input_term(DB_DATAB);
  // A one-atom list puts the new, sourceless DATAB input last, where it shows -1.
  EXPECT_EQ(printed([&] { vesk_show_lab_slots({f.l}); }).back(), "    DATAB  src: -1");
  EXPECT_TRUE(printed([] { vesk_show_lab_slots({}); }).empty());
}

TEST(VeskShowLab, LabById) {
  VESK_DIAG_FIXTURE f;
  FMAIN_LAB_MANAGER* lab_mgr = f.design->facade().get_lab_mgr();
  const int lab = lab_mgr->lab_of_atom(f.l);
  const std::string line = "LAB: " + std::to_string(lab) + "  LOC: 1 0  MODIFIABLE: ";
  const LINES modifiable = printed([&] { vesk_show_lab_by_id(lab); });
  // The header line is the LAB line. l sits in slot 0, and the other atom brings the remaining
  // name line and input lines.
  ASSERT_EQ(modifiable.size(), 1u + 60u + 2u + 3u);  // 60 slots, two of them with an atom
  // The LAB line carries its own trailing newline, and a new LAB starts out modifiable.
  EXPECT_EQ(modifiable[0], line + "1\n");
  EXPECT_EQ(modifiable[1], "SLOT 0  : Atom " + f.id(f.l) + " (LUT)");
  lab_mgr->set_lab_modifiable(lab, false);
  // Once the LAB is not modifiable, only its LAB line prints and the slot list is left out.
  EXPECT_EQ(printed([&] { vesk_show_lab_by_id(lab); }), LINES{line + "0\n"});
  // num_labs() is one past the last id, so it names no LAB and nothing prints.
  EXPECT_TRUE(printed([&] { vesk_show_lab_by_id(lab_mgr->num_labs()); }).empty());
  // The placer's view needs no design context.
  vesk_delete_design();
  // The LAB line still prints, with the same value, after the design context is deleted.
  EXPECT_EQ(printed([&] { vesk_show_lab_by_id(lab); }), LINES{line + "0\n"});
}

TEST(VeskShowLab, MapOfALocation) {
  VESK_DIAG_FIXTURE f;
  const DYGR_DIE_INFO* die = f.b.device()->get_die_info();
  const LINES used = printed([&] { vesk_show_lab_of_atom(f.r); });
  // The map has a "[x, y]" header and 40 rows, with z0 and z1 side by side and z2 alone in the
  // right-hand column.
  ASSERT_EQ(used.size(), 41u);
  EXPECT_EQ(used[0], "[1, 0]");
  EXPECT_EQ(used[1], "z0: id=" + f.id(f.l) + "         z1: id=" + f.id(f.r) + "        ");
  EXPECT_EQ(used[2], "                 z2: ----        ");

  const LINES empty =
      printed([&] { vesk_show_lab_of_gid(die->get_place_info()->get_lab_slot_gid(1, 2, 0)); });
  ASSERT_EQ(empty.size(), 41u);
  EXPECT_EQ(empty[0], "[1, 2]");
  for (size_t i = 1; i < empty.size(); ++i) {
    // Trailing padding varies by column, so it is trimmed before checking that each row ends on an
    // empty slot.
    const std::string row = empty[i].substr(0, empty[i].find_last_not_of(' ') + 1);
    EXPECT_TRUE(row.ends_with(" ----")) << row;
  }
  EXPECT_EQ(empty[40], "                 z59: ----       ");
  // An all-ones gid names no location, and an atom without a location has no map; neither prints
  // anything.
  EXPECT_TRUE(printed([&] { vesk_show_lab_of_gid(0xFFFFFFFFu); }).empty());
  EXPECT_TRUE(printed([&] { vesk_show_lab_of_atom(f.a); }).empty());  // unplaced

  // A register on an input line's slot of the tile sits at (1, 0) for the
  // database but on no place block there.
  CDB_ATOM_NODE* on_slot = f.design->netlist()->create_node(CDB_ATOM_FF, "on_slot");
  const unsigned slot =
      DYGR_ROUTE_INFO::gid_of_index(size_t(die->get_route_info()->get_tile(1, 0)->first_line_register));
  ASSERT_TRUE(PLACE_DB::get()->place_atom(on_slot, slot, -1, false));
  // After on_slot is placed, mapping (1, 0) through l meets an atom with no place block there, and
  // only "Error" prints.
  EXPECT_EQ(printed([&] { vesk_show_lab_of_atom(f.l); }), LINES{"Error"});

  vesk_delete_design();
  // Without a design context the map prints nothing.
  EXPECT_TRUE(printed([&] { vesk_show_lab_of_atom(f.l); }).empty());
}

}  // namespace
