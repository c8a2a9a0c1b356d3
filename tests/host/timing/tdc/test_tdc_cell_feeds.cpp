// Which input of an atom feeds which output, against its timing cell's arcs.
#include <gtest/gtest.h>

#include <vector>

#include "host_test/host_test.h"
#include "tdb/tdb_netlist.h"
#include "tdc_fixture.h"

namespace {

// Whether the cell carries a value from the input node to the output node:
// a direct arc, or arcs through the cell's keeper.
bool cell_reaches(const TDB_NODE* from, const TDB_NODE* to) {
  // Only cell arcs count, so interconnect arcs are skipped. The search recurses only through
  // keepers, so a non-keeper node that is not the target ends that branch.
  for (const TDB_EDGE* edge : from->fanout_edges()) {
    if (edge->is_interconnect()) continue;
    const TDB_NODE* next = edge->get_dst_node();
    if (next == to) return true;
    if (next->is_keeper() && cell_reaches(next, to)) return true;
  }
  return false;
}

// Creates an atom with exactly the listed ports. When it has a DB_CLOCK input, that input is tied
// to the fixture's clock pad so the clocked cells get a clock.
CDB_ATOM_NODE* atom(TDC_FIXTURE& f, CDB_ATOM_BASIC_TYPE type, const char* name, std::vector<int> inputs,
                    std::vector<int> outputs) {
  CDB_ATOM_NODE* node = f.netlist.create_node(type, name);
  for (int in : inputs) node->create_input_term(in);
  for (int out : outputs) node->create_output_term(out);
  if (node->get_input_term_by_type(DB_CLOCK)) f.netlist.connect(f.out(f.clock_pad), node->get_input_term_by_type(DB_CLOCK));
  return node;
}

// For every input/output pair of each atom, the atom model's feed answer must match whether the
// built timing cell's arcs connect the two nodes.
TEST(TdcCellFeeds, EveryInputOutputPairAgreesWithTheCellArcs) {
  host_test::reset_process();
  TDC_FIXTURE f;
  const std::vector<CDB_ATOM_NODE*> atoms = {
      atom(f, CDB_ATOM_LCELL_COMB, "lut", {DB_DATAA, DB_DATAB, DB_DATAF}, {DB_COMB_OUT}),
      atom(f, CDB_ATOM_LCELL_COMB, "adder", {DB_DATAA, DB_DATAB, DB_CARRY_IN, DB_SHARE_IN},
           {DB_COMB_OUT, DB_SUM_OUT, DB_CARRY_OUT, DB_SHARE_OUT}),
      atom(f, CDB_ATOM_FF, "reg", {DB_DATA_IN, DB_CLOCK, DB_ENA, DB_SCLR, DB_ACLR, DB_SDATA, DB_SLOAD},
           {DB_REG_OUT}),
      atom(f, CDB_ATOM_LUTRAM, "lutram", {DB_RAM_DATA_IN, DB_WRITE_ADDRESS, DB_READ_ADDRESS, DB_CLOCK},
           {DB_LUTRAM_OUT}),
      atom(f, CDB_ATOM_MAC, "mac", {DB_DATAA, DB_DATAB}, {DB_COMB_OUT}),
      atom(f, CDB_ATOM_IO_PAD, "pad", {DB_DATA_IN, DB_OE}, {DB_COMB_OUT}),
      atom(f, CDB_ATOM_CLKBUF, "clkbuf", {DB_DATAA}, {DB_COMB_OUT}),
  };
  const TDB_NETLIST* tdb = f.build();
  int not_fed = 0;
  for (const CDB_ATOM_NODE* a : atoms)
    for (const CDB_ATOM_ITERM* iterm : a->iterms())
      for (const CDB_ATOM_OTERM* oterm : a->oterms()) {
        // Each pair is checked in both directions. A feed without arcs fails, and so do arcs
        // without a feed.
        const bool feeds = a->iterm_feeds_oterm(iterm, oterm);
        EXPECT_EQ(feeds, cell_reaches(tdb->get_tdb_node_from_iterm(iterm), tdb->get_tdb_node_from_oterm(oterm)))
            << a->get_name() << " " << iterm->get_port_type() << " -> " << oterm->get_port_type();
        // Counts the pairs the atom model says are unconnected. The check below expects exactly 2.
        if (!feeds) ++not_fed;
      }
  // Only the adder's carry and share inputs stop short of its combinational output.
  EXPECT_EQ(not_fed, 2);
  // Index 1 is the adder because of the order of the list above.
  const CDB_ATOM_NODE* adder = atoms[1];
  EXPECT_FALSE(adder->iterm_feeds_oterm(adder->get_input_term_by_type(DB_CARRY_IN),
                                        adder->get_output_term_by_type(DB_COMB_OUT)));
  EXPECT_TRUE(adder->iterm_feeds_oterm(adder->get_input_term_by_type(DB_CARRY_IN),
                                       adder->get_output_term_by_type(DB_SUM_OUT)));
  // Terminals of another atom feed nothing here.
  EXPECT_FALSE(adder->iterm_feeds_oterm(atoms[0]->get_input_term_by_type(DB_DATAA),
                                        adder->get_output_term_by_type(DB_SUM_OUT)));
  host_test::reset_process();
}

}  // namespace
