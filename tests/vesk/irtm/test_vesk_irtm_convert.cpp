// Slot registers of an accepted in-routing move converted to ALM registers:
// kept when timing allows, and a conversion that cannot finish takes the move
// back as an ordinary rejected transaction does.
#include "cut/cut_atom_util.h"
#include "host_test/host_test.h"
#include "irtm/vesk_irtm_init_state.h"
#include "vesk_irtm_fixture.h"

namespace {

// The slot move design, counting the slot registers left.
struct CONVERT_DESIGN : SLOT_MOVE_DESIGN {
  explicit CONVERT_DESIGN(DEV_FAMILY_ENUM family) : SLOT_MOVE_DESIGN(family) {}
  int slot_registers() const {
    int count = 0;
    for (const CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN)) count += atom->is_ff() && util()->is_vimo(atom);
    return count;
  }
};

TEST(IrtmConvert, AConvertedSlotRegisterBecomesAnAlmRegisterAtItsPlace) {
  CONVERT_DESIGN f(DEV_FAMILY_VARNEL);
  cfg_set_value("vesk_irtm_convert_to_alm", "on");
  cfg_set_value("msg_debug_level.VESK", "2");
  f.start();
  host_test::MESSAGE_CAPTURE messages;
  const bool kept = f.move_r_dst();
  bool converted = false;
  for (const std::string& text : messages.texts()) converted = converted || text.find("Successfully converted 1 VIMO to ALM") != std::string::npos;
  ASSERT_TRUE(kept);
  EXPECT_TRUE(converted);
  EXPECT_EQ(f.slot_registers(), 0);
  EXPECT_TRUE(CUT_VIMO_UTIL::is_ff_bypassed(f.r_dst));
  // An ALM register (a place-block site) now feeds r_dst.
  const CDB_ATOM_NODE* alm = IRTM_FIXTURE::data(f.r_dst)->get_source()->get_my_node();
  EXPECT_TRUE(alm->is_ff());
  EXPECT_NE(alm, f.r_src);
  EXPECT_GE(static_cast<int>(alm->get_location_index()), 0);
  EXPECT_FALSE(util()->is_vimo(alm));
  EXPECT_EQ(f.engine().domain().m_accepted_count, 1);
}

// A slot register that powers up high cannot be converted: the accepted move
// is taken back while it is still on the stack, and the engine's records are
// those of an undone transaction.
TEST(IrtmConvert, AHighSlotRegisterTakesTheWholeMoveBack) {
  for (const bool convert : {false, true}) {
    SCOPED_TRACE(convert);
    CONVERT_DESIGN f(DEV_FAMILY_VARNEL);
    for (CDB_ATOM_NODE* atom : f.b.netlist().nodes())
      if (atom->is_ff()) atom->set_power_up_high(true);
    cfg_set_value("vesk_irtm_convert_to_alm", convert ? "on" : "off");
    f.start();
    const IRTM_FIXTURE::STATE before = f.state();
    const bool kept = f.move_r_dst();
    if (!convert) {
      // Without conversion the move stands on this fixture.
      ASSERT_TRUE(kept);
      continue;
    }
    EXPECT_FALSE(kept);
    EXPECT_TRUE(f.engine().move_stack().empty());
    EXPECT_EQ(f.engine().domain().m_accepted_count, 0);
    EXPECT_EQ(f.engine().domain().m_domain_wns, f.start_wns);
    EXPECT_FALSE(CUT_VIMO_UTIL::is_ff_bypassed(f.r_dst));
    EXPECT_TRUE(f.ff(f.r_dst)->was_tried(IRTM_BACKWARD));
    EXPECT_FALSE(f.ff(f.r_dst)->is_deleted());
    EXPECT_EQ(f.slot_registers(), 0);
    f.expect_state(before);
  }
}

// What failed in one run of the step is not tried again in the next run of
// the same call: the step keeps the tried masks over its engines.
TEST(IrtmConvert, AFailedMoveIsNotRepeatedByTheNextRunOfTheCall) {
  CONVERT_DESIGN f(DEV_FAMILY_VARNEL);
  for (CDB_ATOM_NODE* atom : f.b.netlist().nodes())
    if (atom->is_ff()) atom->set_power_up_high(true);
  cfg_set_value("vesk_irtm_convert_to_alm", "on");
  f.start(false);
  IRTM_TRIED_MASKS tried;
  f.make_engine(&tried);
  ASSERT_FALSE(f.move_r_dst());
  f.engine().finalize(false);
  EXPECT_EQ(tried.count(f.r_dst->get_id()), 1u);
  f.make_engine(&tried);
  EXPECT_TRUE(f.ff(f.r_dst)->was_tried(IRTM_BACKWARD));
  // An engine of another call starts afresh.
  f.make_engine();
  EXPECT_FALSE(f.ff(f.r_dst)->was_tried(IRTM_BACKWARD));
}

}  // namespace
