// MLAB columns in design files: contents, slice information and atom flags
// survive a round trip with an equal digest; contents of the wrong length
// and unknown slice fields are refused with their place, nothing loaded.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cdb/cdb_atom_netlist.h"
#include "cut/cut_block_util.h"
#include "cut/cut_lutram_util.h"
#include "design/design_file.h"
#include "design/host_design.h"
#include "design_builder.h"
#include "design_file_checks.h"
#include "vesk_test_support.h"

namespace {

class DesignLutram : public HOST_PROCESS_TEST {};

// Scans the flattened netlist and returns the first atom with exactly that name, or nullptr when
// none has it.
const CDB_ATOM_NODE* atom_named(const CDB_ATOM_NETLIST& netlist, const std::string& name) {
  for (const CDB_ATOM_NODE* atom : netlist.nodes(CDB_TRAVERSE::FLATTEN))
    if (atom->get_name() == name) return atom;
  return nullptr;
}

// A column of 8 words (contents 0x96) with its slice, and a flagged register.
HOST_DESIGN* build() {
  DESIGN_BUILDER b;
  CDB_ATOM_OTERM* clk = b.clock("clk", 2000);
  CDB_ATOM_NODE* d = b.input("d");
  CDB_ATOM_NODE* r = b.reg("sr_portadatain_reg[6]", d, clk);
  r->set_flag(CDB_ATOM_FLAG_MLAB_DATAIN_REGISTER, true);
  // Eight words match three address bits (2^3 = 8); the slice below repeats the column's numbers:
  // depth 8 with last address 7, width 10, and first bit 6 equal to the column index.
  DESIGN_COLUMN spec{.clk = clk, .data = r, .write_enable = DESIGN_PIN::vcc(), .address_bits = 3,
                     .read_address = {d, d, d}, .contents = {0, 1, 1, 0, 1, 0, 0, 1}, .words = 8, .width = 10,
                     .index = 6, .mif = "db/mifs/vesk_created_mif_0.mif"};
  CDB_ATOM_NODE* column = b.column("sr_lutram_dout0", spec);
  CDB_RAM_SLICE_INFO slice;
  slice.m_logical_name = "x|r0";
  slice.m_mif_file = spec.mif;
  slice.m_logical_width = 10;
  slice.m_logical_depth = 8;
  slice.m_last_address = 7;
  slice.m_first_bit = 6;
  // The slice is attached to the column's single output term, which is where it is read back on
  // the copy.
  CUT_LUTRAM_UTIL::set_slice_info(column->get_single_oterm(), slice);
  b.output("o", column);
  return b.make_current();
}

TEST_F(DesignLutram, ColumnsRoundTripWithContentsSliceAndFlags) {
  std::unique_ptr<HOST_DESIGN> copy = expect_round_trip(*build());
  ASSERT_TRUE(copy);
  const CDB_ATOM_NODE* column = atom_named(*copy->netlist(), "sr_lutram_dout0");
  ASSERT_TRUE(column);
  // Word 0 is read first, so the string lists the words in the order they were given to the
  // builder.
  const ZTL_BOOL_VECTOR contents = CUT_RAM_UTIL::get_contents(column);
  ASSERT_EQ(contents.size(), 8u);
  std::string bits;
  for (uint32_t i = 0; i < 8; ++i) bits += contents[i] ? '1' : '0';
  EXPECT_EQ(bits, "01101001");
  EXPECT_EQ(CUT_RAM_UTIL::get_mif_file(column), "db/mifs/vesk_created_mif_0.mif");
  EXPECT_EQ(CUT_RAM_UTIL::get_logical_width(column), 10);
  EXPECT_EQ(CUT_RAM_UTIL::get_logical_depth(column), 8);
  EXPECT_EQ(CUT_RAM_UTIL::get_column_index(column), 6);
  const CDB_RAM_SLICE_INFO* slice = CUT_LUTRAM_UTIL::get_slice_info(column->get_single_oterm());
  ASSERT_TRUE(slice);
  EXPECT_EQ(slice->m_logical_name, "x|r0");
  EXPECT_EQ(slice->m_first_bit, 6);
  // The loaded slice must point at the copy's own netlist, not at the one it was written from.
  EXPECT_EQ(slice->m_netlist, copy->netlist());
  // The register flag set in build() has to come back on the register of the same name.
  EXPECT_TRUE(atom_named(*copy->netlist(), "sr_portadatain_reg[6]")->test_flag(CDB_ATOM_FLAG_MLAB_DATAIN_REGISTER));
}

TEST_F(DesignLutram, BadColumnsAreRefusedWithTheirPlace) {
  // The base text comes from the writer; afterwards no design is left current while the edited
  // texts are parsed.
  const nlohmann::json base = nlohmann::json::parse(design_format_json(*build()));
  HOST_DESIGN::set_current(nullptr);
  std::size_t index = 0;
  for (; index < base["atoms"].size(); ++index)
    if (base["atoms"][index]["name"] == "sr_lutram_dout0") break;
  // Every expected error must contain this prefix naming the column atom's position in the atoms
  // array.
  const std::string place = "atoms[" + std::to_string(index) + "]";
  // Each edit works on a fresh copy of the base, so the cases never see each other's changes.
  auto edited = [&](auto edit) {
    nlohmann::json text = base;
    edit(text["atoms"][index]);
    return text.dump();
  };
  // The column holds 8 one-bit words, which is two hex digits; "096" has three and "6" one, so
  // both are refused.
  auto contents = [&](const char* hex) {
    return edited([&](nlohmann::json& atom) {
      for (nlohmann::json& param : atom["params"])
        if (param["kind"] == "memory_contents") param["value"] = hex;
    });
  };
  const MALFORMED_DESIGN cases[] = {
      {"contents too long", contents("096"), "do not hold the 8 words of the column"},
      {"contents too short", contents("6"), "do not hold the 8 words of the column"},
      {"unknown slice field", edited([](nlohmann::json& atom) { atom["outputs"][0]["slice"]["rows"] = 3; }),
       ".outputs[0].slice.rows: unknown slice field 'rows'"},
      {"negative slice field", edited([](nlohmann::json& atom) { atom["outputs"][0]["slice"]["first_bit"] = -1; }),
       ".outputs[0].slice.first_bit"},
      {"flag among the bits", edited([](nlohmann::json& atom) { atom["flags"] = {12}; }), ".flags[0]"},
  };
  // Besides the refusal checked by expect_refused, the error from a direct parse must name the
  // atom's place.
  for (const MALFORMED_DESIGN& c : cases) {
    expect_refused(c);
    std::string error;
    design_parse_json(c.text, "bad.json", error);
    EXPECT_NE(error.find(place), std::string::npos) << c.what << ": " << error;
  }
}

}  // namespace
