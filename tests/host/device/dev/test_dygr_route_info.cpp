/*
 * Checks the routing graph built for small and grid devices. Route elements take gids -2, -3, and
 * so on in creation order, and are found again by (x, y, name). Within each tile, lines, pins,
 * wires, outputs and, on Vimo families, registers connect in the patterns tested here. Track
 * counts are validated, and the sizes predicted from a description before building (element,
 * fanout and byte counts, plus a gid plan) must match the device that is then built. Grids whose
 * graph would pass the byte limit are refused with the figure.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "dev/dev_description.h"
#include "dev/dygr_die_info.h"
#include "dev/dygr_lab_layout.h"
#include "dev/dygr_route_layout.h"
#include "dev/dygr_tile_plan.h"
#include "dev/vimo_util.h"
#include "dev_fixture.h"

namespace {

// Builds a small device of the given family and track count and returns its routing info. Loops
// that build one device per case call host_test::reset_process before each call.
const DYGR_ROUTE_INFO* small_routes(DEV_FAMILY_ENUM family = DEV_FAMILY_VARNEL, int tracks = 40) {
  DEV_DEVICE_DESCRIPTION d = dev_small_description(family);
  d.tracks = tracks;
  return dev_create_device(d)->get_die_info()->get_route_info();
}

DEV_ELEMENT_ENUM kind_of(const DYGR_ROUTE_INFO* route, unsigned gid) {
  return route->get_route_element(gid)->get_element_enum();
}

// Copies the fanout range of gid into a vector so it can be compared, counted and iterated twice;
// an element with no fanout gives an empty vector.
std::vector<unsigned> fanouts(const DYGR_ROUTE_INFO* route, unsigned gid) {
  return {route->begin_fanout_gids(gid), route->end_fanout_gids(gid)};
}


TEST_F(DevTest, RouteElementsHaveGidsBelowMinusOneInCreationOrder) {
  const DYGR_ROUTE_INFO* route = small_routes();
  ASSERT_GT(route->get_num_elements(), 0u);
  for (size_t i = 0; i < route->get_num_elements(); ++i) {
    const unsigned gid = DYGR_ROUTE_INFO::gid_of_index(i);
    // Index i has gid -2 - i as an int: index 0 is 0xFFFFFFFE, just below the unplaced gid, and
    // index 1 is -3.
    EXPECT_EQ(static_cast<int>(gid), -2 - int(i));
    const DYGR_ROUTE_ELEMENT* element = route->get_route_element(gid);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->get_gid(), gid);
    // Looking an element up by its own tile and name must lead back to the same gid, so names are
    // unique per tile.
    EXPECT_EQ(route->find_route_element(element->get_x(), element->get_y(), element->get_name()), gid);
  }
  // One index past the end, the unplaced gid and gid 0 (a place-block gid) are all non-elements,
  // and gid 0 has an empty fanout range instead of failing.
  EXPECT_EQ(route->get_route_element(DYGR_ROUTE_INFO::gid_of_index(route->get_num_elements())), nullptr);
  EXPECT_EQ(route->get_route_element(DEV_ILLEGAL_GLOBAL_ID), nullptr);
  EXPECT_EQ(route->get_route_element(0), nullptr);
  EXPECT_EQ(route->begin_fanout_gids(0), route->end_fanout_gids(0));
}

TEST_F(DevTest, LabClockLinesHangOffTheClockTap) {
  const DYGR_ROUTE_INFO* route = small_routes();
  const unsigned tap = route->find_route_element(1, 1, "CLK");
  ASSERT_NE(tap, DEV_ILLEGAL_GLOBAL_ID);
  EXPECT_EQ(kind_of(route, tap), DEV_ELEMENT_CLOCK);
  // The tap carries the row-clock capacity, while each LAB clock line below it has capacity 1.
  EXPECT_EQ(route->get_capacity(tap), DYGR_ROW_CLOCKS_PER_REGION);
  std::vector<std::string> lines;
  for (unsigned line : fanouts(route, tap)) {
    EXPECT_EQ(kind_of(route, line), DEV_ELEMENT_LAB_LEIM);
    EXPECT_EQ(route->get_capacity(line), 1);
    lines.push_back(route->get_route_element(line)->get_name());
  }
  // The tap's fanouts come in creation order, CLKA then CLKB.
  EXPECT_EQ(lines, (std::vector<std::string>{"CLKA", "CLKB"}));
  const DYGR_ROUTE_ELEMENT* clkb = route->get_route_element(route->find_route_element(1, 1, "CLKB"));
  EXPECT_EQ(clkb->get_index(), 1);  // second line of the tile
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
      {DEV_FAMILY_VARNEL, 1, "LEIM51", true},        {DEV_FAMILY_VARNEL, 1, "LEIM52", false},
      {DEV_FAMILY_VARNEL, 1, "LEIM_VR51", true},     {DEV_FAMILY_VARNEL, 1, "TLP139", true},
      {DEV_FAMILY_VARNEL, 1, "TLP140", false},       {DEV_FAMILY_VARNEL, 1, "OUT79", true},
      {DEV_FAMILY_VARNEL, 2, "LEIM_WB", true},       {DEV_FAMILY_VARNEL, 0, "IO_LEIM_VR3", true},
      {DEV_FAMILY_VARNEL, 0, "IO_LEIM4", false},     {DEV_FAMILY_VARNEL, 3, "TLP63", true},
      {DEV_FAMILY_VARNEL, 3, "CLKA", false},         {DEV_FAMILY_VARNEL, 1, "H_VR_E1_0", true},
      {DEV_FAMILY_VARNEL, 1, "E4_1", true},          {DEV_FAMILY_VARNEL, 0, "W1_0", false},
      {DEV_FAMILY_SOLBRIGHT, 1, "LEIM51", true},     {DEV_FAMILY_SOLBRIGHT, 1, "LEIM_VR0", false},
      {DEV_FAMILY_SOLBRIGHT, 1, "TLP159", true},     {DEV_FAMILY_SOLBRIGHT, 1, "H_VR_E1_0", false},
      {DEV_FAMILY_SOLBRIGHT, 0, "IO_LEIM3", true},   {DEV_FAMILY_SOLBRIGHT, 0, "IO_LEIM_VR0", false},
  };
  // Each case builds a fresh device and checks whether a named element exists at (x, 0). Present
  // and absent pairs such as LEIM51 and LEIM52 pin the per-tile counts, and Solbright lacks every
  // _VR register name that Varnel has.
  for (const auto& c : cases) {
    host_test::reset_process();
    const DYGR_ROUTE_INFO* route = small_routes(c.family);
    EXPECT_EQ(route->find_route_element(c.x, 0, c.name) != DEV_ILLEGAL_GLOBAL_ID, c.present)
        << c.family << " " << c.x << " " << c.name;
  }
}

// Into a LAB: wire -> [LEIM_VR on the Vimo families] -> LEIM -> every TLP of
// the LAB; the TLPs are the last elements (atom ports hang below them).
TEST_F(DevTest, InsideALabARouteRunsWireSlotLineTopLevelPort) {
  for (DEV_FAMILY_ENUM family : {DEV_FAMILY_MORROWDALE, DEV_FAMILY_VARNEL, DEV_FAMILY_SOLBRIGHT,
                                 DEV_FAMILY_BRENLOW20KT}) {
    host_test::reset_process();
    const DYGR_ROUTE_INFO* route = small_routes(family);
    // has_vimo decides whether a wire reaches a line through a LEIM_VR register or directly.
    const bool vimo = dev_find_family(family)->has_vimo;
    const DYGR_ROUTE_TILE* tile = route->get_tile(2, 1);
    ASSERT_EQ(tile->num_lines, DYGR_LAB_LINES);
    ASSERT_EQ(tile->num_pins, DYGR_ALES_PER_LAB * dygr_lab_pins_per_ale(family));
    std::set<unsigned> lines_reached;
    // Walks every element, keeps the wires, and follows the fanouts that land on a register or
    // line in tile (2, 1).
    for (size_t i = 0; i < route->get_num_elements(); ++i) {
      const unsigned wire = DYGR_ROUTE_INFO::gid_of_index(i);
      if (!dev_is_wire(kind_of(route, wire))) continue;
      for (unsigned next : fanouts(route, wire)) {
        const DEV_ELEMENT_ENUM kind = kind_of(route, next);
        if (kind != DEV_ELEMENT_LEIM_VR && kind != DEV_ELEMENT_LAB_LEIM) continue;
        const DYGR_ROUTE_ELEMENT* element = route->get_route_element(next);
        if (element->get_x() != 2 || element->get_y() != 1) continue;
        EXPECT_EQ(kind, vimo ? DEV_ELEMENT_LEIM_VR : DEV_ELEMENT_LAB_LEIM) << family;
        // A register's first fanout is taken as its line.
        const unsigned line = vimo ? *route->begin_fanout_gids(next) : next;
        ASSERT_EQ(kind_of(route, line), DEV_ELEMENT_LAB_LEIM);
        lines_reached.insert(line);
        const std::vector<unsigned> pins = fanouts(route, line);
        // Each line must fan out to every pin of the tile, and each pin is a TLP with no fanout of
        // its own.
        ASSERT_EQ(int(pins.size()), tile->num_pins);
        for (unsigned pin : pins) {
          EXPECT_EQ(kind_of(route, pin), DEV_ELEMENT_TLP);
          EXPECT_TRUE(fanouts(route, pin).empty());
          EXPECT_TRUE(route->feeds(line, pin));
        }
      }
    }
    EXPECT_EQ(int(lines_reached.size()), DYGR_LAB_LINES) << family << ": every line is fed by some wire";
  }
}

// A wire end feeds a few of the LAB's lines, and the wires ending at a tile
// link all its lines: a signal that finds a line taken can reach another
// through a neighbouring wire. Lines that only a group of wires fed whole
// (every wire its four lines a quarter apart) left a LAB with most of its
// lines in use unroutable in a congested region.
TEST_F(DevTest, TheWiresIntoALabLinkAllItsLines) {
  const DYGR_ROUTE_INFO* route = small_routes(DEV_FAMILY_VARNEL, dev_default_tracks());
  const DYGR_ROUTE_TILE* tile = route->get_tile(2, 1);
  // Builds a union-find over the tile's lines: group[l] points towards l's root, and each wire
  // joins every line it feeds to the first line it fed.
  std::vector<int> group(size_t(tile->num_lines));
  for (int l = 0; l < tile->num_lines; ++l) group[size_t(l)] = l;
  const auto root = [&](int l) {
    while (group[size_t(l)] != l) l = group[size_t(l)];
    return l;
  };
  std::vector<int> feeders(size_t(tile->num_lines), 0);
  for (size_t i = 0; i < route->get_num_elements(); ++i) {
    const unsigned wire = DYGR_ROUTE_INFO::gid_of_index(i);
    if (!dev_is_wire(kind_of(route, wire))) continue;
    int first = -1;
    for (unsigned next : fanouts(route, wire)) {
      if (kind_of(route, next) != DEV_ELEMENT_LEIM_VR) continue;
      // A register's index minus the tile's first line register gives its line number. Registers
      // of other tiles fall outside 0 to num_lines - 1 and are skipped.
      const int line = static_cast<int>(DYGR_ROUTE_INFO::index_of(next)) - tile->first_line_register;
      if (line < 0 || line >= tile->num_lines) continue;
      ++feeders[size_t(line)];
      if (first < 0) first = line;
      // Joining root to root keeps each group a tree, so root() always terminates; when both roots
      // are already the same, the entry just points to itself.
      group[size_t(root(line))] = root(first);
    }
  }
  std::set<int> groups;
  for (int l = 0; l < tile->num_lines; ++l) groups.insert(root(l));
  // A single group means every line is linked through shared wires, and each line must have at
  // least eight feeding wire ends.
  EXPECT_EQ(groups.size(), 1u);
  EXPECT_GE(*std::min_element(feeders.begin(), feeders.end()), 8);
}

// An I/O tile has one input line per pad, feeding that pad's pin alone.
TEST_F(DevTest, EachIoPadHasItsOwnInputLine) {
  const DYGR_ROUTE_INFO* route = small_routes(DEV_FAMILY_MORROWDALE);
  const DYGR_ROUTE_TILE* tile = route->get_tile(0, 2);
  ASSERT_EQ(tile->num_lines, DYGR_IO_PADS_PER_TILE);
  // Registers are laid out from first_line_register and pins from first_pin in pad order, so pad
  // p's register, line and pin all sit at offset p.
  for (int pad = 0; pad < DYGR_IO_PADS_PER_TILE; ++pad) {
    const unsigned entry = DYGR_ROUTE_INFO::gid_of_index(size_t(tile->first_line_register + pad));
    EXPECT_EQ(kind_of(route, entry), DEV_ELEMENT_LEIM_VR);
    const unsigned line = *route->begin_fanout_gids(entry);
    EXPECT_EQ(kind_of(route, line), DEV_ELEMENT_IO_LEIM);
    // Each pad's line feeds exactly one element, its own pad's pin.
    EXPECT_EQ(fanouts(route, line), std::vector<unsigned>{DYGR_ROUTE_INFO::gid_of_index(size_t(tile->first_pin + pad))});
  }
}

// Wires start at every tile in each direction the grid continues in; long
// wires stop at the edge. On the Vimo families each wire is entered through
// its own register, and nothing else feeds it.
TEST_F(DevTest, WiresSpanOneOrFourTilesBehindTheirRegisters) {
  for (DEV_FAMILY_ENUM family : {DEV_FAMILY_VARNEL, DEV_FAMILY_SOLBRIGHT}) {
    host_test::reset_process();
    const DYGR_ROUTE_INFO* route = small_routes(family, 40);
    const bool vimo = dev_find_family(family)->has_vimo;
    // The track count is split between length-1 and length-4 wires. For 40 tracks, length1 + span
    // * length4 must be 20, half the tracks.
    const DYGR_TRACK_SPLIT split = dygr_track_split(40);
    EXPECT_EQ(split.length1 + DYGR_LONG_WIRE_SPAN * split.length4, 20);
    // Builds the reverse map from each element to the elements that feed it, in one pass over all
    // fanouts.
    std::map<unsigned, std::vector<unsigned>> fanins;
    for (size_t i = 0; i < route->get_num_elements(); ++i) {
      const unsigned gid = DYGR_ROUTE_INFO::gid_of_index(i);
      for (unsigned next : fanouts(route, gid)) fanins[next].push_back(gid);
    }
    for (int x = 0; x < 6; ++x)
      for (int y = 0; y < 3; ++y) {
        const DYGR_ROUTE_TILE* tile = route->get_tile(x, y);
        // A tile starts wires only towards neighbours inside the 6 x 3 grid. Corner (0, 0) has 2
        // directions and (1, 1) has 4, each direction with per_direction() wires.
        const int directions = (x > 0) + (x < 5) + (y > 0) + (y < 2);
        ASSERT_EQ(tile->num_wires, directions * split.per_direction()) << x << " " << y;
        for (int w = 0; w < tile->num_wires; ++w) {
          const unsigned wire = DYGR_ROUTE_INFO::gid_of_index(size_t(tile->first_wire + w));
          const DYGR_ROUTE_ELEMENT* element = route->get_route_element(wire);
          const DEV_ELEMENT_ENUM kind = element->get_element_enum();
          const bool long_wire = kind == DEV_ELEMENT_WIRE_H4 || kind == DEV_ELEMENT_WIRE_V4;
          const int end_x = element->get_end_x(), end_y = element->get_end_y();
          // Short wires span exactly one tile. Long wires span one to four tiles, and less than
          // four only when they end on a grid edge.
          EXPECT_TRUE(long_wire ? element->get_span() >= 1 && element->get_span() <= 4 : element->get_span() == 1);
          if (long_wire && element->get_span() < 4) {
            EXPECT_TRUE(end_x == 0 || end_x == 5 || end_y == 0 || end_y == 2);
          }
          if (vimo) {
            // With registers, a wire's only fanin is the register matching its direction: H_VR for
            // H1 and H4 wires, V_VR for vertical ones.
            ASSERT_EQ(fanins[wire].size(), 1u);
            const DEV_ELEMENT_ENUM reg = kind_of(route, fanins[wire][0]);
            EXPECT_EQ(reg, kind == DEV_ELEMENT_WIRE_H1 || kind == DEV_ELEMENT_WIRE_H4 ? DEV_ELEMENT_H_VR : DEV_ELEMENT_V_VR);
          } else {
            // Without registers, first_wire_register is -1 and wires are fed only by other wires
            // and by outputs.
            EXPECT_EQ(tile->first_wire_register, -1);
            for (unsigned from : fanins[wire]) {
              const DEV_ELEMENT_ENUM k = kind_of(route, from);
              EXPECT_TRUE(dev_is_wire(k) || k == DEV_ELEMENT_OUTPUT);
            }
          }
        }
      }
  }
}

TEST_F(DevTest, OutputsReachWiresInEveryDirectionAndTheirOwnTilesPins) {
  const DYGR_ROUTE_INFO* route = small_routes(DEV_FAMILY_SOLBRIGHT);
  // Each output of tile (1, 1) on Solbright must fan out to wires in all four directions, to every
  // pin of its own tile and to every global clock.
  const DYGR_ROUTE_TILE* tile = route->get_tile(1, 1);
  ASSERT_EQ(tile->num_outputs, dygr_lab_num_outputs());
  for (int o = 0; o < tile->num_outputs; ++o) {
    const unsigned out = DYGR_ROUTE_INFO::gid_of_index(size_t(tile->first_output + o));
    std::set<std::pair<int, int>> directions;
    int pins = 0, global_clocks = 0;
    for (unsigned next : fanouts(route, out)) {
      const DYGR_ROUTE_ELEMENT* e = route->get_route_element(next);
      if (dev_is_wire(e->get_element_enum()))
        directions.insert({(e->get_end_x() > e->get_x()) - (e->get_end_x() < e->get_x()),
                           (e->get_end_y() > e->get_y()) - (e->get_end_y() < e->get_y())});
      pins += e->get_element_enum() == DEV_ELEMENT_TLP && e->get_x() == 1 && e->get_y() == 1;
      global_clocks += e->get_element_enum() == DEV_ELEMENT_GLOBAL_CLOCK;
    }
    EXPECT_EQ(directions.size(), 4u);
    EXPECT_EQ(pins, tile->num_pins);
    EXPECT_EQ(global_clocks, DYGR_GLOBAL_CLOCKS);
  }
}

TEST_F(DevTest, TrackCountsMustBeEvenAndInRange) {
  // 3 is odd, 2 is even but below the range and 2002 is even but above it; each must yield a
  // non-empty error, while 4 is accepted.
  for (int tracks : {3, 2, 2002}) {
    DEV_DEVICE_DESCRIPTION d = dev_small_description();
    d.tracks = tracks;
    EXPECT_NE(dev_check_description(d), "") << tracks;
  }
  DEV_DEVICE_DESCRIPTION d = dev_small_description();
  d.tracks = 4;
  EXPECT_EQ(dev_check_description(d), "");
  // set_default_tracks overrides the small description's track count, and 0 brings back
  // dev_default_tracks().
  host_test::set_default_tracks(16);
  EXPECT_EQ(dev_small_description().tracks, 16);
  host_test::set_default_tracks(0);
  EXPECT_EQ(dev_small_description().tracks, dev_default_tracks());
}

// The size counted before building: the elements and place blocks exactly,
// the explicit fanouts from above and close (only wires ending at the grid's
// edge have fewer), and what the device says of every gid (its kind, a
// place block's tile and LAB sub-location, whether a register may sit on
// it) and of every LAB slot, on every family and column kind, narrow and
// default channels.
TEST_F(DevTest, TheDieIsCountedBeforeItIsBuilt) {
  for (DEV_FAMILY_ENUM family : {DEV_FAMILY_VARNEL, DEV_FAMILY_MORROWDALE, DEV_FAMILY_SOLBRIGHT,
                                 DEV_FAMILY_BRENLOW20KT}) {
    for (int tracks : {4, 40, 120}) {
      // Takes both the small description and a 12 x 9 grid by value, so setting tracks leaves the
      // originals untouched.
      for (DEV_DEVICE_DESCRIPTION d : {dev_small_description(family), dev_grid_description(family, 12, 9)}) {
        SCOPED_TRACE(testing::Message() << "family " << family << ", " << tracks << " tracks, " << d.nx() << " x "
                                        << d.ny);
        d.tracks = tracks;
        // The size and the gid plan come from the description alone, before dev_create_device
        // builds the die they are compared with.
        const DYGR_ROUTE_GRAPH_SIZE size = dygr_route_graph_size(d);
        const DYGR_GID_PLAN plan(d);
        const DEV_DEVICE* device = dev_create_device(d);
        const DYGR_DIE_INFO* die = device->get_die_info();
        const DYGR_PLACE_INFO* place = die->get_place_info();
        const DYGR_ROUTE_INFO* route = die->get_route_info();
        const VIMO::UTIL vimo(device);
        EXPECT_EQ(place->get_num_place_blocks(), plan.get_num_place_blocks());
        for (unsigned gid = 0; gid < place->get_num_place_blocks(); ++gid) {
          const DYGR_PLACE_BLOCK* block = place->get_place_block(gid);
          const DYGR_GID_SITE site = plan.get_site(gid);
          ASSERT_EQ(site.kind, block->get_element_enum()) << "gid " << gid;
          ASSERT_EQ(std::pair(site.x, site.y), std::pair(block->get_x(), block->get_y())) << "gid " << gid;
          ASSERT_EQ(site.lab_sublocation != nullptr, place->get_lab_sublocation(gid) != nullptr) << "gid " << gid;
          if (site.lab_sublocation) {
            ASSERT_EQ(site.lab_sublocation->z, place->get_lab_sublocation(gid)->z) << "gid " << gid;
          }
          // register_slot in the plan must match whether VIMO::UTIL sees a register at that gid.
          ASSERT_EQ(site.register_slot, vimo.is_vimo(gid, route, place)) << "gid " << gid;
        }
        // Slots 0, 1, the last and one past the last are compared at every tile, so the plan must
        // also agree where no LAB exists and where the slot is out of range.
        for (int x = 0; x < d.nx(); ++x)
          for (int y = 0; y < d.ny; ++y)
            for (int slot : {0, 1, DYGR_SLOTS_PER_LAB - 1, DYGR_SLOTS_PER_LAB})
              ASSERT_EQ(plan.get_lab_slot_gid(x, y, slot), place->get_lab_slot_gid(x, y, slot))
                  << x << ", " << y << " slot " << slot;
        EXPECT_EQ(route->get_num_elements(), size.elements);
        EXPECT_EQ(plan.get_num_route_elements(), size.elements);
        for (size_t i = 0; i < route->get_num_elements(); ++i) {
          const unsigned gid = DYGR_ROUTE_INFO::gid_of_index(i);
          const DYGR_GID_SITE site = plan.get_site(gid);
          ASSERT_EQ(site.kind, kind_of(route, gid)) << "gid " << int(gid);
          ASSERT_EQ(site.register_slot, vimo.is_vimo(gid, route, place)) << "gid " << int(gid);
        }
        // The gid just past the place blocks, the gid just past the route elements and the
        // unplaced gid have no kind in the plan.
        for (unsigned beyond : {unsigned(place->get_num_place_blocks()),
                                DYGR_ROUTE_INFO::gid_of_index(route->get_num_elements()), unsigned(DEV_ILLEGAL_GLOBAL_ID)})
          EXPECT_EQ(plan.get_element_enum(beyond), DEV_ELEMENT_NONE) << int(beyond);
        size_t fanouts = 0;
        for (size_t i = 0; i < route->get_num_elements(); ++i) {
          const auto [first, last] = route->get_explicit_fanouts(i);
          fanouts += static_cast<size_t>(last - first);
        }
        // The predicted fanout count is an upper bound that the built graph must reach within 15%;
        // a prediction of 1000, for example, allows 850 to 1000.
        EXPECT_LE(fanouts, size.fanouts);
        EXPECT_GE(fanouts, size.fanouts * 0.85);
        const size_t tiles = size_t(d.nx()) * d.ny;
        // The byte figure must equal what DYGR_ROUTE_INFO::bytes_for gives for the predicted
        // elements, fanouts and tile count.
        EXPECT_EQ(size.bytes, DYGR_ROUTE_INFO::bytes_for(size.elements, size.fanouts, tiles));
      }
    }
  }
}

// A grid whose routing graph would pass the limit is refused with the
// figure, before anything is built; the device of a large real part
// (100000 LAB tiles) stays well inside.
TEST_F(DevTest, ARoutingGraphPastTheLimitIsRefused) {
  auto grid = [](int ny) { return dev_grid_description(DEV_FAMILY_VARNEL, 300, ny); };
  int lo = 1, hi = 32767;  // the last grid inside, the first past
  // Binary search on ny over 300-column grids. At every step lo is inside the limit and hi is past
  // it, until the two are adjacent.
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    (dygr_route_graph_size(grid(mid)).bytes > DEV_MAX_ROUTE_GRAPH_BYTES ? hi : lo) = mid;
  }
  EXPECT_EQ(dev_check_description(grid(lo)), "");
  const DEV_DEVICE_DESCRIPTION past = grid(hi);
  // The message starts with the grid size, the track count and the size in GiB to two decimals.
  // For the first grid past the limit, that size still rounds to 8.00.
  const std::string message = "the routing graph of a 300 x " + std::to_string(hi) +
                              " grid with 120 tracks would take 8.00 GiB (";
  EXPECT_EQ(dev_check_description(past).rfind(message, 0), 0u) << dev_check_description(past);
  EXPECT_NE(dev_check_description(past).find("elements); a device may take at most 8 GiB"), std::string::npos);
  // Creating the refused device throws std::invalid_argument, and dev_find_device(1) finds nothing
  // afterwards.
  EXPECT_THROW(dev_create_device(past), std::invalid_argument);
  EXPECT_EQ(dev_find_device(1), nullptr);
  // Two decimals, so that a grid just past the limit does not read as within it.
  EXPECT_NE(dev_check_description(dev_grid_description(DEV_FAMILY_MORROWDALE, 250, 1000))
                .find("would take 8.03 GiB (159159056 elements); a device may take at most 8 GiB"),
            std::string::npos);
  const DEV_DEVICE_DESCRIPTION large = dev_grid_description(DEV_FAMILY_VARNEL, 320, 320);
  EXPECT_EQ(dev_check_description(large), "");
  // A 320 x 320 grid must pass the check and use less than half the limit.
  EXPECT_LT(dygr_route_graph_size(large).bytes, DEV_MAX_ROUTE_GRAPH_BYTES / 2);
}

TEST(DevGid, TheUnplacedGidComparesAsIntAndAsUnsigned) {
  const int signed_gid = -1;
  const unsigned unsigned_gid = 0xFFFFFFFFu;
  // The unplaced gid compares equal to int -1 and to unsigned 0xFFFFFFFF alike, while -2, the
  // first route gid, and 0 differ from it.
  EXPECT_TRUE(signed_gid == DEV_ILLEGAL_GLOBAL_ID);
  EXPECT_TRUE(DEV_ILLEGAL_GLOBAL_ID == unsigned_gid);
  EXPECT_FALSE(-2 == DEV_ILLEGAL_GLOBAL_ID);
  EXPECT_TRUE(0u != DEV_ILLEGAL_GLOBAL_ID);
  const unsigned stored = DEV_ILLEGAL_GLOBAL_ID;
  EXPECT_EQ(static_cast<int>(stored), -1);
}

}  // namespace
