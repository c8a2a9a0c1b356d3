/*
 * Loads BLIF examples end to end through blif_load_design and checks the results. These cover the
 * progress messages, the clocks, netlist validity, and agreement between the placement database
 * and the LAB manager. They also cover a JSON round trip, the error text for bad input, the size
 * of the chosen device grid, and placement that does not depend on designs loaded before. Tests
 * that read the placement database or the LAB manager first hand the design to
 * HOST_DESIGN::set_current.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "blif/blif_design.h"
#include "cdb/cdb_atom_netlist.h"
#include "design/design_file.h"
#include "design/host_design.h"
#include "dev/dev_device.h"
#include "fmain/fmain_vpr_facade.h"
#include "host_test/atom_netlist_digest.h"
#include "host_test/host_test.h"
#include "place/lab_manager.h"
#include "place/place_db.h"
#include "sta/sta.h"
#include "vesk_test_support.h"

namespace {

class BlifDesign : public HOST_PROCESS_TEST {};

TEST_F(BlifDesign, LoadsPacksAndPlacesAnExample) {
  std::vector<std::string> steps;
  BLIF_LOAD_OPTIONS options;
  options.clock_period_ps = 3000;
  options.progress = [&](const std::string& text) { steps.push_back(text); };
  std::string error;
  std::unique_ptr<HOST_DESIGN> design =
      blif_load_design(std::string(VESK_SOURCE_DIR) + "/examples/fanout.blif", options, error);
  ASSERT_TRUE(design) << error;
  // The load reports five steps. Step 3 names the timing refinement and step 4 gives its result.
  ASSERT_EQ(steps.size(), 5u);
  EXPECT_EQ(steps[3], "Refining the placement for timing");
  int before = 0, after = 0;
  char kept[16] = "";
  // %15[^)] reads up to 15 characters before the closing parenthesis, which fits the 16-byte
  // buffer with its terminator.
  ASSERT_EQ(std::sscanf(steps[4].c_str(), "Critical path %d ps before, %d ps after (%15[^)])",
                        &before, &after, kept),
            3)
      << steps[4];
  // The refined placement is reported as kept exactly when it shortened the critical path. For
  // example, 1200 ps before and 1100 after must say "kept".
  EXPECT_EQ(std::string(kept) == "kept", after < before) << steps[4];
  // The load leaves no current sta netlist behind.
  EXPECT_EQ(sta_get_current_netlist(), nullptr);
  EXPECT_EQ(design->name(), "fanout");
  ASSERT_EQ(design->clocks().size(), 1u);
  EXPECT_EQ(design->clocks()[0].name, "clk");
  EXPECT_EQ(design->clocks()[0].period_ps, 3000);
  EXPECT_EQ(design->clocks()[0].source->get_my_node()->get_name(), "clk");
  std::string why;
  EXPECT_TRUE(design->netlist()->verify(&why)) << why;

  HOST_DESIGN* current = design.get();
  // current keeps a raw pointer because design is moved into the current slot. The placement
  // database and the LAB manager are queried only after this move.
  HOST_DESIGN::set_current(std::move(design));
  FMAIN_LAB_MANAGER* labs = current->facade().get_lab_mgr();
  for (CDB_ATOM_NODE* atom : current->netlist()->nodes()) {
    EXPECT_EQ(PLACE_DB::get()->get_atom(atom->get_location_index()), atom) << atom->get_name();
    if (atom->is_io_pad()) continue;
    int ale = -1, frag = -1;
    const int lab = labs->lab_of_atom(atom, &ale, &frag);
    ASSERT_GE(lab, 0) << atom->get_name();
    // A LAB's slots are laid out by ALE with six fragments each, so ALE 2, fragment 3 sits at
    // index 15.
    EXPECT_EQ(labs->lab_slots(lab)[ale * 6 + frag], atom);
  }
}

// Atom names are unique and every terminal is expressible, so a loaded BLIF
// design can be saved as a design file and read back unchanged.
TEST_F(BlifDesign, SavesAsADesignFileAndReadsBackTheSame) {
  std::string error;
  std::unique_ptr<HOST_DESIGN> design =
      blif_load_design(std::string(VESK_SOURCE_DIR) + "/examples/carry.blif", {}, error);
  ASSERT_TRUE(design) << error;
  const std::string path =
      (std::filesystem::temp_directory_path() / "blif_design_saved.json").string();
  ASSERT_TRUE(design_write_json(*design, path, error)) << error;
  std::unique_ptr<HOST_DESIGN> reread = design_read_json(path, error);
  ASSERT_TRUE(reread) << error;
  EXPECT_EQ(host_test::atom_netlist_digest(*reread->netlist()),
            host_test::atom_netlist_digest(*design->netlist()));
  std::filesystem::remove(path);
}

TEST_F(BlifDesign, BadInputGivesTheFileAndLineAndNoDesign) {
  const std::string path =
      (std::filesystem::temp_directory_path() / "blif_design_bad.blif").string();
  std::ofstream(path) << ".model t\n.inputs a\n.outputs y\n.names a y\n1 1\n.names a y\n0 1\n";
  std::string error;
  EXPECT_EQ(blif_load_design(path, {}, error), nullptr);
  EXPECT_EQ(error, path + ":6: net 'y' is driven twice (also on line 4)");
  std::filesystem::remove(path);
}

// The LAB sites, LUT-RAM capable ones among them, hold the packed LABs twice
// over and a fifth more: room for what the passes add. No capable column
// comes on top of that.
TEST_F(BlifDesign, LabSitesHoldThePackedLabsTwiceOverWithRoomToSpare) {
  for (const char* name : {"shiftreg", "fanout", "pipeline"}) {
    std::vector<std::string> steps;
    BLIF_LOAD_OPTIONS options;
    options.progress = [&](const std::string& text) { steps.push_back(text); };
    std::string error;
    std::unique_ptr<HOST_DESIGN> design =
        blif_load_design(std::string(VESK_SOURCE_DIR) + "/examples/" + name + ".blif", options, error);
    ASSERT_TRUE(design) << error;
    int packed = 0;
    // Step 2 carries the packed LAB count, for example "Placing 10 LABs".
    ASSERT_EQ(std::sscanf(steps[2].c_str(), "Placing %d LABs", &packed), 1) << steps[2];
    const DEV_DEVICE_DESCRIPTION& d = design->device()->get_description();
    const auto columns = [&](DEV_COLUMN_KIND kind) { return std::count(d.columns.begin(), d.columns.end(), kind); };
    // Each LAB or MLAB column gives one site per row, and there are ny rows.
    const long sites = (columns(DEV_COLUMN_KIND::LAB) + columns(DEV_COLUMN_KIND::MLAB)) * d.ny;
    // Twice over and a fifth more is a factor of 2.4, plus one. So 10 packed LABs want at least 25
    // sites.
    const long wanted = static_cast<long>(packed * 2.4) + 1;
    EXPECT_GE(sites, wanted) << name;
    EXPECT_GT(columns(DEV_COLUMN_KIND::MLAB), 0) << name;
    // The narrowest such grid of its height: one LAB column fewer would not do.
    if (d.nx() > 7) { EXPECT_LT(sites - d.ny, wanted) << name; }
  }
}

// Random state of one load (the placer's, the timing refinement's) ends
// with it: a design placed after another gets the placement it gets alone.
TEST_F(BlifDesign, APlacementDependsOnTheDesignAlone) {
  // Maps each atom name to its location index. The design is then made current, so each following
  // load runs with the previous one still current.
  const auto placement = [](const std::string& name) {
    std::string error;
    std::unique_ptr<HOST_DESIGN> design =
        blif_load_design(std::string(VESK_SOURCE_DIR) + "/examples/" + name + ".blif", {}, error);
    EXPECT_TRUE(design) << error;
    std::map<std::string, unsigned> gids;
    if (!design) return gids;
    for (const CDB_ATOM_NODE* atom : design->netlist()->nodes()) gids[atom->get_name()] = atom->get_location_index();
    HOST_DESIGN::set_current(std::move(design));
    return gids;
  };
  const std::map<std::string, unsigned> alone = placement("pipeline");
  // After the baseline the process is reset and two other designs are loaded. Any random state
  // they left behind would then change the third pipeline placement.
  host_test::reset_process();
  placement("carry");
  placement("fanout");
  EXPECT_EQ(placement("pipeline"), alone);
}

}  // namespace
