// The delay estimate asks the placer's LAB manager where atoms sit and which
// data inputs take the dedicated path. After routing the change manager moves
// atoms by gid: at each implement and restore the LAB manager follows, so the
// timing of the changed design equals the timing of the design built afresh
// (as a reload builds it), and a restore brings the first state back.
#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "fmain/fmain_vpr_facade.h"
#include "fstep/fstep.h"
#include "place/lab_manager.h"
#include "vcm_fixture.h"

namespace {

class VcmLabManagerTest : public VcmTest {
 protected:
  static unsigned lab_slot_gid(int x, int y, int slot) {
    return HOST_DESIGN::current()->device()->get_die_info()->get_place_info()->get_lab_slot_gid(x, y, slot);
  }
  // The atom's LAB, ALE and fragment in the placer's LAB manager.
  static std::tuple<int, int, int> lab_place(const CDB_ATOM_NODE* atom) {
    int ale = -1, frag = -1;
    const int lab = HOST_DESIGN::current()->facade().get_lab_mgr()->lab_of_atom(atom, &ale, &frag);
    return {lab, ale, frag};
  }
};

// `ra`, a register fed by the pipeline's LUT a (LAB (2, 0), slot 3), starts
// in a's half-ALE on the dedicated path or in the LAB at (4, 3), routed.
TEST_F(VcmLabManagerTest, TheLabManagerFollowsImplementAndRestore) {
  struct CASE {
    const char* name;
    bool in_half;  // ra starts in a's half-ALE
    std::function<bool(VCM&, PIPE&, CDB_ATOM_NODE*)> move;
  } cases[] = {
      {"the register leaves its LUT's half-ALE", true,
       [](VCM& v, PIPE&, CDB_ATOM_NODE* ra) { return v.set_location(ra, free_ff_site(4, 3)); }},
      {"the LUT leaves its register's half-ALE", true,
       [](VCM& v, PIPE& p, CDB_ATOM_NODE*) {
         return v.set_location(p.a, static_cast<unsigned>(v.find_location_at_xy(p.a, {4, 3}, nullptr)));
       }},
      {"the register moves into its LUT's half-ALE", false,
       [](VCM& v, PIPE&, CDB_ATOM_NODE* ra) { return v.set_location(ra, lab_slot_gid(2, 0, 4)); }},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    DESIGN_BUILDER b(route_fixture_description());
    PIPE p;
    CDB_ATOM_NODE* ra = nullptr;
    HOST_DESIGN* design = route_pipe(b, p, [&](DESIGN_BUILDER& b, PIPE& p) {
      CDB_ATOM_OTERM* clk = p.r0->get_input_term_by_type(DB_CLOCK)->get_source(CDB_TRAVERSE::FLATTEN);
      ra = c.in_half ? reg(b, "ra", p.a, clk, 2, 0, 4) : reg(b, "ra", p.a, clk, 4, 3, 16);
      reg(b, "clocked", p.a, clk, 2, 0, 10);  // the clock reaches the LAB at (2, 0)
      // As the placer commits it.
      ra->get_input_term_by_type(DB_DATA_IN)->set_dedicated_path(c.in_half);
    });
    // The estimate asks the LAB manager, as in the flow.
    design->facade().get_lab_mgr()->load_placement(*design->netlist(), *design->device());
    tdc_create_timing_netlist(*design);
    const STATE first = state(*design);
    const auto ra_place = lab_place(ra), a_place = lab_place(p.a);
    CDB_ATOM_ITERM* d = ra->get_input_term_by_type(DB_DATA_IN);
    STA_WNS_MAP kept;
    int kept_delay = 0;
    {
      VCM vcm(3, true, design->fitcc_env());
      for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(c.move(vcm, p, ra));
        const VCM_RESULT result = vcm.implement(nullptr);
        ASSERT_EQ(result.status, VCM_STATUS_SUCCESS) << (result.messages.empty() ? "" : result.messages[0]);
        EXPECT_EQ(fstep_follow_gids(*design), 0);  // the LAB manager is in step
        EXPECT_TRUE(sta_incr_check_slack());
        if (round == 1) break;
        vcm.restore_checkpoint(0);
        expect_state(*design, first);
        EXPECT_EQ(lab_place(ra), ra_place);
        EXPECT_EQ(lab_place(p.a), a_place);
      }
      kept = sta_get_wns_map();
      kept_delay = edge_delay(d);
    }
    // As a reload builds it: the LAB manager from the gids, then the timing.
    design->facade().get_lab_mgr()->load_placement(*design->netlist(), *design->device());
    tdc_create_timing_netlist(*design);
    EXPECT_EQ(edge_delay(d), kept_delay);
    EXPECT_TRUE(sta_get_wns_map() == kept);
  }
}

}  // namespace
