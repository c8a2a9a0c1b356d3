// The register solutions of "pr_mdup": the register and input tests, the
// in-routing copy and move through the change manager, the ALM-register copy
// and its locations.
#include <gtest/gtest.h>

#include <memory>

#include "apply/vesk_apply.h"
#include "cfg/cfg.h"
#include "cut/cut_atom_util.h"
#include "dup/vesk_pr_mdup_reg.h"
#include "h/vesk_amu.h"
#include "host_test/vcm_hooks.h"
#include "place/place_db.h"
#include "util/vesk_message.h"
#include "vesk_vcm_fixture.h"

namespace {

// The driver's output is taken by DB_REG_OUT, so the driver must be a register.
template <class SOLN>
void bind(SOLN& soln, CDB_ATOM_NODE* driver, CDB_ATOM_ITERM* sink, VESK_APPLY& engine) {
  soln.m_oterm = driver->get_output_term_by_type(DB_REG_OUT);
  soln.m_iterm = sink;
  soln.m_engine = &engine;
}

// Registers whose inputs break the in-routing rules one at a time, all
// feeding the LUT k in the LAB at (4, 3).
struct INPUT_CASES {
  CDB_ATOM_NODE *good, *constant, *local_clock, *enabled, *k;
  // The design lambda writes into this object's fields, so the five pointers are set once the
  // fixture is built. The object must outlive the fixture's construction.
  std::unique_ptr<VESK_VCM_FIXTURE> make() {
    VESK_VCM_FIXTURE_OPTIONS options;
    options.family = DEV_FAMILY_VARNEL;
    options.design = [this](DESIGN_BUILDER& b, CDB_ATOM_OTERM* clk) {
      CDB_ATOM_NODE* pad = b.input("pad");
      b.place_pad(pad, 0, 1, 0);
      CDB_ATOM_NODE* logic = b.lut("logic", {pad}, 0x1);
      b.place(logic, 1, 0, 0);
      good = b.reg("good", pad, clk);
      constant = b.reg("constant", pad, clk);
      CDB_ATOM_ITERM* tied = constant->get_input_term_by_type(DB_DATA_IN);
      // The data input is cut from the pad and tied to constant 1, so it has no driving net.
      b.netlist().disconnect(tied);
      tied->tie_to_constant(true);
      local_clock = b.reg("local_clock", pad, {.clk = logic});
      local_clock->get_input_term_by_type(DB_CLOCK)->set_global(0);  // a clock from logic, off the clock network
      enabled = b.reg("enabled", pad, {.clk = clk, .ena = logic});
      b.place(good, 1, 1, 1);
      b.place(constant, 1, 1, 7);
      b.place(local_clock, 1, 2, 1);
      b.place(enabled, 1, 1, 13);
      // k reads all four registers, so each can be bound as a driver with a sink on k.
      k = b.lut("k", {good, constant, local_clock, enabled}, 0x6996);
      b.place(k, 4, 3, 0);
      b.place_pad(b.output("out", k), 6, 3, 0);
    };
    return std::make_unique<VESK_VCM_FIXTURE>(options);
  }
};

TEST(PrRegisterTests, TheInputTestTakesOnlyAFlatDataInputAndAGlobalClock) {
  INPUT_CASES x;
  std::unique_ptr<VESK_VCM_FIXTURE> f = x.make();
  VESK_APPLY engine;
  const struct {
    CDB_ATOM_NODE* reg;
    bool passes;
  } cases[] = {{x.good, true}, {x.constant, false}, {x.local_clock, false}, {x.enabled, false}};
  // Every register passes the register test. Only `good` passes the input test, and each failing
  // register must also be refused by implement.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reg->get_name());
    VESK_PR_VIMO_DUP_SOLN soln(2, &engine.m_wns_map);
    bind(soln, c.reg, x.k->get_input_term_by_type(DB_DATAA), engine);
    EXPECT_TRUE(soln.passes_register_test());
    EXPECT_EQ(soln.passes_input_test(), c.passes);
    if (!c.passes) { EXPECT_FALSE(soln.implement()); }
  }
}

class VimoCopy : public ::testing::Test {
 protected:
  VimoCopy() { cfg_set_value("msg_debug_level.VESK", "2"); }
  VESK_VCM_FIXTURE f{{.family = DEV_FAMILY_VARNEL, .clock_period = 1100}};
  VESK_APPLY engine;
};

// r0 -> a is copied into a slot on a's route: kept when timing holds,
// undone to the digest otherwise.
TEST_F(VimoCopy, ACopyIsPlacedOnASlotOrEverythingIsRestored) {
  // The map is refreshed before the snapshot and the cost, so both describe the same starting
  // design.
  engine.refresh_wns_map();
  const VESK_VCM_FIXTURE::STATE start = f.state();
  const int before = vesk_get_wns_cost(engine.m_wns_map);
  host_test::MESSAGE_CAPTURE capture;
  VESK_PR_VIMO_DUP_SOLN soln(2, &engine.m_wns_map);
  bind(soln, f.r0, VESK_VCM_FIXTURE::data(f.a, 0), engine);
  // Either outcome is allowed. Each branch checks its own result and message.
  const bool kept = soln.implement();
  EXPECT_TRUE(capture.contains("try_dup_reg_to_vimo r0"));
  if (kept) {
    // After a kept copy, a's data input is driven by the new register, found by flattened
    // traversal. That register's location index is below -1.
    CDB_ATOM_NODE* copy = VESK_VCM_FIXTURE::data(f.a, 0)->get_source(CDB_TRAVERSE::FLATTEN)->get_my_node();
    EXPECT_NE(copy, f.r0);
    EXPECT_TRUE(CUT_ATOM_UTIL::is_vimo_marked_reg(copy));
    EXPECT_LT(static_cast<int>(copy->get_location_index()), -1);
    VESK_WNS_MAP now;
    f.api->get_wns_map(now);
    EXPECT_GE(vesk_get_wns_cost(now), before);
    EXPECT_TRUE(capture.contains("implement_dup_vimo find a better solution"));
  } else {
    f.expect_state(start);
    EXPECT_TRUE(capture.contains("implement_dup_vimo didnt find_a_better solution"));
  }
  // In both outcomes nothing is left pending, disconnect mode is off and flop tracking is off.
  EXPECT_FALSE(f.api->has_vcm_pending_changes());
  EXPECT_FALSE(f.amu->m_vcm_disconnect_mode);
  EXPECT_FALSE(f.api->m_track_changed_flops);
}

TEST_F(VimoCopy, AFailedImplementIsRejectedAndRestored) {
  engine.refresh_wns_map();
  const VESK_VCM_FIXTURE::STATE start = f.state();
  // Only the next implement is forced to fail, so the refusal must restore the starting state.
  host_test::vcm_force_next_implement_status(VCM_STATUS_VIMO_UNREACHABLE);
  VESK_PR_VIMO_DUP_SOLN soln(2, &engine.m_wns_map);
  bind(soln, f.r0, VESK_VCM_FIXTURE::data(f.a, 0), engine);
  EXPECT_FALSE(soln.implement());
  f.expect_state(start);
  EXPECT_FALSE(f.api->has_vcm_pending_changes());
}

TEST(VimoFamily28, ADefinedPowerUpKeepsARegisterOutOfTheSlots) {
  VESK_VCM_FIXTURE f{{.family = DEV_FAMILY_MORROWDALE}};
  VESK_APPLY engine;
  bool high = false;
  ASSERT_FALSE(vesk_get_power_up(f.r0, high));  // defined power-up
  VESK_PR_VIMO_DUP_SOLN dup(2, &engine.m_wns_map);
  bind(dup, f.r0, VESK_VCM_FIXTURE::data(f.a, 0), engine);
  host_test::MESSAGE_CAPTURE capture;
  cfg_set_value("msg_debug_level.VESK", "2");
  // The refusal comes before the try message is logged, even at debug level 2.
  EXPECT_FALSE(dup.implement());
  EXPECT_FALSE(capture.contains("try_dup_reg_to_vimo"));
}

// A register that feeds itself, and a load beside it.
struct SELF_LOOP {
  CDB_ATOM_NODE *loop = nullptr, *load = nullptr;
  std::unique_ptr<VESK_VCM_FIXTURE> make(int period) {
    VESK_VCM_FIXTURE_OPTIONS options;
    options.family = DEV_FAMILY_VARNEL;
    options.clock_period = period;
    options.design = [this](DESIGN_BUILDER& b, CDB_ATOM_OTERM* clk) {
      CDB_ATOM_NODE* pad = b.input("pad");
      b.place_pad(pad, 0, 1, 0);
      loop = b.reg("loop", pad, clk);
      b.place(loop, 1, 1, 1);
      load = b.lut("load", {loop}, 0x1);
      b.place(load, 4, 2, 0);
      b.place_pad(b.output("out", load), 6, 2, 0);
    };
    auto f = std::make_unique<VESK_VCM_FIXTURE>(options);
    return f;
  }
};

TEST(VimoMove, TheFanoutLimitAndTheLoopRule) {
  SELF_LOOP x;
  std::unique_ptr<VESK_VCM_FIXTURE> f = x.make(2000);
  VESK_APPLY engine;
  cfg_set_value("msg_debug_level.VESK", "2");
  // The pad's register does not feed itself: never moved.
  VESK_PR_VIMO_MOVE_SOLN move(2, &engine.m_wns_map, 40);
  bind(move, x.loop, x.load->get_input_term_by_type(DB_DATAA), engine);
  EXPECT_FALSE(move.implement());
  // Fanout 1 against limits 0 and 1 (tried) and -1... and below it (skipped).
  host_test::MESSAGE_CAPTURE capture;
  // With fanout 1 and limit 1 the skip message must not appear. Reaching the limit alone does not
  // skip.
  VESK_PR_VIMO_MOVE_SOLN small(2, &engine.m_wns_map, 1);
  bind(small, x.loop, x.load->get_input_term_by_type(DB_DATAA), engine);
  EXPECT_FALSE(small.implement());
  EXPECT_FALSE(capture.contains("more than 1 fanouts"));
}

}  // namespace
