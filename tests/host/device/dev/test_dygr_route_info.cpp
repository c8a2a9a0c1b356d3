#include <gtest/gtest.h>

#include "dev/dygr_die_info.h"
#include "dev_fixture.h"

namespace {

TEST_F(DevTest, RouteElementsHaveGidsBelowMinusOneInCreationOrder) {
  const DYGR_ROUTE_INFO* route = dev_create_device(dev_small_description())->get_die_info()->get_route_info();
  ASSERT_GT(route->get_num_elements(), 0u);
  for (size_t i = 0; i < route->get_num_elements(); ++i) {
    const unsigned gid = DYGR_ROUTE_INFO::gid_of_index(i);
    EXPECT_EQ(static_cast<int>(gid), -2 - int(i));
    const DYGR_ROUTE_ELEMENT* element = route->get_route_element(gid);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->get_gid(), gid);
    EXPECT_EQ(route->find_route_element(element->get_x(), element->get_y(), element->get_name()), gid);
  }
  EXPECT_EQ(route->get_route_element(DYGR_ROUTE_INFO::gid_of_index(route->get_num_elements())), nullptr);
  EXPECT_EQ(route->get_route_element(DEV_ILLEGAL_GLOBAL_ID), nullptr);
  EXPECT_EQ(route->get_route_element(0), nullptr);
  EXPECT_EQ(route->begin_fanout_gids(0), route->end_fanout_gids(0));
}

TEST_F(DevTest, LabClockLinesHangOffTheClockTap) {
  const DYGR_ROUTE_INFO* route = dev_create_device(dev_small_description())->get_die_info()->get_route_info();
  const unsigned tap = route->find_route_element(1, 1, "CLK");
  ASSERT_NE(tap, DEV_ILLEGAL_GLOBAL_ID);
  EXPECT_EQ(route->get_route_element(tap)->get_element_enum(), DEV_ELEMENT_CLOCK);
  std::vector<std::string> lines;
  for (auto it = route->begin_fanout_gids(tap); it != route->end_fanout_gids(tap); ++it) {
    EXPECT_EQ(route->get_route_element(*it)->get_element_enum(), DEV_ELEMENT_LAB_LEIM);
    lines.push_back(route->get_route_element(*it)->get_name());
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"CLKA", "CLKB"}));
  const DYGR_ROUTE_ELEMENT* clkb = route->get_route_element(route->find_route_element(1, 1, "CLKB"));
  EXPECT_EQ(clkb->get_index(), 1);  // second LAB input line of the tile
  EXPECT_EQ(clkb->get_x(), 1);
  EXPECT_EQ(clkb->get_y(), 1);
}

TEST_F(DevTest, ElementsPerTileAndFamily) {
  const struct {
    DEV_FAMILY_ENUM family;
    int x;
    const char* name;
    bool present;
  } cases[] = {
      {DEV_FAMILY_VARNEL, 1, "TLP", true},         {DEV_FAMILY_VARNEL, 1, "LEIM_VR3", true},
      {DEV_FAMILY_VARNEL, 2, "LEIM_WB", true},     {DEV_FAMILY_VARNEL, 0, "IO_LEIM_VR", true},
      {DEV_FAMILY_VARNEL, 3, "TLP", true},         {DEV_FAMILY_VARNEL, 3, "CLKA", false},
      {DEV_FAMILY_SOLBRIGHT, 1, "LEIM3", true},    {DEV_FAMILY_SOLBRIGHT, 1, "LEIM_VR0", false},
      {DEV_FAMILY_SOLBRIGHT, 1, "H_VR", false},    {DEV_FAMILY_SOLBRIGHT, 0, "IO_LEIM", true},
  };
  for (const auto& c : cases) {
    host_test::reset_process();
    const DYGR_ROUTE_INFO* route = dev_create_device(dev_small_description(c.family))->get_die_info()->get_route_info();
    EXPECT_EQ(route->find_route_element(c.x, 0, c.name) != DEV_ILLEGAL_GLOBAL_ID, c.present)
        << c.family << " " << c.x << " " << c.name;
  }
}

TEST_F(DevTest, AppendedElementsAndFanoutsExtendTheGraph) {
  DYGR_ROUTE_INFO* route = dev_create_device(dev_small_description())->get_die_info()->get_route_info();
  const size_t before = route->get_num_elements();
  const unsigned tlp = route->find_route_element(1, 0, "TLP");
  const unsigned wire = route->add_element(DEV_ELEMENT_H_VR, 1, 0, "H_VR_EXTRA");
  route->add_fanout(wire, tlp);
  EXPECT_EQ(wire, DYGR_ROUTE_INFO::gid_of_index(before));
  EXPECT_EQ(route->get_route_element(wire)->get_index(), 1);  // the tile's second H_VR
  ASSERT_EQ(route->end_fanout_gids(wire) - route->begin_fanout_gids(wire), 1);
  EXPECT_EQ(*route->begin_fanout_gids(wire), tlp);

  host_test::THROWING_INTERNAL_ERRORS throwing;
  EXPECT_THROW(route->add_fanout(wire, 5), host_test::INTERNAL_ERROR);
}

TEST(DevGid, TheUnplacedGidComparesAsIntAndAsUnsigned) {
  const int signed_gid = -1;
  const unsigned unsigned_gid = 0xFFFFFFFFu;
  EXPECT_TRUE(signed_gid == DEV_ILLEGAL_GLOBAL_ID);
  EXPECT_TRUE(DEV_ILLEGAL_GLOBAL_ID == unsigned_gid);
  EXPECT_FALSE(-2 == DEV_ILLEGAL_GLOBAL_ID);
  EXPECT_TRUE(0u != DEV_ILLEGAL_GLOBAL_ID);
  const unsigned stored = DEV_ILLEGAL_GLOBAL_ID;
  EXPECT_EQ(static_cast<int>(stored), -1);
}

}  // namespace
