// Random edit sequences on a generated routed design: after every implement
// and every restore, incremental timing equals a full update, and a restore
// to the start gives the first state back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "blif/blif_design.h"
#include "vcm_fixture.h"
#include "vesk_generated_blif.h"

namespace {

namespace fs = std::filesystem;

// A fixed seed of 7 makes every run take the same edit sequence.
TEST_F(VcmTest, RandomEditSequencesKeepIncrementalTimingEqualToAFullUpdate) {
  const fs::path path = fs::temp_directory_path() / ("vcm_random_" + std::to_string(getpid()) + ".blif");
  std::ofstream(path) << vesk_generated_blif(1000);
  std::string error;
  std::unique_ptr<HOST_DESIGN> loaded = blif_load_design(path.string(), {}, error);
  // The file is removed before the assert, so a failed load still leaves no temp file behind.
  fs::remove(path);
  ASSERT_TRUE(loaded) << error;
  HOST_DESIGN::set_current(std::move(loaded));
  HOST_DESIGN& design = *HOST_DESIGN::current();
  ASSERT_TRUE(route_design(design).routed);
  const STATE first = state(design);
  std::vector<CDB_ATOM_NODE*> luts, regs;
  for (CDB_ATOM_NODE* atom : design.netlist()->nodes(CDB_TRAVERSE::FLATTEN))
    (atom->is_lcell_comb() ? luts : regs).push_back(atom);
  std::erase_if(regs, [](const CDB_ATOM_NODE* atom) { return !atom->is_ff(); });

  VCM vcm(3, true, design.fitcc_env());
  std::mt19937 rng(7);
  auto pick = [&](const std::vector<CDB_ATOM_NODE*>& atoms) {
    CDB_ATOM_NODE* atom = atoms[rng() % atoms.size()];
    return atom->is_alive() ? atom : nullptr;
  };
  for (int step = 0; step < 40; ++step) {
    SCOPED_TRACE(step);
    CDB_ATOM_NODE* lut = pick(luts);
    CDB_ATOM_NODE* reg = pick(regs);
    if (!lut || !reg) continue;
    switch (rng() % 4) {
      case 0:  // a LUT input routed anew
        for (CDB_ATOM_ITERM* iterm : lut->iterms())
          if (sink_index(iterm) >= 0) vcm.reroute(iterm, false);
        break;
      // The new mask keeps the LUT's input count and takes its bits from the generator.
      case 1: vcm.set_lutmask(lut, CDB_LUTMASK(lut->get_lutmask().get_num_inputs(), rng())); break;
      case 2: {  // a register copy near it takes one of its loads
        CDB_ATOM_NODE* copy = vcm.duplicate_atom(reg, nullptr, 0);
        const int gid = vcm.find_location_at_xy(
            copy, {int(reg->m_eplace_x), int(reg->m_eplace_y)}, nullptr);
        // A negative gid means no site was found, and the copy is then left where duplicate_atom
        // put it.
        if (gid >= 0) vcm.set_location(copy, unsigned(gid));
        for (CDB_ATOM_ITERM* load : reg->get_single_oterm()->fanout(CDB_TRAVERSE::FLATTEN)) {
          vcm.connect(VCM_CONNECTION(copy->get_single_oterm(), load));
          // Only the first load moves to the copy.
          break;
        }
        break;
      }
      default: vcm.delete_atom(lut); break;
    }
    const VCM_RESULT result = vcm.implement(nullptr);
    // A refused batch is rolled back to the latest checkpoint, so its edits do not carry into the
    // next implement.
    if (result.status != VCM_STATUS_SUCCESS) vcm.restore_checkpoint(vcm.get_checkpoint_id());
    EXPECT_TRUE(sta_incr_check_slack());
    if (step % 10 == 9) {
      // At steps 9, 19, 29 and 39 the test jumps back to a random checkpoint from 0 up to the
      // current id inclusive.
      vcm.restore_checkpoint(rng() % (vcm.get_checkpoint_id() + 1));
      EXPECT_TRUE(sta_incr_check_slack());
    }
  }
  vcm.restore_checkpoint(0);
  expect_state(design, first);
  EXPECT_TRUE(sta_incr_check_slack());
}

}  // namespace
