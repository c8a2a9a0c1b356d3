// DSP blocks are annealed with the LABs and pads: each on a DSP site of its
// own, moved when that shortens its nets, and kept through a design file.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "../../flow/design/design_file_checks.h"
#include "anneal/anneal_place.h"
#include "blif/blif_design.h"
#include "blif/blif_flatten.h"
#include "blif/blif_netlist.h"
#include "blif/blif_reader.h"
#include "cdb/cdb_atom_netlist.h"
#include "dev/dev_device.h"
#include "dev/dygr_place_info.h"
#include "host_test/host_test.h"

namespace {

// Path to the example design, built from the VESK_SOURCE_DIR macro.
const std::string k_design = std::string(VESK_SOURCE_DIR) + "/examples/dsp_mac.blif";

class AnnealDsp : public ::testing::Test {
 protected:
  void SetUp() override {
    m_built = blif_build_netlist(blif_flatten(blif_read_file(k_design, 6)));
    m_packed = pack_into_labs(*m_built.netlist, 48);
    // Each bool adds as 0 or 1, so this counts the MAC blocks. At least two are needed for
    // swapping their sites to matter.
    for (const CDB_ATOM_NODE* block : m_packed.blocks) m_dsps += block->is_mac();
    ASSERT_GE(m_dsps, 2u);
    m_device = dev_create_device(dev_grid_description(DEV_FAMILY_VARNEL, 7, 8));
  }
  // Returns the element kind of the place block at a global id.
  unsigned element_of(unsigned gid) const {
    return m_device->get_die_info()->get_place_info()->get_place_block(gid)->get_element_enum();
  }

  BLIF_NETLIST m_built;
  PACK_RESULT m_packed;
  size_t m_dsps = 0;
  DEV_DEVICE* m_device = nullptr;
};

TEST_F(AnnealDsp, EveryDspSitsOnADspSiteOfItsOwn) {
  const ANNEAL_RESULT placement = anneal_place(m_packed, *m_device, {});
  ASSERT_EQ(placement.dsp_gids.size(), m_dsps);
  // Putting the ids in a set and comparing its size shows that no two DSP blocks share a site.
  EXPECT_EQ(std::set<unsigned>(placement.dsp_gids.begin(), placement.dsp_gids.end()).size(), m_dsps);
  for (unsigned gid : placement.dsp_gids) EXPECT_EQ(element_of(gid), unsigned(DEV_ELEMENT_DSP));
  anneal_write_locations(m_packed, placement, *m_device);
  // k walks dsp_gids in the order the MAC blocks appear in m_packed.blocks, which is the order
  // this check relies on.
  size_t k = 0;
  for (const CDB_ATOM_NODE* block : m_packed.blocks)
    if (block->is_mac()) {
      EXPECT_EQ(block->get_location_index(), placement.dsp_gids[k++]) << block->get_name();
      EXPECT_EQ(block->get_location_element(), DEV_ELEMENT_DSP) << block->get_name();
    }
}

// From a start whose DSP blocks sit on each other's sites, the refinement
// moves them back where their nets are shorter.
TEST_F(AnnealDsp, RefinementMovesMisplacedDsps) {
  const ANNEAL_RESULT placed = anneal_place(m_packed, *m_device, {});
  ANNEAL_RESULT start = placed;
  // Reversing the ids moves the blocks onto each other's sites; with two blocks, each takes the
  // other's site.
  std::reverse(start.dsp_gids.begin(), start.dsp_gids.end());
  ANNEAL_OPTIONS none;
  none.start = &start;
  // Zero moves per block leaves the start almost untouched, which gives the baseline wirelength.
  none.moves_per_block = 0;
  const long misplaced = anneal_place(m_packed, *m_device, none).wirelength;
  ANNEAL_OPTIONS refine;
  refine.start = &start;
  const ANNEAL_RESULT refined = anneal_place(m_packed, *m_device, refine);
  EXPECT_NE(refined.dsp_gids, start.dsp_gids);
  // A full refinement must move at least one block and beat that baseline.
  EXPECT_LT(refined.wirelength, misplaced);
}

TEST_F(AnnealDsp, TooFewDspSitesAreRefused) {
  PACK_RESULT packed = m_packed;
  // Eight more copies of every MAC block are appended, so two DSP blocks become eighteen.
  for (size_t copies = 0; copies < 8; ++copies)
    for (CDB_ATOM_NODE* block : m_packed.blocks)
      if (block->is_mac()) packed.blocks.push_back(block);
  try {
    anneal_place(packed, *m_device, {});
    // Reached only if no exception was thrown.
    FAIL() << "placed more DSP blocks than the device has sites";
  } catch (const std::runtime_error& e) {
    // The error text must mention DSP sites.
    EXPECT_NE(std::string(e.what()).find("DSP sites"), std::string::npos) << e.what();
  }
}

// A loaded design's DSP sites survive its design file.
TEST(AnnealDspDesign, PlacedDspsRoundTrip) {
  host_test::reset_process();
  std::string error;
  std::unique_ptr<HOST_DESIGN> design = blif_load_design(k_design, BLIF_LOAD_OPTIONS{}, error);
  ASSERT_TRUE(design) << error;
  std::unique_ptr<HOST_DESIGN> copy = expect_round_trip(*design);
  ASSERT_TRUE(copy);
  // Every MAC atom in the reloaded copy must keep the DSP element.
  for (const CDB_ATOM_NODE* atom : copy->netlist()->nodes())
    if (atom->is_mac()) { EXPECT_EQ(atom->get_location_element(), DEV_ELEMENT_DSP) << atom->get_name(); }
  host_test::reset_process();
}

}  // namespace
