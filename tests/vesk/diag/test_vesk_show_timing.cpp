// Timing inspection on the hand-timed design (slacks worked out on paper in
// vesk_timing_fixture.h): the cell's inner edges, the pin table, routed
// delay ranges and the clock-skew rule.
#include <gtest/gtest.h>

#include <algorithm>

#include "diag/vesk_show_timing.h"
#include "skew/vesk_racad_mgr.h"
#include "util/vesk_message.h"
#include "vesk_diag_fixture.h"

namespace {

using LINES = std::vector<std::string>;

std::string id(const CDB_ATOM_NODE* atom) { return std::to_string(atom->get_id()); }

std::string edge_line(const TDB_EDGE* edge, const char* delays) {
  return vesk_format("      Edge %10d: dst_node: %10d : [%s]", edge->get_id(), edge->get_dst_id(), delays);
}

TEST(VeskShowTiming, CellWithTheEdgesInsideTheAtom) {
  VESK_TIMING_FIXTURE f;
  f.make_api();
  cfg_set_value("msg_debug_level.VESK", "2");
  // Printed in the order d1, d3, d2, d4.
  TDB_NODE* in = f.node_of(f.lut1->get_input_term_by_type(DB_DATAA));
  TDB_EDGE* arc = *in->fanout_edges().begin();
  arc->set_4_delays(30, 10, 20, 40);
  EXPECT_EQ(printed([&] { vesk_show_atom_timing(f.lut1); }),
            (LINES{"Atom: " + id(f.lut1) + "  (LUT)  lut1 [0, 0] {", "  Input Nodes {",
                   vesk_format("    Node %d (DATAA) {", in->get_id()), edge_line(arc, "   30    20    10    40"),
                   "    }", "  }", "}"}));

  // A register: its data and clock pins reach its keeper, which reaches its
  // output; the edges to other atoms are left out.
  TDB_NODE* d = f.d_node(f.ra2);
  TDB_NODE* clock = f.node_of(f.ra2->get_input_term_by_type(DB_CLOCK));
  TDB_NODE* keeper = f.keeper(f.ra2);
  EXPECT_EQ(printed([&] { vesk_show_atom_timing_by_id(f.ra2->get_id()); }),
            (LINES{"Atom: " + id(f.ra2) + "  (FF)  ra2 [0, 0] {", "  Input Nodes {",
                   vesk_format("    Node %d (IN_7) {", clock->get_id()),
                   edge_line(*clock->fanout_edges().begin(), "    0     0     0     0"), "    }",
                   vesk_format("    Node %d (IN_20) {", d->get_id()),
                   edge_line(*d->fanout_edges().begin(), "   50    50   -30   -30"), "    }", "  }",
                   "  Burried Nodes {", vesk_format("    Node %d {", keeper->get_id()),
                   edge_line(*keeper->fanout_edges().begin(), "  100   100    80    80"), "    }", "  }", "}"}));

  const LINES no_cell = printed([&] { vesk_show_atom_timing(f.new_lut()); });
  EXPECT_EQ(no_cell.size(), 2u);
  EXPECT_EQ(no_cell.back(), "No TDB_CELL found.");
  EXPECT_EQ(printed([] { vesk_show_atom_timing_by_id(999999); }), LINES{"Not Found"});
}

// The clock pin and an undriven pin are left out; a pin without a timing
// node shows the sentinels; Hold is read after routing only.
TEST(VeskShowTiming, PinTable) {
  VESK_TIMING_FIXTURE f;
  f.ra2->create_input_term(DB_ENA);  // undriven
  // The clear pin is driven, but its node is gone.
  CDB_ATOM_ITERM* clear = f.ra2->create_input_term(DB_ACLR);
  f.design->netlist()->connect(f.in_a->get_single_oterm(), clear);
  if (TDB_NODE* node = f.tdb->get_tdb_node_from_iterm(clear)) f.tdb->delete_node(node);
  struct CASE {
    int strategy;
    const char* hold;
    const char* no_node_hold;
  };
  for (const CASE& c : {CASE{2, "0    ", "0    "}, CASE{32, "370  ", "2147483647"}}) {
    f.make_api(c.strategy);
    cfg_set_value("msg_debug_level.VESK", "2");
    EXPECT_EQ(printed([&] { vesk_show_atom_timing_all(f.ra2); }),
              (LINES{"Atom: " + id(f.ra2) + "  (?)  ra2 {",
                     " # Pin            Margin  Cost   Wns    Hold   Min    Max    Src", " Iterm {",
                     std::string("    IN_20         0       0      450    ") + c.hold + "  0      0      [ ? ] OUT_9",
                     std::string("    IN_6          2147483647  0      2147483647  ") + c.no_node_hold +
                         "  0      0      [ ? ] OUT_9",
                     " }", " Oterm {", "}\n"}))
        << c.strategy;
    EXPECT_EQ(printed([&] { vesk_show_atom_timing_all(f.lut1); }).at(6),
              std::string("    OUT_9         0       0      450    ") + c.hold)
        << c.strategy;
  }
  vesk_delete_design();
  EXPECT_TRUE(printed([&] { vesk_show_atom_timing_all(f.ra2); }).empty());
}

// Per corner, the hops from the terminal to the root add up in four sums; a
// flagged hop exchanges them before adding its own.
TEST(VeskShowTiming, RoutedDelayRange) {
  VESK_PROCESS_RESET reset;
  DESIGN_BUILDER b;
  CDB_ATOM_OTERM* clk = b.clock("clk", 1000);
  CDB_ATOM_NODE* r = b.reg("r", b.input("x"), clk);
  HOST_DESIGN* design = b.make_current();
  CDB_ATOM_ITERM* d = r->get_input_term_by_type(DB_DATA_IN);
  EXPECT_EQ(vesk_get_iterm_delays(d), std::make_pair(0x7fffffff, 0));  // no timing netlist
  TDB_NETLIST* tdb = tdc_create_timing_netlist(*design, 1);
  EXPECT_EQ(vesk_get_iterm_delays(d), std::make_pair(0, 0));  // no hops
  TDB_RE_HOP_MANAGER& hops = tdb->get_re_hop_manager();
  const int parent = hops.add_hop(TDB_RE_HOP_MANAGER::INVALID_ID, 0);
  const int own = hops.add_hop(parent, 1);
  hops.set_re_hop_for_iterm(d, own);
  TDB_RE_HOP_DELAYS& delays = tdb->get_re_hop_delays(0);
  delays.set_re_hop(own, {false, {1e-12f, 2e-12f, 3e-12f, 4e-12f}});
  delays.set_re_hop(parent, {false, {10e-12f, 20e-12f, 30e-12f, 40e-12f}});
  EXPECT_EQ(vesk_get_iterm_delays(d), std::make_pair(11, 44));
  delays.set_re_hop(parent, {true, {10e-12f, 20e-12f, 30e-12f, 40e-12f}});
  EXPECT_EQ(vesk_get_iterm_delays(d), std::make_pair(12, 43));
  tdc_destroy_timing_netlist();
}

TEST(VeskShowTiming, ClockSkewRule) {
  const struct {
    TDB_4_DELAYS delays;
    int skew;
  } cases[] = {{{5, -3, 2, 1}, 0}, {{5, 6, 2, 1}, 6}, {{-7, -2, -4, -3}, -7}, {{0, -2, -1, 0}, -2}};
  for (const auto& c : cases)
    EXPECT_EQ(vesk_clock_edge_skew(c.delays), c.skew) << c.delays.max_rise << " " << c.delays.min_rise;
}

TEST(VeskShowTiming, ClockSkewLines) {
  VESK_TIMING_FIXTURE f;
  VESK_TDB_API* api = f.make_api();
  cfg_set_value("msg_debug_level.VESK", "2");
  f.clock_edge(f.rb3)->set_4_delays(5, 6, 2, 1);
  const std::string source = f.clock_edge(f.rb3)->get_src_node()->get_string_name(0);
  EXPECT_EQ(printed([&] { vesk_show_clock_skews(*api, f.rb3); }), LINES{"Clock " + source + ": skew 6"});
  EXPECT_TRUE(printed([&] { vesk_show_clock_skews(*api, f.lut2); }).empty());
  // Without the call's RACAD manager neither export prints.
  EXPECT_TRUE(printed([&] { vesk_show_flop_clock_skew(f.rb3); }).empty());
  EXPECT_TRUE(printed([] { vesk_show_netlist_clock_skew(nullptr); }).empty());
  // With it (the entry makes one for every stage but 1024) both print the
  // register's skew; the netlist form prints a line per register clock edge.
  vesk_create_racad_mgr();
  EXPECT_EQ(printed([&] { vesk_show_flop_clock_skew(f.rb3); }), LINES{"Clock " + source + ": skew 6"});
  const LINES all = printed([] { vesk_show_netlist_clock_skew(nullptr); });
  EXPECT_EQ(std::count(all.begin(), all.end(), "Clock " + source + ": skew 6"), 1) << all.size();
  EXPECT_EQ(all.size(), 6u);  // six registers, one clock edge each
  vesk_delete_racad_mgr();
}

}  // namespace
