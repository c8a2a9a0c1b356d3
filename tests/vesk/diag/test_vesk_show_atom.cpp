// Atom and terminal inspection: every line as a developer sees it.
#include <gtest/gtest.h>

#include "diag/vesk_show_atom.h"
#include "vesk_diag_fixture.h"

namespace {

using LINES = std::vector<std::string>;

int node_id(const TDB_NODE* node) { return node ? node->get_id() : -1; }

TEST(VeskShowAtom, TerminalsWithSourcesAndTimingNodes) {
  VESK_DIAG_FIXTURE f;
  // Inputs made after the timing netlist have no node; one tied to VCC,
  // one to GND, one left open.
  f.l->create_input_term(DB_DATAB)->tie_to_constant(true);
  f.l->create_input_term(DB_DATAC)->tie_to_constant(false);
  f.l->create_input_term(DB_DATAD);
  const int in_a = node_id(f.tdb->get_tdb_node_from_iterm(f.l->get_input_term_by_type(DB_DATAA)));
  const int out = node_id(f.tdb->get_tdb_node_from_oterm(f.l->get_single_oterm()));
  ASSERT_NE(in_a, -1);
  EXPECT_EQ(printed([&] { vesk_show_atom(f.l); }),
            (LINES{"Atom: " + f.id(f.l) + "  (LUT)  l [1, 0] {", "  Iterms {",
                   "    DATAA  src: " + f.id(f.a) + " tdb_node_id: " + std::to_string(in_a),
                   "    DATAB  src: -2 tdb_node_id: -1", "    DATAC  src: -3 tdb_node_id: -1",
                   "    DATAD  src: -1 tdb_node_id: -1", "  }", "  Oterms {",
                   "    OUT_9  num_fanout: 1 tdb_node_id: " + std::to_string(out), "  }", "}"}));

  // A black box names its terminals by index and has no timing cell; the
  // output pad has no outputs; an unplaced atom shows its estimate.
  EXPECT_EQ(printed([&] { vesk_show_atom_by_id(f.box->get_id()); }),
            (LINES{"Atom: " + f.id(f.box) + "  (BLACKBOX)  box [-1, -1] {", "  Iterms {",
                   "    I 0  src: " + f.id(f.r) + " tdb_node_id: -1", "  }", "  Oterms {",
                   "    O 0  num_fanout: 1 tdb_node_id: -1", "  }", "}"}));
  f.o->set_eplace_location(4, 2);
  const LINES pad = printed([&] { vesk_show_atom(f.o); });
  ASSERT_EQ(pad.size(), 7u);
  EXPECT_EQ(pad[0], "Atom: " + f.id(f.o) + "  (IO_PAD)  o [4, 2] {");
  EXPECT_EQ(LINES(pad.begin() + 4, pad.end()), (LINES{"  Oterms {", "  }", "}"}));

  EXPECT_EQ(printed([] { vesk_show_atom_by_id(999999); }), LINES{"Not Found"});
  EXPECT_TRUE(printed([] { vesk_show_atom(nullptr); }).empty());
}

// Flattened, the walk crosses the black box to the LUT inside; on the
// atom's own level it stops at the box, and the ports show as "-".
TEST(VeskShowAtom, FanoutWithAndWithoutPortNames) {
  VESK_DIAG_FIXTURE f;
  const std::string heading = "Atom: " + f.id(f.r) + "  (FF)  r [1, 0] {";
  EXPECT_EQ(printed([&] { vesk_show_atom_fanout(f.r, false); }),
            (LINES{heading, "  Oterms {", "    OUT_10  local_fanout: 1 flatten_fanout: 1 {",
                   "      " + f.id(f.inner) + " (DATAA)", "    }", "  }", "}"}));
  EXPECT_EQ(printed([&] { vesk_show_atom_fanout_by_id(f.r->get_id(), true); }),
            (LINES{heading, "  Oterms {", "    OUT_10  local_fanout: 1 flatten_fanout: 1 {",
                   "      " + f.id(f.box) + " (-)", "    }", "  }", "}"}));
  EXPECT_EQ(printed([] { vesk_show_atom_fanout_by_id(999999, false); }), LINES{"Not Found"});
  // The estimate is read only during a call.
  vesk_delete_design();
  EXPECT_EQ(printed([&] { vesk_show_atom_fanout(f.r, true); }).at(0), "Atom: " + f.id(f.r) + "  (FF)  r [-1, -1] {");
}

TEST(VeskShowAtom, LocationNamesAndMask) {
  VESK_DIAG_FIXTURE f;
  EXPECT_EQ(printed([&] { vesk_show_atom_location(f.l); }), LINES{"MLAB_CELL_X1_Y0_N0"});  // a LUT-RAM capable LAB
  EXPECT_TRUE(printed([&] { vesk_show_atom_location(f.a); }).empty());  // unplaced
  const CDB_ATOM_ITERM* d = f.r->get_input_term_by_type(DB_DATA_IN);
  EXPECT_EQ(printed([&] { vesk_show_iterm_name(f.r->get_input_term_by_type(DB_DATA_IN)); }),
            LINES{"iterm name: " + f.tdb->get_tdb_node_from_iterm(d)->get_string_name(0) + "\n"});
  // A black box holding a netlist is hierarchical: its path alone, as for a port.
  EXPECT_EQ(printed([&] { vesk_show_oterm_name(f.box->get_single_oterm()); }), LINES{"oterm name: box\n"});
  // The one-input mask 0x5 as the six-input value the cell computes.
  EXPECT_EQ(printed([&] { vesk_show_lutmask(f.l); }), LINES{"LUTMASK: 5555555555555555"});
  EXPECT_TRUE(printed([] { vesk_show_iterm_name(nullptr); }).empty());
  // The names and the location need the design context.
  vesk_delete_design();
  EXPECT_TRUE(printed([&] { vesk_show_atom_location(f.l); }).empty());
  EXPECT_TRUE(printed([&] { vesk_show_oterm_name(f.r->get_single_oterm()); }).empty());
}

}  // namespace
