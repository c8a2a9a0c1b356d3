/*
 * Checks that a routed design written to the JSON design format and read back keeps its netlist,
 * routing digest and worst-slack map. It also checks that hand-edited route sections are refused
 * with the JSON path of the fault in the message. The fixture builds the slot design through
 * DESIGN_BUILDER on the route fixture device, routes it and serialises it. The malformed-route
 * test edits a parsed copy of that text once per case and hands the dumped string to
 * expect_refused.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../../routing/route/route_fixture.h"
#include "design_file_checks.h"
#include "host_test/routing_digest.h"
#include "sta/sta.h"

namespace {

using JSON = nlohmann::json;

class DesignRoutesTest : public RouteTest {
 protected:
  // The slot design, routed, written to JSON.
  JSON routed_design_json() {
    DESIGN_BUILDER b(route_fixture_description());
    build_slot_design(b);
    HOST_DESIGN* design = b.make_current();
    // EXPECT rather than ASSERT, since a fatal gtest assertion cannot be used in a function that
    // returns a value; an unrouted design still yields JSON.
    EXPECT_TRUE(route_design(*design).routed);
    return JSON::parse(design_format_json(*design));
  }
  // On a missing name the failure is recorded and the root itself is returned, so the caller's
  // edit lands on the root and the case still runs.
  static JSON& atom(JSON& root, const std::string& name) {
    for (JSON& a : root["atoms"])
      if (a["name"] == name) return a;
    ADD_FAILURE() << name;
    return root;
  }
  // Returns -1 for a missing name, which then shows up as "atoms[-1]" in the expected messages.
  static int atom_index(const JSON& root, const std::string& name) {
    for (size_t i = 0; i < root["atoms"].size(); ++i)
      if (root["atoms"][i]["name"] == name) return static_cast<int>(i);
    return -1;
  }
};

// Writing and reading a routed design gives the same netlist, the same
// routing (trees, occupancy, hops and hop delays) and the same timing.
TEST_F(DesignRoutesTest, ARoutedDesignRoundTrips) {
  DESIGN_BUILDER b(route_fixture_description());
  build_slot_design(b);
  HOST_DESIGN* design = b.make_current();
  ASSERT_TRUE(route_design(*design).routed);
  // The digest and the timing map are taken from the original before the round trip replaces the
  // current design.
  const std::string digest = host_test::routing_digest(*design, tdb());
  const STA_WNS_MAP timing = sta_get_wns_map();
  std::unique_ptr<HOST_DESIGN> copy = expect_round_trip(*design);
  ASSERT_TRUE(copy);
  EXPECT_TRUE(copy->is_routed());
  HOST_DESIGN::set_current(std::move(copy));
  // The timing netlist is rebuilt on the copy so the second sta_get_wns_map reads the copy's
  // timing.
  tdc_create_timing_netlist(*HOST_DESIGN::current());
  EXPECT_EQ(host_test::routing_digest(*HOST_DESIGN::current(), tdb()), digest);
  EXPECT_EQ(sta_get_wns_map(), timing);
}

TEST_F(DesignRoutesTest, MalformedRoutesAreRefusedWithThePlaceNamed) {
  const JSON good = routed_design_json();
  // The good text is taken first; every case is then parsed after the process reset.
  host_test::reset_process();
  const int y0 = atom_index(good, "y0");
  const int x = atom_index(good, "x");
  const std::string unknown_gid =
      fmt::format("atoms[{}].outputs[0].route[0].path[1]: no routing element has gid -99999999", x);
  const std::string unrouted = fmt::format("atoms[{}].inputs[0]: 'y0'", y0);
  auto with = [&](auto edit) {
    JSON root = good;
    edit(root);
    return root.dump();
  };
  const std::vector<MALFORMED_DESIGN> cases = {
      {"unknown gid",
       with([&](JSON& r) { atom(r, "x")["outputs"][0]["route"][0]["path"][1] = -99999999; }),
       unknown_gid.c_str()},
      {"elements that do not feed each other",
       with([&](JSON& r) {
         JSON& path = atom(r, "x")["outputs"][0]["route"][0]["path"];
         // Swapping the second and third elements puts unconnected neighbours next to each other
         // on the path.
         std::swap(path[1], path[2]);
       }),
       "does not feed"},
      {"a route that does not start at the driver",
       with([&](JSON& r) {
         JSON& path = atom(r, "x")["outputs"][0]["route"][0]["path"];
         // Dropping the first element leaves the path starting one element after the driver.
         path.erase(path.begin());
       }),
       "cannot start at"},
      {"a sink that does not end at its pin",
       with([&](JSON& r) {
         JSON& route = atom(r, "onslot")["outputs"][0]["route"];
         // y2 is appended as a second sink on y0's branch, then y2's own branch is erased, so y2
         // is listed on a branch that ends at y0's pin.
         for (JSON& branch : route)
           if (branch.contains("sinks") && branch["sinks"][0][0] == "y0") branch["sinks"].push_back({"y2", 12});
         for (size_t k = 0; k < route.size(); ++k)
           if (route[k].contains("sinks") && route[k]["sinks"][0][0] == "y2") route.erase(route.begin() + long(k));
       }),
       "not at its pin 'TLP"},
      {"a sink without route in a routed design",
       with([&](JSON& r) {
         JSON& route = atom(r, "onslot")["outputs"][0]["route"];
         // With no sinks left on y0's branch, y0's first input has no route although the design is
         // marked routed.
         for (JSON& branch : route)
           if (branch.contains("sinks") && branch["sinks"][0][0] == "y0") branch.erase("sinks");
       }),
       unrouted.c_str()},
      {"two nets on one clock line",
       with([&](JSON& r) {
         // clk_b's clock line in B is CLKB; CLKA (the next element) is clk's.
         for (JSON& branch : atom(r, "clk_b")["outputs"][0]["route"])
           if (branch.contains("sinks") && branch["sinks"][0][0] == "other")
             branch["path"].back() = branch["path"].back().get<int>() + 1;
       }),
       "element 'CLKA_X2_Y2' carries 2 nets"},
      {"a route of an unplaced atom",
       with([&](JSON& r) {
         // Removing both placement keys leaves x unplaced while its output routes stay in the
         // file.
         atom(r, "x").erase("location");
         atom(r, "x").erase("lab");
       }),
       "'x' is not placed"},
  };
  for (const MALFORMED_DESIGN& c : cases) expect_refused(c);
}

}  // namespace
