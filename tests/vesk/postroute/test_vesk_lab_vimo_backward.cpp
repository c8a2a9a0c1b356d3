// Reroute and Reschedule LAB ViMo Backward on a routed design: the sink on a
// LAB-level slot is freed for the change manager to place anew and its loads
// are rerouted; a failed implement leaves the design as it was.
#include <gtest/gtest.h>

#include <memory>

#include "apply/vesk_apply.h"
#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_oterm.h"
#include "host_test/vcm_hooks.h"
#include "postroute/vesk_lab_vimo_backward.h"
#include "vesk_vcm_fixture.h"

namespace {

// x (LUT, LAB 4,1) feeds s on the clear slot and t on the enable slot of the
// LAB at (4, 2); s clears `cleared` (ALE 3), t enables `enabled` (ALE 4).
struct LAB_VIMO {
  CDB_ATOM_NODE *x = nullptr, *s = nullptr, *t = nullptr, *cleared = nullptr, *enabled = nullptr;

  std::unique_ptr<VESK_VCM_FIXTURE> make() {
    VESK_VCM_FIXTURE_OPTIONS options;
    options.family = DEV_FAMILY_VARNEL;
    options.design = [this](DESIGN_BUILDER& b, CDB_ATOM_OTERM* clk) {
      CDB_ATOM_NODE* in = b.input("in");
      b.place_pad(in, 0, 1, 0);
      x = b.lut("x", {in}, 0x1);
      b.place(x, 4, 1, 0);
      s = b.reg("s", x, clk);
      t = b.reg("t", x, clk);
      const DYGR_PLACE_INFO& place = *b.device()->get_die_info()->get_place_info();
      for (const DYGR_LAB_SUBLOCATION& sub : place.get_lab_sublocations()) {
        if (sub.half != 0) continue;
        if (sub.type == DYGR_LAB_SLOT_VIMO_SCLR && sub.index == 3)
          s->set_location(place.get_gid_at(DEV_ELEMENT_LAB_REG, 4, 2, sub.z), DEV_ELEMENT_LAB_REG);
        if (sub.type == DYGR_LAB_SLOT_VIMO_CEN && sub.index == 4)
          t->set_location(place.get_gid_at(DEV_ELEMENT_LAB_REG, 4, 2, sub.z), DEV_ELEMENT_LAB_REG);
      }
      for (CDB_ATOM_NODE* slot_reg : {s, t}) {
        slot_reg->set_eplace_location(4, 2);
        slot_reg->set_bit(CDB_ATOM_BITS_VIMO_MARKED, true);
      }
      cleared = b.reg("cleared", in, DESIGN_REG_PINS{.clk = clk, .sclr = DESIGN_PIN(s)});
      enabled = b.reg("enabled", in, DESIGN_REG_PINS{.clk = clk, .ena = DESIGN_PIN(t)});
      b.place(cleared, 4, 2, 19);
      b.place(enabled, 4, 2, 25);
      b.place_pad(b.output("o1", cleared), 6, 2, 0);
      b.place_pad(b.output("o2", enabled), 6, 2, 1);
    };
    return std::make_unique<VESK_VCM_FIXTURE>(options);
  }
};

struct LAB_VIMO_TRY {
  explicit LAB_VIMO_TRY(const LAB_VIMO& d) : soln(2) {
    engine.refresh_wns_map();
    soln.m_oterm = d.x->get_output_term_by_type(DB_COMB_OUT);
    soln.m_iterm = d.s->get_input_term_by_type(DB_DATA_IN);
    soln.m_engine = &engine;
  }
  VESK_APPLY engine;
  VESK_REROUTE_AND_RESCHEDULE_LAB_VIMO_BACKWARD_SOLN soln;
};

CDB_ATOM_OTERM* q_of(CDB_ATOM_NODE* reg) { return reg->get_output_term_by_type(DB_REG_OUT); }

// A LAB-level slot register takes its data straight from a LAB line, not
// from a pin, so no other register shares its port and nothing merges: t
// stays. The sink leaves its slot, the change manager places it anew, its
// load is rerouted, and the c-cycle count stays; a restore gives the design
// back.
TEST(LabVimoBackward, TheSinkIsFreedAndPlacedAnewWithItsLoadsRerouted) {
  LAB_VIMO d;
  auto f = d.make();
  VESK_DESIGN* design = VESK_DESIGN::Get();
  ASSERT_TRUE(design->is_vimo_reg(d.s));
  EXPECT_TRUE(design->get_shared_tlp_iterms(d.s->get_input_term_by_type(DB_DATA_IN)).empty());
  design->m_ccycle_report = true;
  const int domain = f->api->get_flop_domain_index(d.s);
  design->update_ccycle_count(d.s, domain, 2, false);
  const VESK_VCM_FIXTURE::STATE before = f->state();
  LAB_VIMO_TRY t(d);
  ASSERT_TRUE(t.soln.implement());
  EXPECT_TRUE(d.t->is_alive());
  EXPECT_EQ(d.enabled->get_input_term_by_type(DB_ENA)->get_source(), q_of(d.t));
  EXPECT_EQ(d.cleared->get_input_term_by_type(DB_SCLR)->get_source(), q_of(d.s));
  EXPECT_NE(d.s->get_location_index(), DEV_ILLEGAL_GLOBAL_ID);
  EXPECT_EQ(design->get_keyed_atom_value(d.s, domain), 2);
  EXPECT_FALSE(f->api->has_vcm_pending_changes());
  f->amu->restore_vcm_checkpoint(0);
  f->expect_state(before);
}

TEST(LabVimoBackward, AFailedImplementChangesNothing) {
  LAB_VIMO d;
  auto f = d.make();
  const VESK_VCM_FIXTURE::STATE before = f->state();
  LAB_VIMO_TRY t(d);
  host_test::vcm_force_next_implement_status(VCM_STATUS_NO_ROUTE);
  EXPECT_FALSE(t.soln.implement());
  f->expect_state(before);
  EXPECT_FALSE(f->api->has_vcm_pending_changes());
}

}  // namespace
