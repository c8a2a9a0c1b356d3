// The bypass_remove trick on a routed design with a bypassed register rb:
// which loads move, whether rb goes, the failure and rescue lines, the
// refusals, and the state the solution leaves.
#include <gtest/gtest.h>

#include <memory>

#include "apply/vesk_apply.h"
#include "cfg/cfg.h"
#include "cga/cga.h"
#include "host_test/vcm_hooks.h"
#include "postroute/vesk_bypass_remove.h"
#include "util/vesk_message.h"
#include "core/vesk_entry.h"
#include "vesk_dump_check.h"
#include "vesk_run_program.h"
#include "vesk_test_support.h"
#include "vesk_vcm_fixture.h"

namespace {

// a = f(r0, in) feeds rb (bypassed), whose loads are l1 beside it and l2 in
// another LAB. With `same_ale`, rb sits in a's half-ALE and reads it without
// a route; with `inverted`, rb's data input is inverted.
struct BYPASSED {
  // With same_ale, rb takes slot 1 of a's LAB at (1, 1), next to a in slot 0; otherwise it goes to
  // the LAB at (4, 1). The tests rely on the first case leaving rb's data input with no routed
  // sink, so that sink_index returns -1.
  bool same_ale = false;
  // The design callback applies this flag to rb's DB_DATA_IN, so it has to be set before make is
  // called.
  bool inverted = false;
  // These pointers are filled only by the design callback, so they are unset until make has built
  // the fixture.
  CDB_ATOM_NODE *r0, *a, *rb, *l1, *l2;
  std::unique_ptr<VESK_VCM_FIXTURE> make(DEV_FAMILY_ENUM family) {
    VESK_VCM_FIXTURE_OPTIONS options;
    options.family = family;
    // The lambda captures this, so the fields above are filled when the fixture runs it.
    options.design = [this](DESIGN_BUILDER& b, CDB_ATOM_OTERM* clk) {
      CDB_ATOM_NODE* in = b.input("in");
      b.place_pad(in, 0, 1, 0);
      r0 = b.reg("r0", in, clk);
      b.place(r0, 1, 1, 7);
      a = b.lut("a", {r0, in}, 0x6);
      b.place(a, 1, 1, 0);
      rb = b.reg("rb", a, clk);
      if (same_ale)
        b.place(rb, 1, 1, 1);
      else
        b.place(rb, 4, 1, 1);
      // Marks rb as bypassed. DriverRules shows that once the flag is cleared, create_driver
      // refuses rb's loads.
      cga_current_interface()->set_bool_data(rb, CGA_BOOL_DATA_FF_BYPASS, true);
      rb->get_input_term_by_type(DB_DATA_IN)->set_inverted(inverted);
      // In the default placement l1 sits in rb's LAB at (4, 1) and l2 in the LAB at (2, 1), so the
      // two loads are not alike.
      l1 = b.lut("l1", {rb, r0}, 0x6);
      b.place(l1, 4, 1, 6);
      l2 = b.lut("l2", {rb, r0}, 0x8);
      b.place(l2, 2, 1, 0);
      CDB_ATOM_NODE* q1 = b.reg("q1", l1, clk);
      CDB_ATOM_NODE* q2 = b.reg("q2", l2, clk);
      b.place(q1, 4, 1, 7);
      b.place(q2, 2, 1, 1);
      b.place_pad(b.output("o1", q1), 6, 1, 0);
      b.place_pad(b.output("o2", q2), 6, 2, 0);
    };
    auto fixture = std::make_unique<VESK_VCM_FIXTURE>(options);
    // The debug level is raised only after the fixture is built, so the captures in the tests see
    // the Bypass lines. The test destructor clears it again.
    cfg_set_value("msg_debug_level.VESK", "2");
    return fixture;
  }
};

class BypassRemove : public ::testing::TestWithParam<DEV_FAMILY_ENUM> {
 protected:
  // Each key is reset to the empty string and the forced implement status is cleared with -1, so
  // one test's settings cannot leak into the next.
  ~BypassRemove() override {
    for (const char* key : {"msg_debug_level.VESK", "vesk_improved_bypass_removal"}) cfg_set_value(key, "");
    host_test::vcm_force_next_implement_status(-1);
  }
  // The solution for rb's load `sink`, as the apply engine makes it.
  bool try_removal(VESK_APPLY& engine, CDB_ATOM_ITERM* sink) {
    VESK_BYPASS_REMOVE generator(2);
    std::unique_ptr<VESK_APPLY_DRIVER> driver(generator.create_driver(&engine, x.rb->get_single_oterm(), sink));
    if (!driver) return false;
    std::vector<VESK_APPLY_SOLN*> solns;
    generator.generate(&engine, driver.get(), solns);
    EXPECT_EQ(solns.size(), 1u);
    // The raw solution handed back in solns is owned from here, so it is released when the helper
    // returns.
    std::unique_ptr<VESK_APPLY_SOLN> soln(solns.front());
    soln->m_oterm = x.rb->get_single_oterm();
    soln->m_iterm = sink;
    soln->m_engine = &engine;
    return soln->implement();
  }
  // rb is the first input of both l1 and l2, so their DATAA term is the load these tests move.
  CDB_ATOM_ITERM* load(CDB_ATOM_NODE* lut) const { return lut->get_input_term_by_type(DB_DATAA); }
  BYPASSED x;
};

TEST_P(BypassRemove, RoutedDataImprovedMovesOnlyTheSinkLine) {
  auto f = x.make(GetParam());
  // A real sink index shows that in this placement rb's data input is routed.
  ASSERT_NE(f->sink_index(x.rb->get_input_term_by_type(DB_DATA_IN)), -1);
  VESK_APPLY engine;
  const unsigned id = x.rb->get_id();
  host_test::MESSAGE_CAPTURE capture;
  // Disconnect mode is cleared beforehand and checked afterwards, which shows the solution leaves
  // it as it found it.
  f->amu->m_vcm_disconnect_mode = false;
  ASSERT_TRUE(try_removal(engine, load(x.l2))) << ::testing::PrintToString(capture.texts());
  // %8d right-aligns the id in eight columns, which is the form the Bypass lines use.
  EXPECT_TRUE(capture.contains(vesk_format("BypassSuccess[%8d]", static_cast<int>(id))));
  EXPECT_EQ(load(x.l2)->get_source()->get_my_node(), x.a);
  EXPECT_EQ(load(x.l1)->get_source()->get_my_node(), x.rb);
  EXPECT_FALSE(f->amu->m_vcm_disconnect_mode);
  EXPECT_FALSE(f->api->m_track_changed_flops);
}

// With the improved removal off, both l1 and l2 move to a and rb is gone. The id is saved first
// because rb is deleted.
TEST_P(BypassRemove, ImprovedOffMovesEveryLoadAndDeletesTheRegister) {
  auto f = x.make(GetParam());
  cfg_set_value("vesk_improved_bypass_removal", "off");
  VESK_APPLY engine;
  const unsigned id = x.rb->get_id();
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  vesk_dump_verification_verilog("golden.v");
  // Disconnect mode is set on here and must still be on after the removal.
  f->amu->m_vcm_disconnect_mode = true;
  ASSERT_TRUE(try_removal(engine, load(x.l2)));
  EXPECT_EQ(load(x.l1)->get_source()->get_my_node(), x.a);
  EXPECT_EQ(load(x.l2)->get_source()->get_my_node(), x.a);
  // Looking up the deleted register's saved id returns null.
  EXPECT_EQ(f->netlist->get_atom_by_id(id), nullptr);
  EXPECT_TRUE(f->amu->m_vcm_disconnect_mode);
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed; dumps not compared";
  vesk_dump_verification_verilog("revised.v");
  EXPECT_EQ(vesk_design_dumps_equivalent("golden.v", "revised.v"), "");
}

// rb passes on the inversion of its data input: its loads cannot take a
// plain, so the removal is refused with nothing changed.
TEST_P(BypassRemove, AnInvertedDataInputIsRefused) {
  // Set before make, because the design callback reads it.
  x.inverted = true;
  auto f = x.make(GetParam());
  cfg_set_value("vesk_improved_bypass_removal", "off");
  VESK_APPLY engine;
  // The snapshot, the empty pending list and the equal dumps together show that the refusal
  // touched nothing.
  const auto before = f->state();
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  vesk_dump_verification_verilog("golden.v");
  host_test::MESSAGE_CAPTURE capture;
  EXPECT_FALSE(try_removal(engine, load(x.l2)));
  EXPECT_TRUE(capture.contains(vesk_format("BypassRefused[%8d]: data input inverted", static_cast<int>(x.rb->get_id()))));
  f->expect_state(before);
  EXPECT_FALSE(f->api->has_vcm_pending_changes());
  if (!equivalence_tools_on_path()) GTEST_SKIP() << "yosys or berkeley-abc is not installed; dumps not compared";
  vesk_dump_verification_verilog("revised.v");
  EXPECT_EQ(vesk_design_dumps_equivalent("golden.v", "revised.v"), "");
}

// With rb in a's half-ALE its data input has no routed sink. Under the default setting every load
// then moves and rb is deleted, unlike the routed case.
TEST_P(BypassRemove, UnroutedDataMovesEveryLoad) {
  x.same_ale = true;
  auto f = x.make(GetParam());
  ASSERT_EQ(f->sink_index(x.rb->get_input_term_by_type(DB_DATA_IN)), -1);
  VESK_APPLY engine;
  const unsigned id = x.rb->get_id();
  ASSERT_TRUE(try_removal(engine, load(x.l2)));
  EXPECT_EQ(load(x.l1)->get_source()->get_my_node(), x.a);
  EXPECT_EQ(f->netlist->get_atom_by_id(id), nullptr);
}

TEST_P(BypassRemove, ForcedNoRouteRestoresTheCheckpoint) {
  auto f = x.make(GetParam());
  VESK_APPLY engine;
  const auto before = f->state();
  const unsigned id = x.rb->get_id();
  host_test::MESSAGE_CAPTURE capture;
  // Forces the status of the next implement. The lines checked below name it as a no-route
  // failure.
  host_test::vcm_force_next_implement_status(4);
  EXPECT_FALSE(try_removal(engine, load(x.l2)));
  EXPECT_TRUE(capture.contains(vesk_format("BypassFailed[%8d]: VCM Failed (no-route)", static_cast<int>(id))));
  // The same line written out with its padding: an id of 57 gives six spaces and then 57.
  EXPECT_TRUE(capture.contains("BypassFailed[" + std::string(8 - std::to_string(id).size(), ' ') + std::to_string(id) +
                               "]: VCM Failed (no-route)"));
  // The failed try must leave no trace: the state matches the snapshot, nothing is pending and
  // flop tracking stays off.
  f->expect_state(before);
  EXPECT_FALSE(f->api->has_vcm_pending_changes());
  EXPECT_FALSE(f->api->m_track_changed_flops);
}

// Each check changes one property of rb and restores it before the next, so each refusal has a
// single cause.
TEST_P(BypassRemove, DriverRules) {
  auto f = x.make(GetParam());
  VESK_BYPASS_REMOVE generator(3);
  const auto accepts = [&](CDB_ATOM_ITERM* sink) {
    // A null engine is enough here, since only whether a driver is returned is checked.
    std::unique_ptr<VESK_APPLY_DRIVER> d(generator.create_driver(nullptr, x.rb->get_single_oterm(), sink));
    return d != nullptr;
  };
  EXPECT_TRUE(accepts(load(x.l1)));
  EXPECT_TRUE(vesk_is_removable_bypassed_ff(x.rb));
  EXPECT_FALSE(vesk_is_removable_bypassed_ff(x.r0));
  // The global value 1 is refused and 3 is accepted; setting 0 returns the input to its starting
  // value.
  x.rb->get_input_term_by_type(DB_DATA_IN)->set_global(1);
  EXPECT_FALSE(accepts(load(x.l1)));
  x.rb->get_input_term_by_type(DB_DATA_IN)->set_global(3);
  EXPECT_TRUE(accepts(load(x.l1)));
  x.rb->get_input_term_by_type(DB_DATA_IN)->set_global(0);
  x.rb->set_modifiable(false);
  EXPECT_FALSE(accepts(load(x.l1)));
  x.rb->set_modifiable(true);
  cga_current_interface()->set_bool_data(x.rb, CGA_BOOL_DATA_FF_BYPASS, false);
  EXPECT_FALSE(accepts(load(x.l1)));
}

// Every BypassRemove test runs once for each of these two families.
INSTANTIATE_TEST_SUITE_P(Families, BypassRemove, ::testing::Values(DEV_FAMILY_MORROWDALE, DEV_FAMILY_VARNEL));

}  // namespace
