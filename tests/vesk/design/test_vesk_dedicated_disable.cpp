// Dedicated-disable settings inferred on register pairs that feed themselves
// and shared between the sync-data inputs of a pair with one driver.
#include "a2c/a2c.h"
#include "host_test/recompile_hooks.h"
#include "util/vesk_message.h"
#include "vesk_lab_rules_fixture.h"
#include "zsym/zsym.h"

namespace {

// Two fixture registers, A in slot 1 and B in slot 2. B's data input is rewired to A's output, and
// the width argument is passed straight to B's reg call.
struct PAIR_SETUP {
  // A in slot 1 feeds B in slot 2 through B's data input.
  void pair(int b_width) {
    a = f.reg(1, 0);
    bq = f.reg(2, 0, b_width);
    // B's existing driver is removed first, so A is the only driver of B's data input.
    f.b.netlist().disconnect(data(bq));
    f.b.netlist().connect(a->get_single_oterm(), data(bq));
  }
  static CDB_ATOM_ITERM* data(CDB_ATOM_NODE* r) { return r->get_input_term_by_type(DB_DATA_IN); }
  // Tests call this after editing the netlist and the previous A2C directives. The A2C instance is
  // created after the fixture starts, and debug level 2 lets the messages be captured.
  void start() {
    f.start();
    A2C_INTERFACE::get_or_create_instance();
    cfg_set_value("msg_debug_level.VESK", "2");
  }

  VESK_LAB_RULES_FIXTURE f;
  CDB_ATOM_NODE* a = nullptr;
  CDB_ATOM_NODE* bq = nullptr;
};

TEST(DedicatedDisable, InferredOnlyOnAMappedDataInputOfAPulsedPartner) {
  PAIR_SETUP t;
  auto& f = t.f;
  auto data = PAIR_SETUP::data;
  t.pair(2);
  // Maps B's data input to the DATAIN input port in the previous directives. This is one of the
  // conditions for inference.
  host_test::set_previous_a2c_directives().set_atom_mapping(
      data(t.bq), {ZSYM::use(ZSYM::INPUT_PORT_NAMESPACE, "DATAIN")});
  t.start();
  host_test::MESSAGE_CAPTURE capture;
  f.vesk()->infer_dedicated_disable();
  EXPECT_TRUE(f.lab_mgr->has_dedicated_disable(data(t.bq)));
  // A's data input is neither mapped nor fed by its partner, so it is left alone.
  EXPECT_FALSE(f.lab_mgr->has_dedicated_disable(data(t.a)));
  EXPECT_TRUE(capture.contains("Infer dedicated-disable for iterm " + f.vesk()->get_iterm_name(data(t.bq))));
  capture.clear();
  // An input that already has the setting is skipped without a message.
  f.vesk()->infer_dedicated_disable();  // already set: nothing said again
  EXPECT_TRUE(capture.messages().empty());
}

TEST(DedicatedDisable, LeftAloneWithoutPulseWidthMappingOrPartnerSource) {
  auto data = PAIR_SETUP::data;
  struct CASE {
    const char* what;
    int width;
    bool mapped;
    bool fed_by_partner;
    bool key_on;
  };
  // Each row drops exactly one condition from the positive test: a width of 0, no mapping, a
  // driver outside the pair, or the key set off.
  const CASE cases[] = {
      {"default width", 0, true, true, true},
      {"unmapped input", 2, false, true, true},
      {"fed from outside", 2, true, false, true},
      {"key off", 2, true, true, false},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    PAIR_SETUP t;
    t.pair(c.width);
    if (!c.fed_by_partner) {
      t.f.b.netlist().disconnect(data(t.bq));
      // The outside driver d replaces A, so B is no longer fed by its partner.
      t.f.b.netlist().connect(t.f.d->get_single_oterm(), data(t.bq));
    }
    A2C_DIRECTIVES& previous = host_test::set_previous_a2c_directives();
    if (c.mapped) previous.set_atom_mapping(data(t.bq), {ZSYM::use(ZSYM::INPUT_PORT_NAMESPACE, "DATAIN")});
    t.start();
    // The key is set after start, so it takes effect at inference time. An empty value counts as
    // on.
    cfg_set_value("vesk_infer_dedicated_disable", c.key_on ? "" : "off");
    host_test::MESSAGE_CAPTURE capture;
    t.f.vesk()->infer_dedicated_disable();
    EXPECT_FALSE(t.f.lab_mgr->has_dedicated_disable(data(t.bq)));
    // A skipped input also produces no message.
    EXPECT_TRUE(capture.messages().empty());
  }
}

TEST(DedicatedDisable, BothRegistersOfAPairFeedingEachOtherAreSet) {
  PAIR_SETUP t;
  auto& f = t.f;
  auto data = PAIR_SETUP::data;
  CDB_ATOM_NODE*& a = t.a;
  CDB_ATOM_NODE*& bq = t.bq;
  t.pair(3);
  // A is given a clock delay value of 1 before the loop is closed.
  cga_current_interface()->set_enum_data(a, CGA_ENUM_DATA_CLOCK_DELAY, 1);
  f.b.netlist().disconnect(data(a));
  // B now feeds A back, so each register is the other's partner source.
  f.b.netlist().connect(bq->get_single_oterm(), data(a));
  A2C_DIRECTIVES& previous = host_test::set_previous_a2c_directives();
  // Both data inputs are mapped, so each one qualifies on its own.
  for (CDB_ATOM_NODE* r : {a, bq}) previous.set_atom_mapping(data(r), {ZSYM::use(ZSYM::INPUT_PORT_NAMESPACE, "DATAIN")});
  t.start();
  f.vesk()->infer_dedicated_disable();
  EXPECT_TRUE(f.lab_mgr->has_dedicated_disable(data(a)));
  EXPECT_TRUE(f.lab_mgr->has_dedicated_disable(data(bq)));
}

TEST(DedicatedDisable, SyncDataRepairCopiesTheSettingEitherWay) {
  struct CASE {
    bool first_set, second_set, same_driver;
    bool first_after, second_after;
  };
  // Rows read first_set, second_set, same_driver, then the expected results. With a shared driver,
  // one setting is copied to the other input in either direction. With different drivers nothing
  // is copied.
  const CASE cases[] = {
      {true, false, true, true, true},   {false, true, true, true, true},
      {true, true, true, true, true},    {false, false, true, false, false},
      {true, false, false, true, false},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first_set << c.second_set << c.same_driver);
    VESK_LAB_RULES_FIXTURE g;
    CDB_ATOM_NODE* first = g.reg(4, 0);
    CDB_ATOM_NODE* second = g.reg(5, 0);
    CDB_ATOM_ITERM* first_sdata = first->create_input_term(DB_SDATA);
    CDB_ATOM_ITERM* second_sdata = second->create_input_term(DB_SDATA);
    g.b.netlist().connect(g.s->get_single_oterm(), first_sdata);
    // Rows with different drivers feed the second input from d instead of s.
    g.b.netlist().connect((c.same_driver ? g.s : g.d)->get_single_oterm(), second_sdata);
    g.start();
    // The settings are placed after start, directly on the lab manager, before the repair runs.
    if (c.first_set) g.lab_mgr->set_dedicated_disable(first_sdata);
    if (c.second_set) g.lab_mgr->set_dedicated_disable(second_sdata);
    cfg_set_value("msg_debug_level.VESK", "2");
    host_test::MESSAGE_CAPTURE capture;
    g.vesk()->repair_sdata_dedicated_disable();
    EXPECT_EQ(g.lab_mgr->has_dedicated_disable(first_sdata), c.first_after);
    EXPECT_EQ(g.lab_mgr->has_dedicated_disable(second_sdata), c.second_after);
    const bool changed = c.first_after != c.first_set || c.second_after != c.second_set;
    // The repair message appears exactly when an input gained the setting.
    EXPECT_EQ(capture.contains("Repair dedicated-disable at iterm"), changed);
  }
}

TEST(DedicatedDisable, SyncDataRepairOffWithItsKey) {
  PAIR_SETUP t;
  auto& f = t.f;
  // The setup takes only the fixture from PAIR_SETUP and does not call pair(). Both sync-data
  // inputs are driven by s.
  CDB_ATOM_NODE* first = f.reg(1, 0);
  CDB_ATOM_NODE* second = f.reg(2, 0);
  CDB_ATOM_ITERM* first_sdata = first->create_input_term(DB_SDATA);
  CDB_ATOM_ITERM* second_sdata = second->create_input_term(DB_SDATA);
  f.b.netlist().connect(f.s->get_single_oterm(), first_sdata);
  f.b.netlist().connect(f.s->get_single_oterm(), second_sdata);
  t.start();
  f.lab_mgr->set_dedicated_disable(first_sdata);
  cfg_set_value("vesk_repair_sdata_dedicated_disable", "off");
  f.vesk()->repair_sdata_dedicated_disable();
  // With the repair key off, the first input's setting is not copied, although both inputs share a
  // driver.
  EXPECT_FALSE(f.lab_mgr->has_dedicated_disable(second_sdata));
}

}  // namespace
