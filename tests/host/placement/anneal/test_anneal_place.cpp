/*
 * Tests the annealing placer on a pipeline example packed into LABs. Every LAB and pad gets its
 * own site and every atom is written to a block of its element. Equal options repeat exactly while
 * another seed changes the result, and annealing shortens wiring compared with almost no moves. A
 * device that is too small is refused, and a weighted timing connection pulls its two LABs
 * together during refinement. The fixture rebuilds the netlist and the device for each test.
 */
#include <gtest/gtest.h>

#include <set>

#include "anneal/anneal_place.h"
#include "blif/blif_flatten.h"
#include "blif/blif_netlist.h"
#include "blif/blif_reader.h"
#include "cdb/cdb_atom_netlist.h"
#include "dev/dev_device.h"
#include "dev/dygr_place_info.h"

namespace {

class AnnealPlace : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = std::string(VESK_SOURCE_DIR) + "/examples/pipeline.blif";
    m_built = blif_build_netlist(blif_flatten(blif_read_file(path, 6)));
    m_packed = pack_into_labs(*m_built.netlist, 48);
    m_device = dev_create_device(dev_grid_description(DEV_FAMILY_VARNEL, 9, 6));
  }

  BLIF_NETLIST m_built;
  PACK_RESULT m_packed;
  DEV_DEVICE* m_device = nullptr;
};

TEST_F(AnnealPlace, LegalSitesAndAtomsAtTheirGids) {
  const ANNEAL_RESULT placement = anneal_place(m_packed, *m_device, {});
  // The number of distinct sites equals the LAB count, so no two LABs share a site.
  std::set<std::pair<int, int>> sites(placement.lab_sites.begin(), placement.lab_sites.end());
  EXPECT_EQ(sites.size(), m_packed.labs.size());
  std::set<unsigned> pads(placement.pad_gids.begin(), placement.pad_gids.end());
  EXPECT_EQ(pads.size(), m_packed.pads.size());
  anneal_write_locations(m_packed, placement, *m_device);
  const DYGR_PLACE_INFO* info = m_device->get_die_info()->get_place_info();
  for (const CDB_ATOM_NODE* atom : m_built.netlist->nodes()) {
    // Each atom's location index must name a place block, and that block's element kind must match
    // the atom's.
    const DYGR_PLACE_BLOCK* block = info->get_place_block(atom->get_location_index());
    ASSERT_NE(block, nullptr) << atom->get_name();
    EXPECT_EQ(block->get_element_enum(), atom->get_location_element());
    // Only IO pads sit on pad blocks.
    EXPECT_EQ(atom->is_io_pad(), block->get_element_enum() == DEV_ELEMENT_IO_PAD);
    int x, y;
    // The atom's own x and y must equal the block's.
    ASSERT_TRUE(atom->get_eplace_location(x, y));
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(block->get_x(), block->get_y()));
    if (atom->is_ff() && block->get_z() % 3 == 1) {
      // The first register of a half-ALE takes its data from the half's LUT.
      const CDB_ATOM_ITERM* d = atom->get_input_term_by_type(DB_DATA_IN);
      // The dedicated path is expected exactly when the source sits one index below the register.
      // For example, a register at index 11 would take it from a LUT at index 10.
      EXPECT_EQ(d->uses_dedicated_path(), d->get_source()->get_my_node()->get_location_index() ==
                                              atom->get_location_index() - 1);
    }
  }
}

TEST_F(AnnealPlace, SameSeedSamePlacementAndAnnealingShortensWires) {
  const ANNEAL_RESULT first = anneal_place(m_packed, *m_device, {});
  // Two runs with default options must agree exactly.
  const ANNEAL_RESULT again = anneal_place(m_packed, *m_device, {});
  EXPECT_EQ(first.lab_sites, again.lab_sites);
  EXPECT_EQ(first.pad_gids, again.pad_gids);
  ANNEAL_OPTIONS other_seed;
  other_seed.seed = 7;
  EXPECT_NE(anneal_place(m_packed, *m_device, other_seed).lab_sites, first.lab_sites);
  ANNEAL_OPTIONS hardly;
  hardly.moves_per_block = 0;  // one move per temperature: close to the random start
  // Integer arithmetic: if the near-random wirelength is 300, the annealed one must be below 200.
  EXPECT_LT(first.wirelength, anneal_place(m_packed, *m_device, hardly).wirelength * 2 / 3);
}

TEST_F(AnnealPlace, TooSmallADeviceIsRefused) {
  DEV_DEVICE* tiny = dev_create_device(dev_grid_description(DEV_FAMILY_VARNEL, 7, 1));
  // A device too small for the packed design makes anneal_place throw runtime_error.
  EXPECT_THROW(anneal_place(m_packed, *tiny, {}), std::runtime_error);
}

}  // namespace

namespace {

// A heavy connection pulls its two LABs together when the placement is
// refined; without it they stay where they were.
TEST_F(AnnealPlace, RefinementShortensWeightedConnections) {
  const ANNEAL_RESULT start = anneal_place(m_packed, *m_device, {});
  // Manhattan distance between the grid sites of two LABs.
  auto distance = [](const ANNEAL_RESULT& r, size_t a, size_t b) {
    return std::abs(r.lab_sites[a].first - r.lab_sites[b].first) +
           std::abs(r.lab_sites[a].second - r.lab_sites[b].second);
  };
  // far is the LAB farthest from LAB 0, and on a tie the first one found is kept.
  size_t far = 1;
  for (size_t l = 1; l < m_packed.labs.size(); ++l)
    if (distance(start, 0, l) > distance(start, 0, far)) far = l;
  // Starting at least 3 apart makes the pull to within 1 a visible change.
  ASSERT_GE(distance(start, 0, far), 3);
  // First non-null slot atom of a LAB, or null if every slot is empty.
  auto first_atom = [&](size_t lab) {
    for (const CDB_ATOM_NODE* atom : m_packed.labs[lab].slots)
      if (atom) return atom;
    return static_cast<const CDB_ATOM_NODE*>(nullptr);
  };
  ANNEAL_OPTIONS refine;
  refine.start = &start;
  // A single timing entry of weight 1.0 joins the two LABs' first atoms. With tradeoff 10.0 it
  // must bring them within distance 1.
  refine.timing = {{first_atom(0), first_atom(far), 1.0}};
  refine.timing_tradeoff = 10.0;
  EXPECT_LE(distance(anneal_place(m_packed, *m_device, refine), 0, far), 1);
}

}  // namespace
