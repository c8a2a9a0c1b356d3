// ALM FF Reschedule Forward: the points on the line, the critical load alone
// or every load of a register with secondary signals moved to a copy, and
// the tries judged against the checkpoint the solution starts from.
#include <gtest/gtest.h>

#include <memory>

#include "apply/vesk_apply.h"
#include "cfg/cfg.h"
#include "core/vesk_entry.h"
#include "design/host_design.h"
#include "dev/dev_device.h"
#include "dev/dygr_die_info.h"
#include "dev/dygr_place_info.h"
#include "h/vesk_amu.h"
#include "host_test/vcm_hooks.h"
#include "postroute/vesk_alm_ff_forward.h"
#include "postroute/vesk_incr_route_trick.h"
#include "skew/vesk_racad.h"
#include "skew/vesk_racad_mgr.h"
#include "util/vesk_message.h"
#include "vesk_run_program.h"
#include "vesk_seq_check.h"
#include "vesk_test_support.h"
#include "vesk_vcm_fixture.h"

namespace {

TEST(AlmFfForward, LinePointsInSetOrder) {
  using P = std::set<std::pair<int, int>>;
  EXPECT_EQ(vesk_line_points(0, 0, 3, 3), (P{{0, 0}, {1, 1}, {2, 2}, {3, 3}}));
  EXPECT_EQ(vesk_line_points(0, 0, 1, 0), (P{{0, 0}, {1, 0}}));
  EXPECT_EQ(vesk_line_points(2, 1, 2, 1), (P{{2, 1}}));
  EXPECT_EQ(vesk_line_points(4, 3, 1, 0), (P{{1, 0}, {2, 1}, {3, 2}, {4, 3}}));
}

// Register q in the LAB at (1, 0) feeds the critical LUT s in the LAB at
// (4, 3) and `loads` more LUTs spread over the LABs at x = 1 and 2; with an
// enable its clock enable comes from register e.
struct ALM_DESIGN {
  int loads = 1;
  bool enable = false;
  CDB_ATOM_NODE *q = nullptr, *s = nullptr;
  std::vector<CDB_ATOM_NODE*> others;
  std::unique_ptr<VESK_VCM_FIXTURE> make() {
    VESK_VCM_FIXTURE_OPTIONS options;
    options.family = DEV_FAMILY_VARNEL;
    options.design = [this](DESIGN_BUILDER& b, CDB_ATOM_OTERM* clk) {
      CDB_ATOM_NODE* pad = b.input("pad");
      b.place_pad(pad, 0, 1, 0);
      DESIGN_REG_PINS pins{.clk = clk};
      if (enable) {
        CDB_ATOM_NODE* e = b.reg("e", pad, clk);
        b.place(e, 1, 0, 2);
        pins.ena = DESIGN_PIN(e);
      }
      q = b.reg("q", pad, pins);
      b.place(q, 1, 0, 1);
      s = b.lut("s", {q}, 0x1);
      b.place(s, 4, 3, 0);
      CDB_ATOM_NODE* rs = b.reg("rs", s, clk);
      b.place(rs, 4, 3, 1);
      b.place_pad(b.output("out", rs), 6, 3, 0);
      for (int k = 0; k + 1 < loads; ++k) {
        CDB_ATOM_NODE* o = b.lut(std::string("o").append(std::to_string(k)), {q}, 0x1);
        b.place(o, 1 + k % 2, (k / 2) % 4, 6 * (k / 8 + 1));
        b.place(b.reg("ro" + std::to_string(k), o, clk), 1 + k % 2, (k / 2) % 4, 6 * (k / 8 + 1) + 1);
        others.push_back(o);
      }
    };
    return std::make_unique<VESK_VCM_FIXTURE>(options);
  }
};

std::pair<int, int> lab_xy(const CDB_ATOM_NODE* atom) {
  const DYGR_PLACE_BLOCK* block =
      HOST_DESIGN::current()->device()->get_die_info()->get_place_info()->get_place_block(atom->get_location_index());
  return {block->get_x(), block->get_y()};
}

struct FORWARD_TRY {
  FORWARD_TRY(ALM_DESIGN& d) : soln(2) {
    engine.refresh_wns_map();
    soln.m_oterm = d.q->get_output_term_by_type(DB_REG_OUT);
    soln.m_iterm = VESK_VCM_FIXTURE::data(d.s, 0);
    soln.m_engine = &engine;
  }
  VESK_APPLY engine;
  VESK_RESCHEDULE_ALM_FF_FORWARD_SOLN soln;
};

TEST(AlmFfForward, TheCriticalLoadAloneMovesAndALoneRegisterGoes) {
  for (const int loads : {2, 1}) {
    ALM_DESIGN d;
    d.loads = loads;
    auto f = d.make();
    SCOPED_TEMP_WORKING_DIRECTORY cwd;
    vesk_dump_verification_verilog("golden.v");
    const std::pair<int, int> own = lab_xy(d.q);
    FORWARD_TRY t(d);
    EXPECT_TRUE(t.soln.implement());
    CDB_ATOM_NODE* copy = VESK_VCM_FIXTURE::data(d.s, 0)->get_source()->get_my_node();
    EXPECT_NE(copy, d.q);
    EXPECT_TRUE(copy->is_ff());
    // The register's own LAB is no candidate: a copy there gains nothing.
    EXPECT_NE(lab_xy(copy), own);
    EXPECT_EQ(d.q->is_alive(), loads == 2);
    if (loads == 2) {
      EXPECT_EQ(VESK_VCM_FIXTURE::data(d.others[0], 0)->get_source()->get_my_node(), d.q);
    }
    EXPECT_FALSE(f->amu->m_vcm_disconnect_mode);
    EXPECT_FALSE(f->api->m_track_changed_flops);
    // The copy is a new register: the design must agree from power-up.
    if (!equivalence_tools_on_path()) continue;
    vesk_dump_verification_verilog("revised.v");
    ASSERT_EQ(yosys_write_blif({"golden.v"}, "VESK_VERILOG", "golden.blif").status, 0);
    ASSERT_EQ(yosys_write_blif({"revised.v"}, "VESK_VERILOG", "revised.blif").status, 0);
    EXPECT_EQ(vesk_seq_equivalent("golden.blif", "revised.blif", 10), "equivalent") << loads;
  }
}

TEST(AlmFfForward, WithSecondarySignalsEveryLoadMovesUpTo40) {
  for (const int loads : {40, 41}) {
    ALM_DESIGN d;
    d.loads = loads;
    d.enable = true;
    auto f = d.make();
    const VESK_VCM_FIXTURE::STATE before = f->state();
    FORWARD_TRY t(d);
    const bool moved = t.soln.implement();
    EXPECT_EQ(moved, loads == 40);
    if (!moved) {
      f->expect_state(before);
      continue;
    }
    EXPECT_FALSE(d.q->is_alive());
    const CDB_ATOM_OTERM* copy = VESK_VCM_FIXTURE::data(d.s, 0)->get_source();
    for (CDB_ATOM_NODE* o : d.others) EXPECT_EQ(VESK_VCM_FIXTURE::data(o, 0)->get_source(), copy);
  }
}

TEST(AlmFfForward, TriesGoBackToTheCheckpointTheyStartedFrom) {
  ALM_DESIGN d;
  d.loads = 2;
  auto f = d.make();
  // An earlier kept batch: checkpoint 1, which a rejected try must not undo.
  const DYGR_PLACE_INFO& place = *f->design->device()->get_die_info()->get_place_info();
  f->amu->set_gid(d.others[0], place.get_lab_slot_gid(2, 3, 6), false);
  ASSERT_EQ(f->amu->implement_vcm_changes(nullptr).status, VCM_STATUS_SUCCESS);
  ASSERT_EQ(f->amu->get_vcm_checkpoint(), 1u);
  const unsigned moved_to = d.others[0]->get_location_index();
  FORWARD_TRY t(d);
  const VESK_VCM_FIXTURE::STATE before = f->state();
  // Every location fails its implementation: each try goes back to 1.
  cfg_set_value("msg_debug_level.VESK", "2");
  host_test::MESSAGE_CAPTURE capture;
  CDB_ATOM_NODE* copy = nullptr;
  std::vector<CDB_ATOM_ITERM*> loads{VESK_VCM_FIXTURE::data(d.s, 0)};
  host_test::vcm_force_next_implement_status(VCM_STATUS_NO_ROUTE);  // the one point's one location
  EXPECT_FALSE(t.soln.try_forward_reg(vesk_line_points(2, 0, 2, 0), d.q, loads, false, copy));
  EXPECT_EQ(copy, nullptr);
  f->expect_state(before);
  EXPECT_EQ(d.others[0]->get_location_index(), moved_to);
  EXPECT_EQ(f->amu->get_vcm_checkpoint(), 1u);
  EXPECT_TRUE(capture.contains("VESK_RESCHEDULE_ALM_FF_FORWARD_SOLN after implement move_ok ? 0 "));
}

// With the register and its load in one LAB no location is left to try.
TEST(AlmFfForward, NoCopyInTheRegistersOwnLab) {
  ALM_DESIGN d;
  auto f = d.make();
  FORWARD_TRY t(d);
  const VESK_VCM_FIXTURE::STATE before = f->state();
  CDB_ATOM_NODE* copy = nullptr;
  std::vector<CDB_ATOM_ITERM*> loads{VESK_VCM_FIXTURE::data(d.s, 0)};
  EXPECT_FALSE(t.soln.try_forward_reg(vesk_line_points(1, 0, 1, 0), d.q, loads, false, copy));
  EXPECT_EQ(copy, nullptr);
  f->expect_state(before);
}

// A RACAD the engine applied before the try is still applied after it, with
// the solution's own RACAD switched on: the try asks for its own and is
// refused.
TEST(AlmFfForward, AnEnginesRacadStaysAcrossATry) {
  cfg_set_value("vesk_alm_ff_fwd_retime_use_incr_racad", "on");
  vesk_read_incr_route_options();
  ALM_DESIGN d;
  auto f = d.make();
  vesk_create_racad_mgr();
  vesk_apply_racad(VESK_RACAD_RTM_UTILITY, true);
  ASSERT_TRUE(vesk_racad_applied);
  cfg_set_value("msg_debug_level.VESK", "3");
  host_test::MESSAGE_CAPTURE capture;
  FORWARD_TRY t(d);
  t.soln.implement();
  EXPECT_TRUE(capture.contains("RACAD mode 2 not applied: RACAD is applied already"));
  EXPECT_TRUE(vesk_racad_applied);
  EXPECT_EQ(vesk_racad_mgr()->mode(), VESK_RACAD_RTM_UTILITY);
  vesk_remove_racad();
  vesk_delete_racad_mgr();
  EXPECT_FALSE(vesk_racad_applied);
  cfg_set_value("vesk_alm_ff_fwd_retime_use_incr_racad", "off");
  vesk_read_incr_route_options();
}

}  // namespace
