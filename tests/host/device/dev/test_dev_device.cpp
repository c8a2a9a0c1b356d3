/*
 * Tests creating devices from descriptions and the services around them. dev_create_device rejects
 * a bad description with a std::invalid_argument that names the fault and registers nothing;
 * accepted devices get enums from 1 in creation order, which dev_find_device then resolves.
 * Further tests cover location types per column, base devices and traits through DEV_PART_MANAGER,
 * the current device, the default and grid layout helpers, column-kind names and element
 * descriptor data. The enum checks rely on each test starting with no devices registered.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "dev/dev_part_manager.h"
#include "dev/dmgr_utility.h"
#include "dev_fixture.h"

namespace {

TEST_F(DevTest, BadDescriptionsSayWhatIsWrongAndBuildNothing) {
  const struct {
    void (*edit)(DEV_DEVICE_DESCRIPTION&);
    const char* message;
  } cases[] = {
      {[](DEV_DEVICE_DESCRIPTION& d) { d.family = static_cast<DEV_FAMILY_ENUM>(3); }, "unknown device family 3"},
      {[](DEV_DEVICE_DESCRIPTION& d) { d.columns.clear(); }, "the device needs 1 to 32767 columns, not 0"},
      {[](DEV_DEVICE_DESCRIPTION& d) { d.ny = 0; }, "the device needs 1 to 32767 rows, not 0"},
      {[](DEV_DEVICE_DESCRIPTION& d) { d.columns.resize(32767, DEV_COLUMN_KIND::LAB), d.ny = 2002; },
       "a 32767 x 2002 grid has more than 1048576 tiles"},
      {[](DEV_DEVICE_DESCRIPTION& d) { d.clock_sectors_y = 4; }, "2 x 4 clock sectors do not fit a 6 x 3 grid"},
      {[](DEV_DEVICE_DESCRIPTION& d) { d.clock_sectors_x = 4; }, "4 x 2 clock sectors do not fit a 6 x 3 grid"},
      {[](DEV_DEVICE_DESCRIPTION& d) { d.traits = {static_cast<DEV_DEVICE_TRAIT_ENUM>(57)}; },
       "unknown device trait 57"},
      {[](DEV_DEVICE_DESCRIPTION& d) { d.base_device = 5; }, "unknown base device 5"},
  };
  for (const auto& c : cases) {
    DEV_DEVICE_DESCRIPTION d = dev_small_description();
    c.edit(d);
    try {
      dev_create_device(d);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // None of the rejected descriptions took enum 1.
  EXPECT_EQ(dev_find_device(1), nullptr);
}

TEST_F(DevTest, DevicesGetEnumsInCreationOrder) {
  DEV_DEVICE* first = dev_create_device(dev_small_description());
  DEV_DEVICE* second = dev_create_device(dev_small_description(DEV_FAMILY_SOLBRIGHT));
  EXPECT_EQ(first->get_basic_info()->get_device_enum(), 1);
  EXPECT_EQ(second->get_basic_info()->get_device_enum(), 2);
  EXPECT_EQ(second->get_basic_info()->get_family(), DEV_FAMILY_SOLBRIGHT);
  EXPECT_EQ(dev_find_device(2), second);
  // Enum 0 and enums past the last created device find nothing.
  EXPECT_EQ(dev_find_device(0), nullptr);
  EXPECT_EQ(dev_find_device(3), nullptr);
}

TEST_F(DevTest, CurrentDeviceAndTimingModel) {
  EXPECT_EQ(DMGR_UTILITY::get_current_device(), nullptr);
  EXPECT_EQ(DMGR_UTILITY::get_loaded_timing_model_enum(0), DEV_TIMING_MODEL_INVALID);
  DEV_DEVICE* device = dev_create_device(dev_small_description());
  DMGR_UTILITY::set_current_device(device);
  EXPECT_EQ(DMGR_UTILITY::get_current_device(), device);
  EXPECT_EQ(DMGR_UTILITY::get_loaded_timing_model_enum(0), 1);
  // Resetting the process drops the current device.
  host_test::reset_process();
  EXPECT_EQ(DMGR_UTILITY::get_current_device(), nullptr);
}

TEST_F(DevTest, LocationTypesFollowTheColumns) {
  DEV_DEVICE* device = dev_create_device(dev_small_description());
  // Both IO columns give the same type and every other column kind gives its own, repeated down
  // all three rows.
  const int expected[] = {7, 644, 645, 557, 558, 7};
  for (int x = 0; x < device->get_nx(); ++x) {
    for (int y = 0; y < device->get_ny(); ++y) EXPECT_EQ(device->get_location_type(x, y), expected[x]);
  }
  // Coordinates off the grid on either axis give DEV_ELEMENT_NONE rather than an error.
  EXPECT_EQ(device->get_location_type(6, 0), DEV_ELEMENT_NONE);
  EXPECT_EQ(device->get_location_type(0, -1), DEV_ELEMENT_NONE);
}

TEST_F(DevTest, BaseDeviceAndFourSkewTrait) {
  DEV_DEVICE_DESCRIPTION base = dev_small_description(DEV_FAMILY_MORROWDALE);
  base.traits = {DEV_DEVICE_TRAIT_4SKEW};
  const DEV_DEVICE_ENUM base_enum = dev_create_device(base)->get_basic_info()->get_device_enum();
  DEV_DEVICE_DESCRIPTION part = dev_small_description(DEV_FAMILY_MORROWDALE);
  part.base_device = base_enum;
  const DEV_DEVICE_ENUM part_enum = dev_create_device(part)->get_basic_info()->get_device_enum();

  DEV_PART_MANAGER manager;
  EXPECT_EQ(manager.get_base_device_of(part_enum), base_enum);
  // A base device has no base of its own, and its 4-skew trait does not pass to its parts; an
  // invalid enum has no traits.
  EXPECT_EQ(manager.get_base_device_of(base_enum), DEV_DEVICE_INVALID);
  EXPECT_TRUE(manager.test_device_trait_of(base_enum, DEV_DEVICE_TRAIT_4SKEW));
  EXPECT_FALSE(manager.test_device_trait_of(part_enum, DEV_DEVICE_TRAIT_4SKEW));
  EXPECT_FALSE(manager.test_device_trait_of(DEV_DEVICE_INVALID, DEV_DEVICE_TRAIT_4SKEW));
}

TEST_F(DevTest, DefaultLayoutHoldsTheRequestedLabs) {
  for (int labs : {1, 7, 40, 1000}) {
    const DEV_DEVICE_DESCRIPTION d = dev_default_description(DEV_FAMILY_VARNEL, labs);
    // An empty result from dev_check_description means the description is accepted, as the error
    // message in the grid test shows.
    ASSERT_EQ(dev_check_description(d), "") << labs;
    const auto count = [&](DEV_COLUMN_KIND kind) { return std::count(d.columns.begin(), d.columns.end(), kind); };
    // The LAB and MLAB columns together, times the row count, must hold at least the requested
    // number of LABs.
    EXPECT_GE((count(DEV_COLUMN_KIND::LAB) + count(DEV_COLUMN_KIND::MLAB)) * d.ny, labs);
    EXPECT_GE(count(DEV_COLUMN_KIND::MLAB), 1);
    EXPECT_EQ(count(DEV_COLUMN_KIND::RAM), 1);
    EXPECT_EQ(count(DEV_COLUMN_KIND::DSP), 1);
    EXPECT_EQ(d.columns.front(), DEV_COLUMN_KIND::IO);
    EXPECT_EQ(d.columns.back(), DEV_COLUMN_KIND::IO);
  }
}

TEST_F(DevTest, GridLayoutsForAnySize) {
  const struct {
    int nx, ny;
    const char* columns;
    int sectors_x, sectors_y;
  } cases[] = {
      {7, 2, "IO MLAB LAB RAM MLAB DSP IO", 2, 2},
      {10, 3, "IO MLAB LAB RAM MLAB LAB MLAB LAB DSP IO", 2, 2},
      {4, 1, "MLAB LAB MLAB LAB", 2, 1},
      {2, 5, "MLAB LAB", 1, 2},
  };
  for (const auto& c : cases) {
    const DEV_DEVICE_DESCRIPTION d = dev_grid_description(DEV_FAMILY_MORROWDALE, c.nx, c.ny);
    std::string columns;
    // Joins the column names with single spaces to compare them with the expected layout.
    for (DEV_COLUMN_KIND kind : d.columns) columns += std::string(columns.empty() ? "" : " ") + dev_column_kind_name(kind);
    EXPECT_EQ(columns, c.columns);
    EXPECT_EQ(d.ny, c.ny);
    EXPECT_EQ(d.clock_sectors_x, c.sectors_x);
    EXPECT_EQ(d.clock_sectors_y, c.sectors_y);
    EXPECT_EQ(dev_check_description(d), "");
  }
  // dev_grid_description can build a layout that dev_check_description still rejects.
  EXPECT_EQ(dev_check_description(dev_grid_description(DEV_FAMILY_MORROWDALE, 1, 4)),
            "1 x 2 clock sectors do not fit a 1 x 4 grid");
}

TEST_F(DevTest, ColumnKindNamesRoundTrip) {
  for (auto kind : {DEV_COLUMN_KIND::LAB, DEV_COLUMN_KIND::MLAB, DEV_COLUMN_KIND::IO, DEV_COLUMN_KIND::DSP,
                    DEV_COLUMN_KIND::RAM}) {
    DEV_COLUMN_KIND parsed = DEV_COLUMN_KIND::IO;
    ASSERT_TRUE(dev_parse_column_kind(dev_column_kind_name(kind), parsed));
    EXPECT_EQ(parsed, kind);
  }
  DEV_COLUMN_KIND parsed;
  // Parsing is case-sensitive, so lowercase lab is refused.
  EXPECT_FALSE(dev_parse_column_kind("lab", parsed));
}

TEST_F(DevTest, ElementDescriptorsMarkDestinationWires) {
  const DEV_BASIC_INFO* info = dev_create_device(dev_small_description())->get_basic_info();
  int role = -1;
  ASSERT_NE(info->get_element_by_enum(DEV_ELEMENT_LAB_LEIM), nullptr);
  // get_int_data tells through its return value whether the element carries that data, and the
  // wire role comes back in role.
  EXPECT_TRUE(info->get_element_by_enum(DEV_ELEMENT_LAB_LEIM)->get_int_data(DEV_ELEMENT_DATA_WIRE_ROLE, role));
  EXPECT_EQ(role, 4);
  EXPECT_TRUE(info->get_element_by_enum(DEV_ELEMENT_IO_LEIM)->get_int_data(DEV_ELEMENT_DATA_WIRE_ROLE, role));
  EXPECT_EQ(role, 5);
  EXPECT_FALSE(info->get_element_by_enum(DEV_ELEMENT_TLP)->get_int_data(DEV_ELEMENT_DATA_WIRE_ROLE, role));
  EXPECT_FALSE(info->get_element_by_enum(DEV_ELEMENT_LAB_LEIM)->get_int_data(21, role));
  // An element enum with no descriptor gives null.
  EXPECT_EQ(info->get_element_by_enum(static_cast<DEV_ELEMENT_ENUM>(25)), nullptr);
}

}  // namespace
