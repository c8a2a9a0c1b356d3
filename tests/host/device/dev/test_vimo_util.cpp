/*
 * Checks VIMO::UTIL's view of register slots on small devices. On Varnel it covers which route
 * elements are registers, which only bypass and what each feeds first, and which LAB register
 * sites from z 60 up are LAB-level slots and of which type. A family without Vimo must have no
 * slots at any route or place gid. rfpar must read as enabled only when the current device is a
 * Vimo family with rfpar set.
 */
#include <gtest/gtest.h>

#include "dev/dmgr_utility.h"
#include "dev/vimo_util.h"
#include "dev_fixture.h"

namespace {

TEST_F(DevTest, RoutingRegisterSlotsAndTheirFirstFanouts) {
  const DEV_DEVICE* device = dev_create_device(dev_small_description(DEV_FAMILY_VARNEL));
  const DYGR_ROUTE_INFO* route = device->get_die_info()->get_route_info();
  const DYGR_PLACE_INFO* place = device->get_die_info()->get_place_info();
  const VIMO::UTIL util(device);
  const struct {
    int x;
    const char* name;
    bool vimo;
    bool bypass_only;
    int first_fanout_kind;  // 0: no fanout
  } cases[] = {
      {1, "LEIM_VR0", true, false, DEV_ELEMENT_LAB_LEIM},  // a LAB input-line register
      {2, "LEIM_WB", true, false, DEV_ELEMENT_WB},         // a write-back register
      {0, "IO_LEIM_VR1", true, false, DEV_ELEMENT_IO_LEIM},  // an I/O input-line register
      {1, "H_VR_E4_0", true, false, DEV_ELEMENT_WIRE_H4},    // wire registers, in front of their wire
      {1, "V_VR_N1_2", true, false, DEV_ELEMENT_WIRE_V1},
      {1, "LEIM0", false, true, DEV_ELEMENT_TLP},  // input lines and clock lines hold no register
      {1, "CLKA", false, true, 0},
      {1, "TLP0", false, false, 0},
      {1, "CLK", false, false, DEV_ELEMENT_LAB_LEIM},
  };
  for (const auto& c : cases) {
    // Each case is looked up by name at (x, 1). A register sits in front of the element its first
    // fanout names; H_VR_E4_0, for example, feeds an H4 wire.
    const unsigned gid = route->find_route_element(c.x, 1, c.name);
    ASSERT_NE(gid, DEV_ILLEGAL_GLOBAL_ID) << c.name;
    EXPECT_EQ(util.is_vimo(gid, route, place), c.vimo) << c.name;
    // is_lab_vimo is false for every route element here; LAB-level slots are checked on place gids
    // in the next test.
    EXPECT_FALSE(util.is_lab_vimo(gid, place)) << c.name;
    // bypass_only is set for the input and clock lines, but not for the registers, the pin or the
    // clock tap.
    EXPECT_EQ(util.get_vimo_flavour(gid).m_bypass_only, c.bypass_only) << c.name;
    auto fanout = route->begin_fanout_gids(gid);
    if (c.first_fanout_kind == 0) {
      EXPECT_EQ(fanout, route->end_fanout_gids(gid)) << c.name;
    } else {
      ASSERT_NE(fanout, route->end_fanout_gids(gid)) << c.name;
      EXPECT_EQ(route->get_route_element(*fanout)->get_element_enum(), c.first_fanout_kind) << c.name;
    }
  }
  // The unplaced gid, and a null route info even for a register name, both answer false.
  EXPECT_FALSE(util.is_vimo(DEV_ILLEGAL_GLOBAL_ID, route, place));
  EXPECT_FALSE(util.is_vimo(route->find_route_element(1, 1, "LEIM_VR0"), nullptr, place));
}

TEST_F(DevTest, LabLevelSlotsAndTheirTypes) {
  const DEV_DEVICE* device = dev_create_device(dev_small_description(DEV_FAMILY_VARNEL));
  const DYGR_PLACE_INFO* place = device->get_die_info()->get_place_info();
  const DYGR_ROUTE_INFO* route = device->get_die_info()->get_route_info();
  const VIMO::UTIL util(device);
  const struct {
    int z;
    bool lab_vimo;
    int type;
  } cases[] = {{60, true, DYGR_LAB_VIMO_SCLR}, {61, true, DYGR_LAB_VIMO_CEN}, {99, true, DYGR_LAB_VIMO_CEN},
               {100, true, DYGR_LAB_VIMO_CARRY}, {1, false, DYGR_LAB_VIMO_NONE}};
  for (const auto& c : cases) {
    // On Varnel, z 60 is the SCLR slot, z 61 and 99 are CEN slots and z 100 is the carry slot. z 1
    // is an ordinary register with type NONE.
    const unsigned gid = place->get_gid_at(DEV_ELEMENT_LAB_REG, 2, 1, c.z);
    ASSERT_NE(gid, DEV_ILLEGAL_GLOBAL_ID) << c.z;
    EXPECT_EQ(util.is_lab_vimo(gid, place), c.lab_vimo) << c.z;
    // For these place gids, is_vimo must agree with is_lab_vimo.
    EXPECT_EQ(util.is_vimo(gid, route, place), c.lab_vimo) << c.z;
    EXPECT_EQ(util.get_lab_vimo_type(gid), c.type) << c.z;
  }
  // A null place info makes is_lab_vimo false, even at the SCLR site.
  EXPECT_FALSE(util.is_lab_vimo(place->get_gid_at(DEV_ELEMENT_LAB_REG, 2, 1, 60), nullptr));
}

TEST_F(DevTest, FamiliesWithoutVimoHaveNoSlots) {
  const DEV_DEVICE* device = dev_create_device(dev_small_description(DEV_FAMILY_SOLBRIGHT));
  const DYGR_PLACE_INFO* place = device->get_die_info()->get_place_info();
  const DYGR_ROUTE_INFO* route = device->get_die_info()->get_route_info();
  const VIMO::UTIL util(device);
  for (size_t i = 0; i < route->get_num_elements(); ++i) {
    // On Solbright every route gid and every place gid reads as no register slot.
    EXPECT_FALSE(util.is_vimo(DYGR_ROUTE_INFO::gid_of_index(i), route, place));
  }
  for (unsigned gid = 0; gid < place->get_num_place_blocks(); ++gid) EXPECT_FALSE(util.is_vimo(gid, route, place));
}

TEST_F(DevTest, RfparNeedsAVimoCurrentDeviceThatEnablesIt) {
  // Checked before the loop sets any current device, the result must be false.
  EXPECT_FALSE(CUT_DEV_VIMO_UTIL::is_rfpar_enabled(nullptr, nullptr));
  const struct {
    DEV_FAMILY_ENUM family;
    bool rfpar;
    bool enabled;
  } cases[] = {{DEV_FAMILY_VARNEL, true, true},
               {DEV_FAMILY_VARNEL, false, false},
               {DEV_FAMILY_SOLBRIGHT, true, false}};
  for (const auto& c : cases) {
    DEV_DEVICE_DESCRIPTION d = dev_small_description(c.family);
    d.rfpar = c.rfpar;
    // Each case replaces the current device. Only Varnel with rfpar set reports enabled; Varnel
    // without rfpar does not, and neither does Solbright even with rfpar on.
    DMGR_UTILITY::set_current_device(dev_create_device(d));
    EXPECT_EQ(CUT_DEV_VIMO_UTIL::is_rfpar_enabled(nullptr, nullptr), c.enabled);
  }
}

}  // namespace
