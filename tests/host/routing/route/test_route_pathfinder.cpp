#include <gtest/gtest.h>

#include <fmt/format.h>

#include "route/route_pathfinder.h"
#include "route_fixture.h"

namespace {

// A register slot and the wire (or input line) behind it are one routing
// resource: overused together they count once, by the wire.
TEST_F(RouteTest, OveruseIsCountedByRoutingResource) {
  DESIGN_BUILDER b(route_fixture_description());
  const DYGR_ROUTE_TILE& tile = *b.device()->get_die_info()->get_route_info()->get_tile(2, 2);
  const int wire = tile.first_wire, wire_slot = tile.first_wire_register;
  const int line = tile.first_line, line_slot = tile.first_line_register;
  const struct {
    const char* name;
    std::vector<int> doubled;  // elements two nets use
    std::vector<int> overused;
  } cases[] = {
      {"a wire and its slot", {wire_slot, wire}, {wire}},
      {"a wire alone", {wire}, {wire}},
      {"a slot alone (a register's net ends there)", {wire_slot}, {wire_slot}},
      {"an input line and its slot", {line_slot, line}, {line}},
      {"two wires", {wire, wire + 1}, {wire, wire + 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ROUTE_PATHFINDER finder(*b.device());
    for (int element : c.doubled) finder.add_occupancy(element, 2);
    EXPECT_EQ(finder.overused_elements(), c.overused);
  }
}

}  // namespace
