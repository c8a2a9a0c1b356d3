/*
 * Checks that port enums and their ZSYM names convert both ways, with ill-formed names giving the
 * NONE type. It also checks CDB_ATOM_LOGICAL_PORT built from terminals: its equality, its null
 * state and its order by atom id. Last, it pins the exact values of the logical-port hash and the
 * atom-pointer hash.
 */
#include <gtest/gtest.h>

#include <set>

#include "cdb/cdb_atom_logical_port.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_port_names.h"

namespace {

TEST(CdbPortSymbols, NamesAndSymbolsRoundTrip) {
  const struct {
    int type;
    const char* name;
  } inputs[] = {{DB_DATAA, "DATAA"}, {DB_DATAH, "DATAH"}, {DB_CLOCK, "IN_7"}, {DB_SHARE_IN, "IN_273"}};
  for (const auto& c : inputs) {
    const ZSYM symbol = dsym_enum_to_symbol(static_cast<DB_INPUT_PORT_TYPE>(c.type));
    EXPECT_STREQ(symbol.cname(), c.name);
    EXPECT_EQ(symbol.get_namespace(), ZSYM::INPUT_PORT_NAMESPACE);
    EXPECT_EQ(cdb_input_port_type_of(symbol), c.type);
  }
  const ZSYM comb = dsym_enum_to_symbol(DB_COMB_OUT);
  EXPECT_STREQ(comb.cname(), "OUT_9");
  EXPECT_EQ(cdb_output_port_type_of(comb), DB_COMB_OUT);
  // A symbol of the other namespace, or no port name, names no port.
  EXPECT_EQ(cdb_input_port_type_of(comb), DB_INPUT_PORT_TYPE_NONE);
  EXPECT_EQ(cdb_input_port_type_of(ZSYM()), DB_INPUT_PORT_TYPE_NONE);
  // A prefix with no number after it, or something else in its place, is not parsed as a port.
  EXPECT_EQ(cdb_input_port_type_of(ZSYM::use(ZSYM::INPUT_PORT_NAMESPACE, "IN_x")), DB_INPUT_PORT_TYPE_NONE);
  EXPECT_EQ(cdb_output_port_type_of(ZSYM::use(ZSYM::OUTPUT_PORT_NAMESPACE, "OUT_")), DB_OUTPUT_PORT_TYPE_NONE);
}

TEST(CdbAtomLogicalPort, NamesTerminalsByValue) {
  CDB_ATOM_NETLIST nl;
  nl.create_node(CDB_ATOM_FF, "r");
  CDB_ATOM_NODE* lut = nl.create_node(CDB_ATOM_LCELL_COMB, "l");
  CDB_ATOM_ITERM* c = lut->create_input_term(DB_DATAC);
  CDB_ATOM_OTERM* out = lut->create_output_term(DB_COMB_OUT);

  // The LUT is the second atom made, so its id is 1; DATAC was made at index 0.
  const CDB_ATOM_LOGICAL_PORT in_port(c);
  EXPECT_EQ(in_port, CDB_ATOM_LOGICAL_PORT(1, ZSYM::use(ZSYM::INPUT_PORT_NAMESPACE, "DATAC"), 0));
  EXPECT_EQ(lut->get_input_term_by_type(in_port.get_port(), in_port.get_index()), c);
  const CDB_ATOM_LOGICAL_PORT out_port(out);
  EXPECT_EQ(lut->get_output_term_by_type(out_port.get_port()), out);
  // The output port's symbol does not find an input terminal.
  EXPECT_EQ(lut->get_input_term_by_type(out_port.get_port()), nullptr);

  EXPECT_TRUE(CDB_ATOM_LOGICAL_PORT().is_null());
  EXPECT_FALSE(in_port.is_null());
  // A strict weak order: atom id first.
  const std::set<CDB_ATOM_LOGICAL_PORT> ordered{in_port, CDB_ATOM_LOGICAL_PORT(), CDB_ATOM_LOGICAL_PORT(0, ZSYM(), 3)};
  EXPECT_EQ(ordered.begin()->get_atom_id(), -1);
  EXPECT_EQ(ordered.rbegin()->get_atom_id(), 1);
}

TEST(CdbAtomLogicalPort, KeyHashesAreFixed) {
  const ZTL_LITE_HASH<CDB_ATOM_LOGICAL_PORT> lite;
  // Exact values are compared, so any change to the hash function fails this test.
  EXPECT_EQ(lite(CDB_ATOM_LOGICAL_PORT(2, ZSYM(), 1)), 4090877684u);
  EXPECT_EQ(lite(CDB_ATOM_LOGICAL_PORT()), 4090745071u);
  CDB_ATOM_NETLIST nl;
  nl.create_node(CDB_ATOM_FF);
  const CDB_ATOM_NODE* atom = nl.create_node(CDB_ATOM_FF);
  // The second atom's pointer hash is pinned as well.
  EXPECT_EQ(ZTL_OPS<const CDB_ATOM_NODE*>::hash(atom), 37u);
}

}  // namespace
