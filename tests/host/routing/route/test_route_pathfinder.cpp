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

// The present factor grows by half each iteration until the cap, then stays
// there: negotiation runs 50 iterations, far past the ~19 it takes from 0.5.
TEST(RoutePresentFactor, GrowsByHalfUpToTheCap) {
  const struct {
    float present, next;
  } steps[] = {
      {0.5f, 0.75f},
      {100.0f, 150.0f},
      {ROUTE_MAX_PRESENT_FACTOR / 1.5f, ROUTE_MAX_PRESENT_FACTOR},
      {ROUTE_MAX_PRESENT_FACTOR * 0.9f, ROUTE_MAX_PRESENT_FACTOR},
      {ROUTE_MAX_PRESENT_FACTOR, ROUTE_MAX_PRESENT_FACTOR},
  };
  for (const auto& step : steps) EXPECT_FLOAT_EQ(route_next_present_factor(step.present), step.next) << step.present;

  float present = 0.5f;
  int capped_at = 0;
  for (int iteration = 2; iteration <= 200; ++iteration) {
    const float next = route_next_present_factor(present);
    ASSERT_GE(next, present) << iteration;
    ASSERT_LE(next, ROUTE_MAX_PRESENT_FACTOR) << iteration;
    if (next == ROUTE_MAX_PRESENT_FACTOR && !capped_at) capped_at = iteration;
    present = next;
  }
  EXPECT_GT(capped_at, 10);
  EXPECT_LT(capped_at, 40);
  // At the cap a long wire's congestion with a large history and overuse
  // still resolves the unit of the search's lower bound added to it.
  const float congestion = (4.0f + 100.0f) * (1.0f + present * 50.0f);
  EXPECT_NE(congestion + 1.0f, congestion);
}

}  // namespace
