// The two modes of the modification context after routing: which one a
// strategy gets, what construction sets up, the LAB sub-location table.
#include <set>

#include "cfg/cfg.h"
#include "fitcc/fitcc_env.h"
#include "lchip/lchip_vimo_manager.h"
#include "modify/vesk_ctree.h"
#include "pti/pti_dem.h"
#include "tdb/tdb_netlist.h"
#include "vesk_vcm_fixture.h"

namespace {

struct MODE_CASE {
  const char* name;
  DEV_FAMILY_ENUM family;
  int strategy;
  bool use_vcm;
  bool use_dem;
  bool want_vcm;
  bool want_skew_copy;
  bool want_refresh;
  bool routed = true;
};

// The refresh is seen through an atom made after the timing netlist: only
// the preparation of a full update gives it a timing cell.
class AmuVcmMode : public ::testing::TestWithParam<MODE_CASE> {};

TEST_P(AmuVcmMode, ConstructionFollowsStrategyFamilyAndKeys) {
  const MODE_CASE& m = GetParam();
  CDB_ATOM_OTERM* probe = nullptr;
  VESK_VCM_FIXTURE_OPTIONS options{m.family, m.strategy, m.use_vcm, m.use_dem, m.routed, {}};
  options.before_context = [&probe] {
    CDB_ATOM_NODE* atom = HOST_DESIGN::current()->netlist()->create_node(CDB_ATOM_LCELL_COMB, "probe");
    probe = atom->create_output_term(DB_COMB_OUT);
  };
  VESK_VCM_FIXTURE f(options);
  EXPECT_EQ(f.amu->m_vcm != nullptr, m.want_vcm);
  EXPECT_EQ(f.amu->m_amm_util == nullptr, m.want_vcm);
  EXPECT_EQ(f.amu->m_clock_skew_legality != nullptr, m.want_skew_copy);
  EXPECT_EQ(f.amu->m_dem != nullptr, m.use_dem);
  EXPECT_EQ(f.amu->m_routing, f.design->routing());
  EXPECT_EQ(f.amu->m_routing != nullptr, m.routed);
  EXPECT_FALSE(f.amu->m_vcm_disconnect_mode);
  EXPECT_EQ(f.amu->m_lab_sublocations.empty(), !m.want_vcm);
  EXPECT_EQ(f.api->m_tdb_netlist->get_tdb_node_from_oterm(probe) != nullptr, m.want_refresh);
  if (m.want_vcm) {
    // Queued edits reach the design only at implement.
    EXPECT_EQ(f.amu->m_vcm->get_checkpoint_id(), 0u);
    EXPECT_TRUE(f.amu->m_vcm->call_log().empty()) << "the router configuration takes no settings";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AmuVcmMode,
    ::testing::Values(
        MODE_CASE{"post_route_family28", DEV_FAMILY_MORROWDALE, 32, true, false, true, true, true},
        MODE_CASE{"post_route_family50_skips_refresh", DEV_FAMILY_SOLBRIGHT, 32, true, false, true, false, false},
        MODE_CASE{"wirelut_refreshes_with_estimator", DEV_FAMILY_SOLBRIGHT, 64, true, true, true, false, true},
        MODE_CASE{"racad_is_direct", DEV_FAMILY_SOLBRIGHT, 1024, true, true, false, false, false},
        MODE_CASE{"change_manager_off_is_direct", DEV_FAMILY_VARNEL, 32, false, false, false, false, true},
        MODE_CASE{"unrouted_is_direct", DEV_FAMILY_MORROWDALE, 32, true, false, false, false, true, false}),
    [](const ::testing::TestParamInfo<MODE_CASE>& info) { return info.param.name; });

// With the change manager off, a post-route edit is made at once and recorded
// like one before routing.
TEST(AmuVcmModeOff, EditsAreRecordedInTheChangeTree) {
  VESK_VCM_FIXTURE f({DEV_FAMILY_MORROWDALE, 32, false, false, true, {}});
  ASSERT_EQ(f.amu->m_vcm, nullptr);
  VESK_CTREE* tree = f.amu->ctree();
  VESK_CTREE_MARKER* marker = tree->get_marker();
  const std::string before = host_test::atom_netlist_digest(*f.netlist);
  f.amu->set_lutmask(f.a, 0x9);
  EXPECT_EQ(tree->num_nodes(), 2);
  tree->goto_marker(marker);
  EXPECT_EQ(host_test::atom_netlist_digest(*f.netlist), before);
  tree->free_marker(marker);
}

// Where no slot manager exists, the in-routing flag still places the
// register and marks both locations.
TEST(AmuVcmModeOff, AnInRoutingMoveWithoutASlotManagerStillPlaces) {
  VESK_VCM_FIXTURE f({DEV_FAMILY_MORROWDALE, 32, false, false, true, {}});
  f.api->m_vimo_manager.reset();
  const unsigned old = f.r2->get_location_index();
  const unsigned site = f.free_site(4, 3);
  f.amu->set_gid(f.r2, site, true);
  EXPECT_EQ(f.r2->get_location_index(), site);
  // The commit hands both locations to the port-mapping update.
  VESK_WNS_MAP map;
  f.api->get_wns_map(map);
  const auto& calls = f.design->fitcc_env().u2b2_calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().locations, (std::set<unsigned>{old, site}));
}

// Without the change manager after routing, a register moved into a slot is
// placed there in the slot manager with its clock, and taken out again when
// it leaves, by a move or by the undo of the move (which carries the same
// in-routing flag back to an ordinary site).
TEST(AmuVcmModeOff, AnInRoutingMoveKeepsTheSlotManager) {
  VESK_VCM_FIXTURE f({DEV_FAMILY_MORROWDALE, 32, false, false, true, {}});
  LCHIP_VIMO_MANAGER* vimo = f.api->m_vimo_manager.get();
  ASSERT_NE(vimo, nullptr);
  const unsigned site = f.r2->get_location_index();
  const DYGR_ROUTE_TILE* tile = VESK_DESIGN::Get()->m_route_info->get_tile(4, 3);
  unsigned slot = DEV_ILLEGAL_GLOBAL_ID;
  for (int k = 0; k < tile->num_lines && slot == DEV_ILLEGAL_GLOBAL_ID; ++k) {
    const unsigned gid = DYGR_ROUTE_INFO::gid_of_index(size_t(tile->first_line_register + k));
    if (vimo->is_slot(gid) && !vimo->is_placed(gid)) slot = gid;
  }
  ASSERT_NE(slot, DEV_ILLEGAL_GLOBAL_ID);

  for (const bool by_undo : {false, true}) {
    SCOPED_TRACE(by_undo ? "undo" : "move");
    VESK_CTREE* tree = f.amu->ctree();
    VESK_CTREE_MARKER* marker = by_undo ? tree->get_marker() : nullptr;
    f.amu->set_gid(f.r2, slot, true);
    EXPECT_EQ(f.r2->get_location_index(), slot);
    EXPECT_TRUE(vimo->is_placed(slot));
    if (by_undo) {
      tree->goto_marker(marker);
      tree->free_marker(marker);
    } else {
      f.amu->set_gid(f.r2, site, true);
    }
    EXPECT_EQ(f.r2->get_location_index(), site);
    EXPECT_FALSE(vimo->is_placed(slot));
  }
  f.api->commit_changes();
  EXPECT_TRUE(sta_incr_check_slack());
}

// Sorted by (ALE, type, z, half), the entries of one (ALE, half, type) lie
// together, and the run the map gives holds exactly them.
TEST(AmuVcmMode, SublocationRunsHoldEveryEntryOfTheirKey) {
  for (DEV_FAMILY_ENUM family : {DEV_FAMILY_MORROWDALE, DEV_FAMILY_VARNEL}) {
    SCOPED_TRACE(int(family));
    VESK_VCM_FIXTURE f({family, 32, true, false, true, {}});
    const auto& subs = f.amu->m_lab_sublocations;
    ASSERT_EQ(subs.size(), dygr_lab_layout(family).size());
    size_t covered = 0;
    for (const auto& [key, run] : f.amu->m_lab_z_map) {
      covered += size_t(run.second);
      for (int k = 0; k < int(subs.size()); ++k) {
        const bool in_run = k >= run.first && k < run.first + run.second;
        const bool has_key = subs[size_t(k)].index == key.ale && subs[size_t(k)].half == key.half &&
                             subs[size_t(k)].type == key.type;
        EXPECT_EQ(in_run, has_key) << key.ale << " " << key.half << " " << key.type << " at " << k;
      }
    }
    EXPECT_EQ(covered, subs.size());
  }
}

}  // namespace
