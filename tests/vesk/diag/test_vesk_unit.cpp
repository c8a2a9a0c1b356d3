// The global unit tester behind vesk_unit_run_cmd: what it sets up and tears
// down, the strategy it chooses, the edits it keeps between lines, and the
// connection delays it loads into the annotator's cache.
#include <gtest/gtest.h>

#include <fstream>

#include "cdb/cdb_atom_netlist.h"
#include "diag/vesk_unit.h"
#include "fmain/fmain_vpr_facade.h"
#include "h/vesk_amu.h"
#include "place/lab_manager.h"
#include "timing/vesk_anno.h"
#include "vesk_diag_fixture.h"

namespace {

using LINES = std::vector<std::string>;

// The tester borrows the call's contexts and leaves them to their owner (the
// fixture's pads have no place, which the placement check reports).
TEST(VeskUnit, GlobalTesterDestroysOnlyWhatItMade) {
  VESK_DIAG_FIXTURE f;
  EXPECT_EQ(printed([] { vesk_unit_run_cmd("vpr_postlude"); }), LINES{});
  EXPECT_FALSE(VESK_UNIT::s_is_enabled);
  EXPECT_EQ(printed([] { vesk_unit_run_cmd("check_ble_placement"); }),
            (LINES{"CMD: check_ble_placement", "Invalid BLE placement: at least one atom has not been placed"}));
  EXPECT_TRUE(VESK_UNIT::s_is_enabled);
  ASSERT_NE(VESK_AMU::Get(), nullptr);
  vesk_unit_run_cmd("vpr_postlude");
  EXPECT_FALSE(VESK_UNIT::s_is_enabled);
  EXPECT_NE(VESK_DESIGN::Get(), nullptr);  // the fixture's
  EXPECT_EQ(VESK_AMU::Get(), nullptr);     // the tester's
}

// Without a design the tester makes one for vesk_stgy, compared exactly.
TEST(VeskUnit, StrategyOfTheGlobalTester) {
  VESK_DIAG_FIXTURE f;
  vesk_delete_design();
  const std::vector<std::pair<const char*, int>> cases = {
      {"vesk_pre_apl", 16}, {"vesk_apl_ble", 1}, {"vesk_pre_apl ", 8}, {"", 8}, {"VESK_APL_BLE", 8}};
  for (const auto& [text, strategy] : cases) {
    cfg_set_value("vesk_stgy", text);
    vesk_unit_run_cmd("post_report");
    ASSERT_NE(VESK_DESIGN::Get(), nullptr);
    EXPECT_EQ(VESK_DESIGN::Get()->m_strategy, strategy) << text;
    vesk_unit_run_cmd("vpr_postlude");
    EXPECT_EQ(VESK_DESIGN::Get(), nullptr);
  }
  cfg_set_value("vesk_stgy", "");
}

// undup moves the copy's loads back to the original and deletes the copy.
TEST(VeskUnit, UndupMergesACopy) {
  VESK_DIAG_FIXTURE f;
  vesk_unit_run_cmd("check_ble_placement");
  const int combs = vesk_count_combs_and_ffs().combs;
  CDB_ATOM_ITERM* load = f.r->get_input_term_by_type(DB_DATA_IN);
  CDB_ATOM_OTERM* out = load->get_source();
  CDB_ATOM_OTERM* copy = VESK_AMU::Get()->dup_oterm(out, {load});
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(load->get_source(), copy);
  EXPECT_EQ(vesk_count_combs_and_ffs().combs, combs + 1);
  const std::string name = copy->get_my_node()->get_instance_name()->get_short_hpath(0);
  const LINES said = printed([&] { vesk_unit_run_cmd(("tim_undup " + name + " l").c_str()); });
  EXPECT_EQ(said, LINES{"CMD: tim_undup " + name + " l"});
  EXPECT_EQ(load->get_source(), out);
  EXPECT_EQ(vesk_count_combs_and_ffs().combs, combs);
  vesk_unit_run_cmd("vpr_postlude");
}

// Connections are named by timing nodes.
TEST(VeskUnit, ConnectAndDisconnectByNodeNames) {
  VESK_DIAG_FIXTURE f;
  CDB_ATOM_ITERM* load = f.r->get_input_term_by_type(DB_DATA_IN);
  CDB_ATOM_OTERM* out = load->get_source();
  const std::string sink = f.api->get_iterm_node(load)->get_string_name(0);
  std::string source;
  for (int id = 0; id < f.tdb->get_node_count(); ++id)
    if (TDB_NODE* node = f.tdb->get_node(id); node && node->get_oterm() == out) source = node->get_string_name(0);
  ASSERT_FALSE(source.empty());
  vesk_unit_run_cmd(("tim_disconnect " + sink).c_str());
  EXPECT_EQ(load->get_source(), nullptr);
  EXPECT_EQ(printed([&] { vesk_unit_run_cmd(("tim_connect " + source + " nosuch").c_str()); }),
            (LINES{"CMD: tim_connect " + source + " nosuch", "Dst iterm not found in connect"}));
  EXPECT_EQ(printed([&] { vesk_unit_run_cmd(("tim_connect " + sink + " " + sink).c_str()); }),
            (LINES{"CMD: tim_connect " + sink + " " + sink, "Src oterm not found in connect"}));
  vesk_unit_run_cmd(("tim_connect " + source + " " + sink).c_str());
  EXPECT_EQ(load->get_source(), out);
  vesk_unit_run_cmd("vpr_postlude");
}

// LAB locations are truncated toward zero to match the x and y given.
TEST(VeskUnit, AddAtomToLabAtLocation) {
  VESK_DIAG_FIXTURE f;
  FMAIN_LAB_MANAGER* labs = f.design->facade().get_lab_mgr();
  const int lab = labs->add_lab(5, 5);
  labs->set_lab_location(lab, 3.9f, 4.2f, 0);
  EXPECT_EQ(printed([] { vesk_unit_run_cmd("add_atom_to_lab_loc l 3 4"); }), LINES{"CMD: add_atom_to_lab_loc l 3 4"});
  EXPECT_EQ(labs->lab_of_atom(f.l), lab);
  EXPECT_EQ(printed([] { vesk_unit_run_cmd("add_atom_to_lab_loc r 4 4"); }),
            (LINES{"CMD: add_atom_to_lab_loc r 4 4", "Lab not found at x,y in add_atom_to_lab_loc"}));
  vesk_unit_run_cmd("vpr_postlude");
}

// load_fdi fills the cache: the first delay of a key stays, (0, 0, 0, 0) is
// the default connection delay, and an estimate between cached coordinates
// takes the cached delay.
TEST(VeskUnit, LoadFdiFillsTheDelayCache) {
  VESK_DIAG_FIXTURE f;
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  std::ofstream("fdi.txt") << "0 0 0 0 77\n0 0 0 0 99\n1 0 1 0 55\n";
  EXPECT_EQ(printed([] { vesk_unit_run_cmd("load_fdi fdi.txt"); }), LINES{"CMD: load_fdi fdi.txt"});
  VESK_ANNO* anno = f.api->m_anno.get();
  ASSERT_NE(anno, nullptr);
  ASSERT_NE(anno->cached_delay({0, 0, 0, 0}), nullptr);
  EXPECT_EQ(*anno->cached_delay({0, 0, 0, 0}), 77);
  EXPECT_EQ(f.api->get_connection_delay_ps(), 77);
  EXPECT_EQ(anno->cached_delay({1, 0, 0, 1}), nullptr);
  if (anno->has_estimator()) {
    VESK_DELAY_HINT hint;
    hint.x1 = hint.x2 = 1;
    hint.y1 = hint.y2 = 0;
    hint.iterm = f.r->get_input_term_by_type(DB_DATA_IN);
    VESK_EDGE_DELAY d;
    EXPECT_EQ(anno->estimate_connection_delay(hint, d), 55);
    EXPECT_EQ(d.max_rise, 55);
    EXPECT_EQ(d.min_fall, 55);
  }
  vesk_unit_run_cmd("vpr_postlude");
}

}  // namespace
