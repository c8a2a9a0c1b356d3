/*
 * Exercises the placement side of a die built from the small description. Place blocks take gids 0
 * to n-1 in iteration order and round-trip through (kind, x, y, z). The column kind decides which
 * element may sit at which z. ALE slots map to LAB sublocations, and Vimo families append
 * LAB-level slots. Location names combine kind and coordinates, and the floorplan counts I/O
 * columns within an x range.
 */
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "dev/dygr_die_info.h"
#include "dev_fixture.h"

// The module instantiates these iterators over types it only declares.
template class DYGR_FORWARD_ITERATOR<const DYGR_BLK_PHYSICAL_IMPLEMENTATION*>;
template class DYGR_FORWARD_ITERATOR<const DYGR_BLK_PORT_INFO*>;
template class DYGR_FORWARD_ITERATOR<const DYGR_BLK_SUBBLOCK_INFO*>;
template class DYGR_FORWARD_ITERATOR<const DYGR_BLK_TYPE_INFO*>;
template class DYGR_FORWARD_ITERATOR<const DYGR_PLACE_BLOCK*>;

namespace {

TEST_F(DevTest, EveryPlaceBlockRoundTripsThroughItsCoordinates) {
  const DYGR_PLACE_INFO* place = dev_create_device(dev_small_description())->get_die_info()->get_place_info();
  std::set<std::tuple<int, int, int>> seen;
  unsigned expected_gid = 0;
  // Gids must run densely from 0 in iteration order, so expected_gid advances with the iterator
  // and ends equal to the block count.
  for (auto it = place->begin_place_blocks(); it != place->end_place_blocks(); ++it, ++expected_gid) {
    const DYGR_PLACE_BLOCK* block = *it;
    ASSERT_EQ(block->get_gid(), expected_gid);
    EXPECT_EQ(place->get_place_block(expected_gid), block);
    EXPECT_EQ(place->get_gid_at(block->get_element_enum(), block->get_x(), block->get_y(), block->get_z()),
              expected_gid);
    // The set ignores kind, so no two blocks may share (x, y, z) even when their kinds differ.
    EXPECT_TRUE(seen.insert({block->get_x(), block->get_y(), block->get_z()}).second);
  }
  EXPECT_EQ(expected_gid, place->get_num_place_blocks());
  // One past the last block, the unplaced gid and -2 (the first route gid) all give null, so place
  // lookups never reach into route gids.
  EXPECT_EQ(place->get_place_block(expected_gid), nullptr);
  EXPECT_EQ(place->get_place_block(DEV_ILLEGAL_GLOBAL_ID), nullptr);
  EXPECT_EQ(place->get_place_block(static_cast<unsigned>(-2)), nullptr);
}

TEST_F(DevTest, BlockKindsFollowTheColumns) {
  const DYGR_PLACE_INFO* place = dev_create_device(dev_small_description())->get_die_info()->get_place_info();
  const struct {
    int x, z;
    DEV_ELEMENT_ENUM kind;
  } cases[] = {
      {1, 0, DEV_ELEMENT_LAB_CELL},  {1, 3, DEV_ELEMENT_LAB_CELL}, {1, 1, DEV_ELEMENT_LAB_REG},
      {1, 59, DEV_ELEMENT_LAB_REG},  {1, 60, DEV_ELEMENT_LAB_REG}, {2, 57, DEV_ELEMENT_MLAB_CELL},
      {2, 58, DEV_ELEMENT_LAB_REG},  {0, 3, DEV_ELEMENT_IO_PAD},   {3, 0, DEV_ELEMENT_DSP},
      {4, 0, DEV_ELEMENT_RAM},
  };
  for (const auto& c : cases) {
    // Every case asks for a kind at (x, 2, z); a legal gid means the column at x holds that kind
    // at that z. In column 1, for example, z 0 and 3 are cells while z 1 is a register site.
    EXPECT_NE(place->get_gid_at(c.kind, c.x, 2, c.z), DEV_ILLEGAL_GLOBAL_ID) << c.x << " " << c.z;
  }
  EXPECT_EQ(place->get_gid_at(DEV_ELEMENT_LAB_CELL, 2, 0, 0), DEV_ILLEGAL_GLOBAL_ID);  // an MLAB column
  EXPECT_EQ(place->get_gid_at(DEV_ELEMENT_LAB_CELL, 1, 0, 1), DEV_ILLEGAL_GLOBAL_ID);  // a register site
  EXPECT_EQ(place->get_gid_at(DEV_ELEMENT_IO_PAD, 0, 0, 4), DEV_ILLEGAL_GLOBAL_ID);
  EXPECT_EQ(place->get_gid_at(DEV_ELEMENT_LAB_CELL, 1, 3, 0), DEV_ILLEGAL_GLOBAL_ID);  // off the grid
}

TEST_F(DevTest, LabSlotsMapToTheirSublocations) {
  const DYGR_PLACE_INFO* place = dev_create_device(dev_small_description())->get_die_info()->get_place_info();
  for (int slot = 0; slot < DYGR_SLOTS_PER_LAB; ++slot) {
    const unsigned gid = place->get_lab_slot_gid(2, 1, slot);
    ASSERT_NE(gid, DEV_ILLEGAL_GLOBAL_ID);
    const DYGR_LAB_SUBLOCATION* sub = place->get_lab_sublocation(gid);
    ASSERT_NE(sub, nullptr);
    // A slot splits into an ALE index and a position inside that ALE. Positions below 3 lie in
    // half 0 and the rest in half 1. Every third slot, counting from 0, is a LUT and the two after
    // it are FFs; slot 4, for example, gives 4 % 3 = 1, an FF.
    EXPECT_EQ(sub->index * DYGR_FRAGS_PER_ALE + sub->position, slot);
    EXPECT_EQ(sub->half, slot % DYGR_FRAGS_PER_ALE < 3 ? 0 : 1);
    EXPECT_EQ(sub->type, slot % 3 == 0 ? DYGR_LAB_SLOT_LUT : DYGR_LAB_SLOT_FF);
    EXPECT_FALSE(sub->is_vimo);
  }
  EXPECT_EQ(place->get_lab_slot_gid(2, 1, 60), DEV_ILLEGAL_GLOBAL_ID);  // LAB-level slots are no ALE slots
  EXPECT_EQ(place->get_lab_slot_gid(3, 1, 0), DEV_ILLEGAL_GLOBAL_ID);   // a DSP column
  EXPECT_EQ(place->get_lab_sublocation(place->get_gid_at(DEV_ELEMENT_IO_PAD, 0, 0, 0)), nullptr);
}

TEST_F(DevTest, LabLevelVimoSlotsPerFamily) {
  const struct {
    DEV_FAMILY_ENUM family;
    size_t slots;
    int halves;
  } cases[] = {{DEV_FAMILY_VARNEL, 101, 2}, {DEV_FAMILY_MORROWDALE, 81, 1}, {DEV_FAMILY_SOLBRIGHT, 60, 0}};
  for (const auto& c : cases) {
    // The layout lists the ALE slots at z 0 to 59 and the LAB-level Vimo slots from z 60 on, with
    // position -1. Varnel has 101 entries, Morrowdale 81 and Solbright only the 60 ALE slots.
    const auto layout = dygr_lab_layout(c.family);
    ASSERT_EQ(layout.size(), c.slots) << c.family;
    std::set<std::tuple<int, int, int>> vimo_keys;  // (ALE, half, type)
    for (size_t z = 0; z < layout.size(); ++z) {
      const DYGR_LAB_SUBLOCATION& sub = layout[z];
      EXPECT_EQ(sub.z, int(z));
      EXPECT_EQ(sub.is_vimo, z >= 60);
      if (sub.is_vimo) {
        EXPECT_EQ(sub.position, -1);
      }
      if (sub.type == DYGR_LAB_SLOT_VIMO_SCLR || sub.type == DYGR_LAB_SLOT_VIMO_CEN) {
        // Each (ALE, half, type) key of an SCLR or CEN slot must be unique.
        EXPECT_TRUE(vimo_keys.insert({sub.index, sub.half, sub.type}).second);
      }
    }
    // The count is ALEs times two types times halves. On Varnel, for example, that is
    // DYGR_ALES_PER_LAB * 4 keys; Solbright, with 0 halves, has none.
    EXPECT_EQ(vimo_keys.size(), size_t(DYGR_ALES_PER_LAB * 2 * c.halves)) << c.family;
  }
}

TEST_F(DevTest, LocationNamesOfBlocksAndElements) {
  const DYGR_DIE_INFO* die = dev_create_device(dev_small_description())->get_die_info();
  const DYGR_PLACE_INFO* place = die->get_place_info();
  // Place blocks read KIND_X<x>_Y<y>_N<z> and route elements NAME_X<x>_Y<y>. The unplaced gid and
  // the first gid past the blocks both read "?".
  EXPECT_EQ(die->get_location_name(place->get_gid_at(DEV_ELEMENT_LAB_REG, 1, 2, 4)), "LAB_REG_X1_Y2_N4");
  EXPECT_EQ(die->get_location_name(place->get_gid_at(DEV_ELEMENT_MLAB_CELL, 2, 0, 3)), "MLAB_CELL_X2_Y0_N3");
  EXPECT_EQ(die->get_location_name(die->get_route_info()->find_route_element(1, 2, "CLKB")), "CLKB_X1_Y2");
  EXPECT_EQ(die->get_location_name(DEV_ILLEGAL_GLOBAL_ID), "?");
  EXPECT_EQ(die->get_location_name(static_cast<unsigned>(place->get_num_place_blocks())), "?");
}

TEST_F(DevTest, FloorplanCountsIoColumnsBetweenTwoXs) {
  DEV_DEVICE_DESCRIPTION d = dev_small_description();
  d.columns.insert(d.columns.begin() + 3, DEV_COLUMN_KIND::IO);  // I/O columns at 0, 3 and 6
  const DYGR_FLOORPLAN_INFO* floorplan = dev_create_device(d)->get_die_info()->get_floorplan_info();
  EXPECT_EQ(floorplan->get_io_column_xs(), (std::vector<int>{0, 3, 6}));
  const struct {
    int x1, x2;
    unsigned count;
  } cases[] = {{0, 6, 3}, {1, 5, 1}, {5, 1, 1}, {3, 3, 1}, {4, 5, 0}, {-10, 10, 3}};
  for (const auto& c : cases) EXPECT_EQ(floorplan->get_num_io_columns_between(c.x1, c.x2), c.count);
}

}  // namespace
