// Extended LUTs (inputs A to H, the mask's halves chosen by H) in the
// writer's Verilog: the outside tools see the function the host computes,
// and a broken mask is caught.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "blif/blif_flatten.h"
#include "blif/blif_netlist.h"
#include "blif/blif_reader.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_lutmask.h"
#include "vesk_run_program.h"
#include "vesk_test_support.h"
#include "vlgo/vlgo_netlist_writer.h"

namespace {

namespace fs = std::filesystem;

// Pads a to h and y; y is fed by `build_logic`, which gets the pads' outputs.
std::shared_ptr<CDB_ATOM_NETLIST> design(
    const std::function<CDB_ATOM_OTERM*(CDB_ATOM_NETLIST&, const std::vector<CDB_ATOM_OTERM*>&)>& build_logic) {
  auto netlist = blif_build_netlist(
                     blif_flatten(blif_read_text(".model t\n.inputs a b c d e f g h\n.outputs y\n.names a y\n1 1\n",
                                                 "t.blif", 6)))
                     .netlist;
  std::map<std::string, CDB_ATOM_NODE*> by_name;
  for (CDB_ATOM_NODE* atom : netlist->nodes()) by_name[atom->get_name()] = atom;
  std::vector<CDB_ATOM_OTERM*> pads;
  for (const char* name : {"a", "b", "c", "d", "e", "f", "g", "h"}) pads.push_back(by_name.at(name)->get_single_oterm());
  CDB_ATOM_ITERM* y = nullptr;
  for (CDB_ATOM_NODE* atom : netlist->nodes())
    if (atom->is_io_pad() && atom->get_output_count() == 0)
      for (CDB_ATOM_ITERM* iterm : atom->iterms()) y = iterm;
  netlist->disconnect(y);
  netlist->connect(build_logic(*netlist, pads), y);
  return netlist;
}

CDB_ATOM_OTERM* lut(CDB_ATOM_NETLIST& netlist, const std::string& name, const std::vector<CDB_ATOM_OTERM*>& inputs,
                    uint64_t mask, bool extended) {
  CDB_ATOM_NODE* atom = netlist.create_node(CDB_ATOM_LCELL_COMB, name);
  for (size_t k = 0; k < inputs.size(); ++k) netlist.connect(inputs[k], atom->create_input_term(DB_DATAA + int(k)));
  atom->set_lutmask(CDB_LUTMASK(6, mask));
  atom->set_bit(CDB_ATOM_BITS_EXTENDED_LUT, extended);
  return atom->create_output_term(DB_COMB_OUT);
}

std::string blif_of(const std::shared_ptr<CDB_ATOM_NETLIST>& netlist, const std::string& stem) {
  EXPECT_TRUE(VLGO_NETLIST_WRITER::write(netlist.get(), "VESK_VERILOG", stem + ".v"));
  const PROGRAM_RESULT yosys = yosys_write_blif({stem + ".v"}, "VESK_VERILOG", stem + ".blif");
  EXPECT_EQ(yosys.status, 0) << yosys.output;
  return stem + ".blif";
}

TEST(VlgoExtendedLut, TheHalvesAndTheirInputsAsTheHostReadsThem) {
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed";
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  const uint64_t mask = 0x3C5A96E1F00F6699ull;
  auto extended = [&](uint64_t m) {
    return design([m](CDB_ATOM_NETLIST& n, const std::vector<CDB_ATOM_OTERM*>& p) {
      return lut(n, "x", p, m, true);
    });
  };
  // The same function of normal LUTs: the lower half on A to E, the upper on
  // A, B, F, G, E, and H high choosing the lower one.
  auto split = design([&](CDB_ATOM_NETLIST& n, const std::vector<CDB_ATOM_OTERM*>& p) {
    CDB_ATOM_OTERM* low = lut(n, "low", {p[0], p[1], p[2], p[3], p[4]}, mask & 0xffffffffull, false);
    CDB_ATOM_OTERM* up = lut(n, "up", {p[0], p[1], p[5], p[6], p[4]}, mask >> 32, false);
    CDB_LUTMASK mux;
    EXPECT_TRUE(mux.set_equation("C&A | !C&B"));
    return lut(n, "mux", {low, up, p[7]}, mux.get_value(), false);
  });
  const std::string golden = blif_of(extended(mask), "golden");
  const std::string reference = blif_of(split, "split");
  const std::string broken = blif_of(extended(mask ^ (uint64_t{1} << 40)), "broken");
  std::string said;
  EXPECT_TRUE(abc_equivalent("cec", golden, reference, &said)) << said;
  EXPECT_FALSE(abc_equivalent("cec", golden, broken, &said)) << said;
  const std::string text = file_contents("golden.v");
  EXPECT_TRUE(has(text, ".G(\\g ), .H(\\h ), .Z(")) << text;
  EXPECT_TRUE(has(text, "module VLGO_XLUT")) << text;
}

TEST(VlgoExtendedLut, InputsGAndHOfANormalLutAreStillRefused) {
  auto netlist = design([](CDB_ATOM_NETLIST& n, const std::vector<CDB_ATOM_OTERM*>& p) {
    return lut(n, "x", p, 0x1, false);
  });
  EXPECT_THROW(VLGO_NETLIST_WRITER::to_text(netlist.get(), "m"), std::runtime_error);
}

}  // namespace
