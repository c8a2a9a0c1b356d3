/*
 * Exercises PLACE_DB, which indexes atoms by the location gid of a LAB slot or routing element.
 * Placing an atom writes the gid and element kind onto the atom and into the index. Taken or
 * unknown gids are refused and leave the atom as it was, while moving or unplacing an atom frees
 * its old gid. Queries group atoms by tile, ALE, half-ALE and block. The database also reads
 * locations already set in the netlist, rescans them on update, follows deletion and restore, and
 * can be made the process-wide current database.
 */
#include <gtest/gtest.h>

#include "dev/dev_description.h"
#include "dev/dev_device.h"
#include "dev/dygr_die_info.h"
#include "dev/dygr_place_info.h"
#include "dev/dygr_route_info.h"
#include "host_test/host_test.h"
#include "design_builder.h"
#include "place/place_db.h"

namespace {

// The columns run IO, two LAB columns, then IO, over two rows, so the LAB tiles the tests use are
// at x 1 and 2, y 0 and 1.
DEV_DEVICE_DESCRIPTION two_lab_columns() {
  DEV_DEVICE_DESCRIPTION d;
  d.family = DEV_FAMILY_SOLBRIGHT;
  d.name = "place";
  d.columns = {DEV_COLUMN_KIND::IO, DEV_COLUMN_KIND::LAB, DEV_COLUMN_KIND::LAB, DEV_COLUMN_KIND::IO};
  d.ny = 2;
  return d;
}

class PlaceDbTest : public ::testing::Test {
 protected:
  unsigned slot_gid(int x, int y, int slot) { return m_info.get_lab_slot_gid(x, y, slot); }

  DYGR_PLACE_INFO m_info{two_lab_columns()};
  DESIGN_BUILDER m_b;
  CDB_ATOM_OTERM* m_clk = m_b.clock("clk", 1000);
  CDB_ATOM_NODE* m_lut = m_b.lut("lut", {m_b.input("a")}, 0x2);
  CDB_ATOM_NODE* m_q1 = m_b.reg("q1", m_lut, m_clk);
  CDB_ATOM_NODE* m_q2 = m_b.reg("q2", m_lut, m_clk);
  CDB_ATOM_NODE* m_q3 = m_b.reg("q3", m_lut, m_clk);
};

TEST_F(PlaceDbTest, PlaceAtomWritesTheGidAndIndexesIt) {
  PLACE_DB db(&m_b.netlist(), &m_info);
  const unsigned gid = slot_gid(1, 1, 7);
  ASSERT_NE(gid, CDB_ATOM_NO_LOCATION);
  ASSERT_TRUE(db.place_atom(m_q1, gid, -1, true));
  EXPECT_EQ(m_q1->get_location_index(), gid);
  EXPECT_EQ(m_q1->get_location_element(), DEV_ELEMENT_LAB_REG);
  EXPECT_EQ(db.get_atom(gid), m_q1);
  EXPECT_EQ(db.get_xy_from_gid(gid), std::make_pair(1, 1));
  EXPECT_EQ(db.get_base_xy_from_atom(m_q1), std::make_pair(1, 1));

  // A refused placement leaves q2 unplaced, and an unknown gid is refused the same way.
  EXPECT_FALSE(db.place_atom(m_q2, gid, -1, true));  // taken
  EXPECT_EQ(m_q2->get_location_index(), CDB_ATOM_NO_LOCATION);
  EXPECT_FALSE(db.place_atom(m_q2, 999999, -1, true));  // no such block

  const unsigned next = slot_gid(2, 0, 8);
  ASSERT_TRUE(db.place_atom(m_q1, next, -1, true));  // a move frees the old block
  EXPECT_EQ(db.get_atom(gid), nullptr);
  EXPECT_EQ(db.get_atom(next), m_q1);
  // Placing at CDB_ATOM_NO_LOCATION unplaces the atom and empties the gid it held.
  ASSERT_TRUE(db.place_atom(m_q1, CDB_ATOM_NO_LOCATION, -1, true));
  EXPECT_EQ(m_q1->get_location_index(), CDB_ATOM_NO_LOCATION);
  EXPECT_EQ(db.get_atom(next), nullptr);
  EXPECT_EQ(db.get_xy_from_gid(CDB_ATOM_NO_LOCATION), std::make_pair(-1, -1));
}

// Slots 6, 7 and 10 fall in ALE 1 and slot 1 in ALE 0. The half-ALE query splits ALE 1 into slots
// 6 to 8 and the rest, so q3 at slot 10 is not grouped with lut and q2.
TEST_F(PlaceDbTest, AleAndTileQueries) {
  PLACE_DB db(&m_b.netlist(), &m_info);
  ASSERT_TRUE(db.place_atom(m_q3, slot_gid(1, 0, 10), -1, true));  // ALE 1, upper half
  ASSERT_TRUE(db.place_atom(m_q2, slot_gid(1, 0, 7), -1, true));   // ALE 1, lower half
  ASSERT_TRUE(db.place_atom(m_lut, slot_gid(1, 0, 6), -1, true));
  ASSERT_TRUE(db.place_atom(m_q1, slot_gid(1, 0, 1), -1, true));   // ALE 0

  using V = std::vector<CDB_ATOM_NODE*>;
  EXPECT_EQ(db.get_atoms_at({1, 0}), (V{m_q1, m_lut, m_q2, m_q3}));  // gid order
  EXPECT_EQ(db.get_atoms_at({1, 0}, CDB_ATOM_FF), (V{m_q1, m_q2, m_q3}));
  EXPECT_TRUE(db.get_atoms_at({2, 0}).empty());
  EXPECT_EQ(db.get_ale_atoms_of(m_q2), (V{m_lut, m_q2, m_q3}));
  EXPECT_EQ(db.get_half_ale_atoms_of(m_q2), (V{m_lut, m_q2}));
  EXPECT_EQ(db.get_half_ale_atoms_of(m_q1), (V{m_q1}));
  EXPECT_EQ(db.get_atoms_in_bcm(m_q3), (V{m_q1, m_lut, m_q2, m_q3}));
}

// The constructor picks up a location set on the atom beforehand, but a later set_location is seen
// only after update.
TEST_F(PlaceDbTest, UpdateReadsTheNetlistAndDeletionFreesTheBlock) {
  const unsigned gid = slot_gid(2, 1, 3);
  m_lut->set_location(gid, DEV_ELEMENT_LAB_CELL);
  PLACE_DB db(&m_b.netlist(), &m_info);
  EXPECT_EQ(db.get_atom(gid), m_lut);

  const unsigned other = slot_gid(2, 1, 4);
  m_q1->set_location(other, DEV_ELEMENT_LAB_REG);  // behind the database's back
  EXPECT_EQ(db.get_atom(other), nullptr);
  db.update(false);
  EXPECT_EQ(db.get_atom(other), m_q1);

  // The index follows the netlist's deletions and restores without any update call.
  m_b.netlist().delete_atom_now(m_q1);
  EXPECT_EQ(db.get_atom(other), nullptr);
  m_b.netlist().restore_node(m_q1);
  EXPECT_EQ(db.get_atom(other), m_q1);
}

TEST_F(PlaceDbTest, CurrentDatabase) {
  EXPECT_EQ(PLACE_DB::get(), nullptr);
  PLACE_DB::set_current(std::make_unique<PLACE_DB>(&m_b.netlist(), &m_info));
  ASSERT_NE(PLACE_DB::get(), nullptr);
  // reset_process also clears the current database.
  host_test::reset_process();
  EXPECT_EQ(PLACE_DB::get(), nullptr);
}


// With route info, a routing gid is a valid location: the atom takes that routing element's kind
// and stands alone in its half-ALE. gid_of_index of the element count is one past the last element
// and is refused.
TEST(PlaceDbRouting, InRoutingSlotsAreRoutingElements) {
  DESIGN_BUILDER b;
  CDB_ATOM_NODE* q = b.reg("q", b.input("a"), b.clock("clk", 1000));
  const DYGR_DIE_INFO* die = b.device()->get_die_info();
  PLACE_DB db(&b.netlist(), die->get_place_info(), die->get_route_info());
  const std::vector<unsigned>& routing = die->get_route_info()->get_route_gids_at(1, 0);
  ASSERT_FALSE(routing.empty());
  const unsigned slot = routing.front();
  ASSERT_TRUE(db.place_atom(q, slot, -1, true));
  EXPECT_EQ(q->get_location_index(), slot);
  EXPECT_EQ(q->get_location_element(),
            die->get_route_info()->get_route_element(slot)->get_element_enum());
  EXPECT_EQ(db.get_xy_from_gid(slot), std::make_pair(1, 0));
  EXPECT_EQ(db.get_atoms_at({1, 0}), std::vector<CDB_ATOM_NODE*>{q});
  EXPECT_EQ(db.get_half_ale_atoms_of(q), std::vector<CDB_ATOM_NODE*>{q});
  EXPECT_FALSE(db.place_atom(q, DYGR_ROUTE_INFO::gid_of_index(die->get_route_info()->get_num_elements()),
                             -1, true));
  EXPECT_EQ(q->get_location_index(), slot);
}

}  // namespace
