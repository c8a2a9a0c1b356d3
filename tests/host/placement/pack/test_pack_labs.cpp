/*
 * Reads small BLIF texts or an MCNC benchmark, builds an atom netlist from them, and runs
 * pack_into_labs for a device family. The tests then inspect the LAB slots, the pads and the
 * blocks set aside. expect_legal checks each packed LAB again by fixing every atom at the slot the
 * packer chose and applying the LBLK_LAB rules.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "blif/blif_flatten.h"
#include "blif/blif_netlist.h"
#include "blif/blif_reader.h"
#include "cdb/cdb_atom_netlist.h"
#include "lblk/lblk_geometry.h"
#include "lblk/lblk_lab.h"
#include "pack/pack_labs.h"

namespace {

BLIF_NETLIST build(const std::string& text) {
  return blif_build_netlist(blif_flatten(blif_read_text(text, "t.blif", 6)));
}

// Every LAB passes the legality rules with its atoms fixed where the packer put them.
void expect_legal(const PACK_RESULT& packed, int family) {
  LBLK_OPTS opts;
  opts.m_family = family;
  // The check runs per LAB, so atoms in different LABs never constrain each other here.
  for (const PACK_LAB& lab : packed.labs) {
    LBLK_TX_ON_ATOMS tx;
    for (int s = 0; s < static_cast<int>(lab.slots.size()); ++s)
      if (lab.slots[s]) tx.add_atom(lab.slots[s], s);
    LBLK_LAB state;
    EXPECT_TRUE(state.apply(tx, opts));
  }
}

TEST(PackLabs, ALutAndTheRegistersItFeedsShareAHalfAle) {
  // LUT n feeds three registers, but a half holds only two registers next to its LUT; r is fed
  // straight from input a.
  const BLIF_NETLIST built = build(
      ".model t\n.inputs clk a b\n.outputs q1 q2 q3 r\n"
      ".names a b n\n11 1\n"
      ".latch n q1 re clk 0\n.latch n q2 re clk 0\n.latch n q3 re clk 0\n"
      ".latch a r re clk 0\n");
  const PACK_RESULT packed = pack_into_labs(*built.netlist, 48);
  ASSERT_EQ(packed.labs.size(), 1u);
  // The seven pads are the three inputs clk, a and b plus the four outputs.
  EXPECT_EQ(packed.pads.size(), 7u);
  const std::vector<CDB_ATOM_NODE*>& slots = packed.labs[0].slots;
  int lut_slot = -1;
  std::set<std::string> placed;
  for (int s = 0; s < LBLK_SLOTS_PER_LAB; ++s) {
    if (!slots[s]) continue;
    placed.insert(slots[s]->get_name());
    if (slots[s]->get_name() == "n") lut_slot = s;
  }
  // The built netlist names registers after their outputs with a "~reg" suffix.
  EXPECT_EQ(placed, (std::set<std::string>{"n", "q1~reg", "q2~reg", "q3~reg", "r~reg"}));
  ASSERT_GE(lut_slot, 0);
  // q1 and q2 share n's half, while q3 and r go to other register slots.
  EXPECT_EQ(slots[lut_slot + 1]->get_name(), "q1~reg");
  EXPECT_EQ(slots[lut_slot + 2]->get_name(), "q2~reg");
  expect_legal(packed, 48);
}

TEST(PackLabs, McncDesignPacksIntoLegalLabs) {
  const std::string path = std::string(VESK_BENCHMARKS_DIR) + "/mcnc6/tseng.blif";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "benchmark netlists not found at " << path;
  const BLIF_MODEL model = blif_flatten(blif_read_file(path, 6));
  const BLIF_NETLIST built = blif_build_netlist(model);
  for (int family : {48, 50}) {
    const PACK_RESULT packed = pack_into_labs(*built.netlist, family);
    std::set<const CDB_ATOM_NODE*> seen;
    for (const PACK_LAB& lab : packed.labs)
      for (const CDB_ATOM_NODE* atom : lab.slots)
        if (atom && !seen.insert(atom).second) ADD_FAILURE() << atom->get_name() << " packed twice";
    // Every LUT and latch of the model is packed exactly once for each family.
    EXPECT_EQ(seen.size(), model.names.size() + model.latches.size());
    // Connectivity-driven filling keeps LABs reasonably full: at least 60 %
    // of the LUT sites in use.
    EXPECT_LE(packed.labs.size(), model.names.size() / (0.6 * 20)) << family;
    expect_legal(packed, family);
  }
}

TEST(PackLabs, AtomsLabsCannotHoldAreRefusedAndBlocksSetAside) {
  BLIF_NETLIST built = build(".model t\n.inputs a\n.outputs y\n.names a y\n1 1\n");
  CDB_ATOM_NODE* mem = built.netlist->create_node(CDB_ATOM_RAM, "mem");
  CDB_ATOM_NODE* dsp = built.netlist->create_node(CDB_ATOM_MAC, "dsp");
  // RAM and MAC nodes are set aside as blocks, in creation order, instead of going into LABs.
  EXPECT_EQ(pack_into_labs(*built.netlist, 48).blocks, (std::vector<CDB_ATOM_NODE*>{mem, dsp}));
  built.netlist->create_node(CDB_ATOM_CLKBUF, "buffer");
  // A clock buffer fits neither a LAB nor the blocks, so packing throws.
  EXPECT_THROW(pack_into_labs(*built.netlist, 48), std::runtime_error);
}

}  // namespace
