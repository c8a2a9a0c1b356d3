/*
 * Tests black boxes in design files. A two-level design is built by hand: a box's child netlist is
 * tied to the box's terminals by hierarchy equivalents, and the design must round-trip through
 * JSON to the same digest and still verify. A hand-written file with one box must read with the
 * child atoms numbered right after the box and the links in place. Edits of that file that break a
 * net, a boundary link, a name, or where a netlist or link may stand must each be refused, naming
 * the place and leaving no design current. The checks go through expect_round_trip and
 * expect_refused.
 */
#include <gtest/gtest.h>

#include "cdb/cdb_atom_netlist.h"
#include "design/design_file.h"
#include "design/host_design.h"
#include "design_builder.h"
#include "design_file_checks.h"
#include "host_test/atom_netlist_digest.h"
#include "host_test/host_test.h"
#include "vesk_test_support.h"

namespace {

// Adds nothing to HOST_PROCESS_TEST; the tests of this file share it.
class DesignBlackBoxTest : public HOST_PROCESS_TEST {};

// Two levels, atoms created in walk order (box, then its netlist):
//
//   a.O --> bb.I0 ==> in0.O --> r.D, u.A      bb.I1 ==> in1.O (no loads)
//           u.O   --> out0.I ==> bb.O --> l.A
// and a second load of a after the box, so the box's input is not a's only load.
HOST_DESIGN* build_two_levels() {
  DESIGN_BUILDER b;
  CDB_ATOM_OTERM* clk = b.clock("clk", 2000);
  CDB_ATOM_NODE* a = b.input("a");
  // The box is made directly on the netlist, so its terminals are chosen here: two inputs on one
  // port type, with indices 0 and 1, and a single output.
  CDB_ATOM_NODE* bb = b.netlist().create_node(CDB_ATOM_BLACKBOX, "bb");
  CDB_ATOM_ITERM* bb_i0 = bb->create_input_term(DB_ASYNC_0, 0);
  CDB_ATOM_ITERM* bb_i1 = bb->create_input_term(DB_ASYNC_0, 1);
  CDB_ATOM_OTERM* bb_o = bb->create_output_term(DB_CARRY_OUT, 0);
  // This is a's first load; q, added at the end, is its second.
  b.netlist().connect(a->get_single_oterm(), bb_i0);

  // The child atoms are created after bb, so they number after it in the same walk order the file
  // uses.
  CDB_ATOM_NETLIST* child = bb->create_child_netlist();
  CDB_ATOM_OTERM* in0 = child->create_node(CDB_ATOM_PORT, "bb|in0")->create_output_term(DB_CARRY_OUT);
  CDB_ATOM_OTERM* in1 = child->create_node(CDB_ATOM_PORT, "bb|in1")->create_output_term(DB_CARRY_OUT);
  CDB_ATOM_NODE* u = child->create_node(CDB_ATOM_LCELL_COMB, "bb|u");
  u->set_lutmask(CDB_LUTMASK(1, 0x1));
  CDB_ATOM_NODE* r = child->create_node(CDB_ATOM_FF, "bb|r");
  CDB_ATOM_ITERM* out0 = child->create_node(CDB_ATOM_PORT, "bb|out0")->create_input_term(DB_ASYNC_0);
  // Inputs are linked from the box terminal to the inner port's output, and the output the other
  // way round, so flattened traversal can cross the boundary in both directions.
  CDB_ATOM_NETLIST::set_hier_equivalent(bb_i0, in0);
  // in1 gets no loads, so the file must also keep a boundary link that leads nowhere inside the
  // box.
  CDB_ATOM_NETLIST::set_hier_equivalent(bb_i1, in1);
  CDB_ATOM_NETLIST::set_hier_equivalent(out0, bb_o);
  // Fanout out of file order inside the box: the file must record it.
  CDB_ATOM_ITERM* u_a = u->create_input_term(DB_DATAA);
  child->connect(in0, r->create_input_term(DB_DATA_IN));
  child->connect(in0, u_a);
  child->connect(u->create_output_term(DB_COMB_OUT), out0);
  // The register's output has no load; it is created so the atom has its output terminal.
  r->create_output_term(DB_REG_OUT);

  // l reads the box's output from outside, next to a, so the top level has a load on both sides of
  // the boundary.
  b.lut("l", {bb, a}, 0x6);
  b.reg("q", a, clk);
  // make_current makes this the process's current design and returns it; the builder does not keep
  // it.
  return b.make_current();
}

TEST_F(DesignBlackBoxTest, WriteThenReadGivesTheSameDigest) {
  HOST_DESIGN* design = build_two_levels();
  // The digest must show the hierarchy equivalents at all, or an equal digest after the round trip
  // would say nothing about the links.
  ASSERT_NE(host_test::atom_netlist_digest(*design->netlist()).find(" eq "), std::string::npos);
  const std::unique_ptr<HOST_DESIGN> copy = expect_round_trip(*design);
  ASSERT_TRUE(copy);
  std::string why;
  // The copy must also pass the netlist's own consistency check, with the reason printed when it
  // fails.
  EXPECT_TRUE(copy->netlist()->verify(&why)) << why;
}

// One black box whose netlist passes `a` through a LUT to `l`.
const char* const good_box = R"({"vesk_design": 1, "name": "t",
  "device": {"family": 28, "ny": 2, "columns": ["IO", "LAB", "IO"], "clock_sectors": [1, 1]},
  "atoms": [
    {"name": "a", "type": "io_pad", "outputs": [{"port": 9, "net": "a"}]},
    {"name": "bb", "type": "blackbox", "inputs": [{"port": 12, "net": "a"}],
     "outputs": [{"port": 9, "net": "bb"}],
     "netlist": [
       {"name": "bb|in", "type": "port", "outputs": [{"port": 9, "net": "bb|in", "boundary": {"port": 12}}]},
       {"name": "bb|u", "type": "lut", "lutmask": {"inputs": 1, "value": "1"},
        "inputs": [{"port": 12, "net": "bb|in"}], "outputs": [{"port": 9, "net": "bb|u"}]},
       {"name": "bb|out", "type": "port", "inputs": [{"port": 12, "net": "bb|u", "boundary": {"port": 9}}]}
     ]},
    {"name": "l", "type": "lut", "lutmask": {"inputs": 1, "value": "1"},
     "inputs": [{"port": 12, "net": "bb"}], "outputs": [{"port": 9}]}
  ]})";

TEST_F(DesignBlackBoxTest, TheBoxReadsWithItsNetlistAndLinks) {
  std::string error;
  // error receives the reader's message when the text is refused.
  std::unique_ptr<HOST_DESIGN> design = design_parse_json(good_box, "good.json", error);
  ASSERT_TRUE(design) << error;
  // Ids follow the walk, with each box followed by its netlist: a is 0, bb 1, bb|in 2, bb|u 3,
  // bb|out 4 and l 5.
  const CDB_ATOM_NODE* bb = design->netlist()->get_atom_by_id(1);
  ASSERT_TRUE(bb->is_blackbox());
  ASSERT_NE(bb->get_child_netlist(), nullptr);
  // The child netlist's size counts only the three atoms inside it, not the box.
  EXPECT_EQ(bb->get_child_netlist()->size(), 3);
  const CDB_ATOM_NODE* port_in = design->netlist()->get_atom_by_id(2);
  EXPECT_EQ(port_in->get_name(), "bb|in");
  // The "boundary" member on bb|in's output becomes the equivalence between that output and the
  // box's input.
  EXPECT_EQ(bb->get_input_term_by_type(DB_DATAA)->get_hier_equivalent(), port_in->get_single_oterm());
  // l is id 5 because the three child atoms come between it and the box.
  const CDB_ATOM_NODE* l = design->netlist()->get_atom_by_id(5);
  EXPECT_EQ(l->get_name(), "l");
  // Seen through the box, l is driven by the LUT inside it.
  EXPECT_EQ(l->get_input_term_by_type(DB_DATAA)->get_source(CDB_TRAVERSE::FLATTEN)->get_my_node()->get_name(),
            "bb|u");
}

TEST_F(DesignBlackBoxTest, AMalformedNetlistNamesThePlaceAndLoadsNothing) {
  const std::string base = good_box;
  // replaced edits only the first match. For example, the first "net": "bb|in"}] is bb|u's input,
  // which is why the first two cases name netlist[1].inputs[0]. The "linked twice" edit gives bb|u
  // a second output whose boundary reuses input 12, which bb|in has already linked.
  const MALFORMED_DESIGN cases[] = {
      {"dangling net inside", replaced(base, "\"net\": \"bb|in\"}]", "\"net\": \"bb|nowhere\"}]"),
       "atoms[1].netlist[1].inputs[0].net: dangling net 'bb|nowhere': no output drives it"},
      {"net across levels", replaced(base, "\"net\": \"bb|in\"}]", "\"net\": \"a\"}]"),
       "atoms[1].netlist[1].inputs[0].net: net 'a' is driven on another level of the hierarchy (at atoms[0])"},
      {"no such box terminal", replaced(base, "\"boundary\": {\"port\": 12}", "\"boundary\": {\"port\": 13}"),
       "atoms[1].netlist[0].outputs[0].boundary: black box 'bb' has no input 13[0]"},
      {"box output missing", replaced(base, "\"boundary\": {\"port\": 9}", "\"boundary\": {\"port\": 9, \"index\": 2}"),
       "atoms[1].netlist[2].inputs[0].boundary: black box 'bb' has no output 9[2]"},
      {"linked twice", replaced(base, "\"net\": \"bb|u\"}]", "\"net\": \"bb|u\"}, {\"port\": 8, \"boundary\": {\"port\": 12}}]"),
       "atoms[1].netlist[1].outputs[1].boundary: input 12[0] of black box 'bb' is linked twice"},
      {"link at the top", replaced(base, "\"outputs\": [{\"port\": 9}]", "\"outputs\": [{\"port\": 9, \"boundary\": {\"port\": 9}}]"),
       "atoms[2].outputs[0].boundary: only an atom inside a black box's netlist has a boundary link"},
      {"netlist on a LUT", replaced(base, "\"outputs\": [{\"port\": 9}]", "\"outputs\": [{\"port\": 9}], \"netlist\": []"),
       "atoms[2].netlist: only a black box has a netlist"},
      {"name used on both levels", replaced(base, "\"name\": \"bb|u\"", "\"name\": \"a\""),
       "atoms[1].netlist[1].name: duplicate atom name 'a' (first at atoms[0])"},
  };
  // Each case must give no design, an error holding the expected place, and no current design.
  for (const MALFORMED_DESIGN& c : cases) expect_refused(c);
}

}  // namespace
