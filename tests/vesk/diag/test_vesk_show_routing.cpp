// Routing inspection: the kind words of device locations, and the routes of
// an atom appended to "vesk_atom_routing.txt" from the routing database or
// the timing netlist's hops.
#include <gtest/gtest.h>

#include <regex>

#include "dev/dmgr_utility.h"
#include "dev/dygr_lab_layout.h"
#include "diag/vesk_show_routing.h"
#include "redb/cdb_re_routing.h"
#include "util/vesk_message.h"
#include "vesk_diag_fixture.h"
#include "zcu/cdb_db_entries.h"
#include "zcu/zcu_framework.h"

namespace {

// Each test reads this file back with file_contents, and because calls append to it, earlier runs'
// text stays in front.
constexpr const char* ROUTING_FILE = "vesk_atom_routing.txt";

TEST(VeskShowRouting, KindWordsOfLocations) {
  VESK_PROCESS_RESET reset;
  // Before any device is current, both lookups fall back to "?".
  EXPECT_EQ(vesk_get_gid_type_string(0), "?");  // no current device
  EXPECT_EQ(vesk_get_gid_string(0), "?");
  DESIGN_BUILDER b(DEV_FAMILY_MORROWDALE);
  b.make_current();
  const DYGR_DIE_INFO* die = b.device()->get_die_info();
  const DYGR_PLACE_INFO* place = die->get_place_info();
  const DYGR_ROUTE_INFO* routes = die->get_route_info();
  std::map<std::string, unsigned> words;
  // emplace keeps the first gid seen for each word, so words.at(w) is the earliest gid in the walk
  // below that yields w.
  const auto word = [&words](unsigned gid) { words.emplace(vesk_get_gid_type_string(gid), gid); };
  word(place->get_gid_at(DEV_ELEMENT_LAB_CELL, 2, 0, 0));
  for (const DYGR_LAB_SUBLOCATION& sub : place->get_lab_sublocations())
    word(place->get_gid_at(DEV_ELEMENT_LAB_REG, 1, 0, sub.z));
  // The walk covers one LAB cell at (2, 0, 0), every LAB register sublocation at (1, 0), every
  // routing element by index, and the all-ones gid.
  for (size_t i = 0; i < routes->get_num_elements(); ++i) word(DYGR_ROUTE_INFO::gid_of_index(i));
  word(0xFFFFFFFFu);
  // These are exactly the seven words checked below.
  EXPECT_EQ(words.size(), 7u);
  const auto kind_at = [&](const char* w) { return routes->get_route_element(words.at(w))->get_element_enum(); };
  // For the three lab-vimo words, the sublocation's vimo_type selects the word: 0, 1 and 2.
  EXPECT_EQ(place->get_lab_sublocation(words.at("lab-vimo-sclr"))->vimo_type, 0);
  EXPECT_EQ(place->get_lab_sublocation(words.at("lab-vimo-cen"))->vimo_type, 1);
  EXPECT_EQ(place->get_lab_sublocation(words.at("lab-vimo-carry"))->vimo_type, 2);
  EXPECT_EQ(place->get_place_block(words.at("placer-id"))->get_element_enum(), DEV_ELEMENT_LAB_CELL);
  EXPECT_EQ(kind_at("dim-vimo"), DEV_ELEMENT_LEIM_VR);  // the first slot of the graph
  // A routing element's gid, read as a signed int, falls below -1.
  EXPECT_LT(static_cast<int>(words.at("router-id")), -1);
  EXPECT_EQ(words.at("unkown"), 0xFFFFFFFFu);
  EXPECT_EQ(vesk_get_gid_string(0xFFFFFFFFu), "?");
  // The name of a placer gid spells out its element kind and its X, Y and N coordinates, here (2,
  // 0, 0).
  EXPECT_EQ(vesk_get_gid_string(words.at("placer-id")), "LAB_CELL_X2_Y0_N0");
}

class VeskShowAtomRouting : public HOST_PROCESS_TEST {
 protected:
  // Each test gets a fresh working directory, so the routing file starts out absent.
  SCOPED_TEMP_WORKING_DIRECTORY m_cwd;
};

TEST_F(VeskShowAtomRouting, ModesFromTheRoutingDatabase) {
  VESK_ROUTED_PAIR pair;
  ASSERT_TRUE(pair.route());
  CDB_ATOM_NODE* r = pair.r;
  cfg_set_value("msg_debug_level.VESK", "2");

  const std::string atom_line =
      vesk_format("Atom: %u  (%s)  r {\n", r->get_id(), vesk_get_gid_string(r->get_location_index()));
  // Mode 0 writes only the atom's header and closing brace, and the console gets the single line
  // naming the file.
  EXPECT_EQ(printed([&] { vesk_show_atom_routing(r, 0, false); }),
            std::vector<std::string>{"Dumping atom routing to vesk_atom_routing.txt"});
  EXPECT_EQ(file_contents(ROUTING_FILE), atom_line + "}\n");

  // Mode 3: the clock sink without hops, the data sink with the elements
  // from the driver's output to the pin; r drives nothing.
  vesk_show_atom_routing(r, 3, false);
  // The mode-0 text, atom_line plus "}\n", is skipped by its length, atom_line.size() + 2, so only
  // the mode-3 dump remains.
  const std::string text = file_contents(ROUTING_FILE).substr(atom_line.size() + 2);
  const std::string clock_block =
      vesk_format("  Iterm IN_7 {\n    %-17s    id=%-8u  clk\n  }\n", "OUT_9", pair.clk->get_my_node()->get_id());
  // rfind at position 0 returning 0 is a prefix test: the dump must open with the header and then
  // the clock block.
  ASSERT_EQ(text.rfind(atom_line + clock_block, 0), 0u) << text;
  const std::string data_head = vesk_format("  Iterm IN_20 {\n    %-17s    id=%-8u  x\n", "OUT_9", pair.x->get_id());
  const size_t data = text.find(data_head);
  ASSERT_NE(data, std::string::npos) << text;
  const std::string tail = "  }\n  Oterm OUT_10 {\n  }\n}\n";
  ASSERT_EQ(text.substr(text.size() - tail.size()), tail) << text;
  // The hop lines are whatever lies between the data sink's head and the fixed tail.
  const std::string hops = text.substr(data + data_head.size(), text.size() - tail.size() - data - data_head.size());
  // The groups capture the hop index, the kind word, the id, the gid in parentheses, and that
  // gid's name.
  const std::regex hop_line(R"(    \[(\d+) *\]  (\S+) +  id=(\d+) +  \((\d+)\) -- (\S+) \n)");
  std::vector<unsigned> gids;
  for (auto it = std::sregex_iterator(hops.begin(), hops.end(), hop_line); it != std::sregex_iterator(); ++it) {
    // Hop indices count up from 0 with no gaps.
    EXPECT_EQ(std::stoul((*it)[1]), gids.size());
    gids.push_back(static_cast<unsigned>(std::stoul((*it)[4])));
    EXPECT_EQ((*it)[5].str(), vesk_get_gid_string(gids.back()));
  }
  ASSERT_GE(gids.size(), 3u) << hops;
  const DYGR_ROUTE_INFO* routes = pair.b.device()->get_die_info()->get_route_info();
  EXPECT_EQ(routes->get_route_element(gids.front())->get_element_enum(), DEV_ELEMENT_OUTPUT);
  EXPECT_EQ(routes->get_route_element(gids.back())->get_element_enum(), DEV_ELEMENT_TLP);

  // Mode 7 lists the clock sink's hops too.
  std::filesystem::remove(ROUTING_FILE);
  vesk_show_atom_routing(r, 7, false);
  // In mode 7 the clock sink is no longer followed directly by its closing brace, because its hops
  // are listed.
  EXPECT_EQ(file_contents(ROUTING_FILE).find(atom_line + clock_block), std::string::npos);
  EXPECT_NE(file_contents(ROUTING_FILE).find("  Iterm IN_7 {\n    OUT_9"), std::string::npos);
}

// A register on an input line's slot drives three LUTs: the walk from a
// load stops at the slot, the driver's own location.
TEST_F(VeskShowAtomRouting, DatabaseWalkStopsAtTheDriversLocation) {
  DESIGN_BUILDER b{route_fixture_description()};
  const SLOT_DESIGN s = build_slot_design(b);
  HOST_DESIGN* design = b.make_current();
  tdc_create_timing_netlist(*design);
  // The routing database exists only after a successful route, and mode 1 below reads from it.
  ASSERT_TRUE(route_design(*design).routed);
  vesk_show_atom_routing(s.y0, 1, false);
  const std::string text = file_contents(ROUTING_FILE);
  const std::string driver =
      vesk_format("  Iterm DATAA {\n    %-17s    id=%-8u  onslot\n", "OUT_10", s.onslot->get_id());
  const size_t at = text.find(driver);
  ASSERT_NE(at, std::string::npos) << text;
  const std::string hops = text.substr(at + driver.size());
  // The gid of the driver's slot never appears in the hops after the driver line, so the walk
  // ended before printing it.
  EXPECT_EQ(hops.find(vesk_format("(%u)", s.slot)), std::string::npos) << hops;
  const DYGR_ROUTE_INFO* routes = b.device()->get_die_info()->get_route_info();
  // The data reaches the loads through the first line of tile (2, 2), whose gid and name must
  // appear among the hops.
  const unsigned line = DYGR_ROUTE_INFO::gid_of_index(size_t(routes->get_tile(2, 2)->first_line));
  EXPECT_EQ(hops.rfind(vesk_format("    [0  ]  router-id     id="), 0), 0u) << hops;
  EXPECT_NE(hops.find(vesk_format("(%u) -- %s \n", line, vesk_get_gid_string(line))), std::string::npos) << hops;
}

// The timing hops: the walk from the sink's own hop never stops there, even
// on the driver's location, and stops at the next hop that is.
TEST(VeskShowAtomRoutingHops, TimingWalkKeepsItsFirstHop) {
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  VESK_DIAG_FIXTURE f;
  CDB_ATOM_ITERM* d = f.r->get_input_term_by_type(DB_DATA_IN);
  const unsigned driver = f.l->get_location_index();
  const unsigned wire = DYGR_ROUTE_INFO::gid_of_index(200);
  TDB_RE_HOP_MANAGER& hops = f.tdb->get_re_hop_manager();
  const int root = hops.add_hop(TDB_RE_HOP_MANAGER::INVALID_ID, driver);
  const int mid = hops.add_hop(root, wire);
  // The chain runs first -> mid -> root. The sink's own hop, first, and the root both sit at l's
  // location, and mid sits on a wire.
  const int first = hops.add_hop(mid, driver);
  hops.set_re_hop_for_iterm(d, first);
  TDB_RE_HOP_DELAYS& delays = f.tdb->get_re_hop_delays();
  delays.set_re_hop(mid, {false, {100e-12f, 60e-12f, 0, 0}});
  delays.set_re_hop(first, {false, {30e-12f, 10e-12f, 0, 0}});
  // With true the routes come from the hops set above. The walk keeps first, passes mid and stops
  // at root, which is not printed.
  vesk_show_atom_routing(f.r, 1, true);
  // Rows run from mid to first. incr is the mean of a hop's first two delays in ps: (100+60)/2 =
  // 80 for mid and (30+10)/2 = 20 for first. dly adds the increments down the rows: 80, then 80 +
  // 20 = 100.
  const std::string block = vesk_format(
      "  Iterm IN_20 {\n    %-17s    id=%-8u  l\n"
      "    [0  ]  router-id     id=%-8d  dly=80    incr=80  (%u) -- %s\n"
      "    [1  ]  placer-id     id=%-8d  dly=100   incr=20  (%u) -- %s\n  }\n",
      "OUT_9", f.l->get_id(), mid, wire, vesk_get_gid_string(wire), first, driver, vesk_get_gid_string(driver));
  EXPECT_NE(file_contents(ROUTING_FILE).find(block), std::string::npos) << file_contents(ROUTING_FILE);
}

// A file that cannot be opened is reported; nothing ends the compile.
TEST(VeskShowAtomRoutingHops, AFileThatCannotBeOpenedIsReported) {
  VESK_DIAG_FIXTURE f;
  // With the working directory gone, the file cannot be opened. The call only prints that fact and
  // returns.
  SCOPED_VANISHED_WORKING_DIRECTORY gone;
  EXPECT_EQ(printed([&] { vesk_show_atom_routing(f.r, 3, false); }),
            std::vector<std::string>{"Cannot open vesk_atom_routing.txt"});
}

}  // namespace
