// LAB sub-location queries after routing, on a family whose ALE halves have
// in-routing slots of their own (48) and one whose halves share them (28).
#include "dev/dygr_route_info.h"
#include "vesk_vcm_fixture.h"

namespace {

using FIXTURE = VESK_VCM_FIXTURE;

std::vector<int> zs(VESK_AMU::SUBLOCATION_RANGE range) {
  std::vector<int> out;
  for (const LAB::LAB_SUBLOCATION_INFO& info : range) out.push_back(info.z);
  return out;
}

// The z of a LAB-level slot of `type` serving (ale, half), from the layout.
int slot_z(DEV_FAMILY_ENUM family, int ale, int half, int type) {
  for (const DYGR_LAB_SUBLOCATION& sub : dygr_lab_layout(family))
    if (sub.type == type && sub.index == ale && sub.half == half) return sub.z;
  return -1;
}

TEST(AmuSublocations, RangesFallBackToTheSharedHalfOnFamily28Only) {
  for (DEV_FAMILY_ENUM family : {DEV_FAMILY_MORROWDALE, DEV_FAMILY_VARNEL}) {
    SCOPED_TRACE(int(family));
    FIXTURE f({family, 32, true, false, true, {}});
    const std::vector<int> half0 = zs(f.amu->lab_z_range(3, 0, DYGR_LAB_SLOT_VIMO_SCLR));
    const std::vector<int> half1 = zs(f.amu->lab_z_range(3, 1, DYGR_LAB_SLOT_VIMO_SCLR));
    ASSERT_EQ(half0.size(), 1u);
    ASSERT_EQ(half1.size(), 1u);
    EXPECT_EQ(half0 == half1, family == DEV_FAMILY_MORROWDALE);
    // Register slots of one half: fragments 1, 2 or 4, 5.
    EXPECT_EQ(zs(f.amu->lab_z_range(3, 1, DYGR_LAB_SLOT_FF)), (std::vector<int>{22, 23}));
    // The carry slot exists for half 0 only, on both families.
    EXPECT_TRUE(f.amu->lab_z_range(0, 1, DYGR_LAB_SLOT_FIXED).empty());
  }
}

TEST(AmuSublocations, AnInRoutingSlotServesItsHalfOrBothWhenShared) {
  {
    FIXTURE f({DEV_FAMILY_VARNEL, 32, true, false, true, {}});
    EXPECT_EQ(zs(f.amu->get_vimo_sublocations(slot_z(DEV_FAMILY_VARNEL, 3, 1, DYGR_LAB_SLOT_VIMO_CEN))),
              (std::vector<int>{22, 23}));
  }
  FIXTURE f({DEV_FAMILY_MORROWDALE, 32, true, false, true, {}});
  EXPECT_EQ(zs(f.amu->get_vimo_sublocations(slot_z(DEV_FAMILY_MORROWDALE, 3, 0, DYGR_LAB_SLOT_VIMO_CEN))),
            (std::vector<int>{19, 20, 22, 23}));
}

TEST(AmuSublocations, PartnersAreTheLutSitesOfTheOtherHalf) {
  FIXTURE f;
  const DYGR_PLACE_INFO& place = *VESK_DESIGN::Get()->m_place_info;
  // LAB (2, 2) has LAB cells; LAB (4, 3) is LUT-RAM capable: its cells are of
  // the other kind.
  for (int x : {2, 4}) {
    SCOPED_TRACE(x);
    const int y = x == 2 ? 2 : 3;
    EXPECT_EQ(f.amu->get_partner_gid(place.get_lab_slot_gid(x, y, 6)), place.get_lab_slot_gid(x, y, 9));
    EXPECT_EQ(f.amu->get_partner_gid(place.get_lab_slot_gid(x, y, 9)), place.get_lab_slot_gid(x, y, 6));
    EXPECT_EQ(f.amu->get_partner_gid(place.get_lab_slot_gid(x, y, 7)), DEV_ILLEGAL_GLOBAL_ID) << "a register site";
  }
  EXPECT_EQ(place.get_place_block(place.get_lab_slot_gid(4, 3, 6))->get_element_enum(), DEV_ELEMENT_MLAB_CELL);
  EXPECT_EQ(f.amu->get_partner_gid(DEV_ILLEGAL_GLOBAL_ID), DEV_ILLEGAL_GLOBAL_ID);
  // A non-negative gid that names no place block.
  EXPECT_EQ(f.amu->get_partner_gid(unsigned(place.get_num_place_blocks()) + 3), DEV_ILLEGAL_GLOBAL_ID);
  // The pad at (0, 2) is on no LAB sub-location.
  EXPECT_EQ(f.amu->get_partner_gid(f.in->get_location_index()), DEV_ILLEGAL_GLOBAL_ID);
}

TEST(AmuSublocations, LocationsOfPlaceBlocksAndRoutingElements) {
  FIXTURE f;
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  const DYGR_PLACE_INFO& place = *design->m_place_info;
  const unsigned site = place.get_lab_slot_gid(2, 2, 13);
  const VESK_LOCATION expected{2, 2, 13, -1};
  EXPECT_EQ(vesk_gid_to_xyz(place, site), expected);
  EXPECT_EQ(vesk_gid_to_location(place, design->m_route_info, site), expected);
  const VESK_LOCATION none;
  EXPECT_EQ(vesk_gid_to_xyz(place, DEV_ILLEGAL_GLOBAL_ID), none);
  EXPECT_EQ(vesk_gid_to_xyz(place, unsigned(place.get_num_place_blocks()) + 3), none);
  EXPECT_EQ(vesk_gid_to_location(place, design->m_route_info, DEV_ILLEGAL_GLOBAL_ID), none);
  const DYGR_ROUTE_INFO& routes = *design->m_route_info;
  const unsigned line = DYGR_ROUTE_INFO::gid_of_index(size_t(routes.get_tile(2, 2)->first_line_register));
  const DYGR_ROUTE_ELEMENT* element = routes.get_route_element(line);
  EXPECT_EQ(vesk_gid_to_location(place, design->m_route_info, line),
            (VESK_LOCATION{element->get_x(), element->get_y(), element->get_z(), element->get_index()}));
  EXPECT_EQ(vesk_gid_to_xyz(place, line), none);
}

}  // namespace
