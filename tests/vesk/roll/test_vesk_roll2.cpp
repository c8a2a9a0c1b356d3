// The roller on a LUT whose four inputs arrive through chains of different
// depth: r0 -> DATAA, n1 -> DATAB, n3 -> DATAC, n2 -> DATAD, where
// r0 -> n1 -> n2 -> n3 is a LUT chain, so DATAC is the most critical input,
// then DATAD, DATAB and DATAA.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

#include "design/host_design.h"
#include "fmain/fmain_vpr_facade.h"
#include "place/lab_manager.h"
#include "modify/vesk_ctree.h"
#include "timing/vesk_tdb_api.h"
#include "design_builder.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "host_test/host_test.h"
#include "cfg/cfg.h"
#include "util/vesk_message.h"
#include "pti/pti_dem_misc.h"
#include "roll/vesk_roll2.h"
#include "roll/vesk_roll_soln.h"
#include "sta/sta.h"
#include "tdc/tdc_accessories.h"

namespace {

constexpr DB_INPUT_PORT_TYPE NONE = dsym_get_max_enum<DB_INPUT_PORT_TYPE>();

// The LUT's function as its drivers see it, through the physical pins they
// arrive on: the logical mask is laid out as a truth table over the pins
// (index bit k set: pin k LOW), then read back for every assignment of the
// driven inputs (bit j of an assignment: the j-th driven input HIGH). Empty
// when two inputs share a pin, which no table can serve.
std::vector<int> function_through_pins(const CDB_ATOM_NODE* lut) {
  std::vector<int> pins;  // per driven input, in port order
  std::vector<int> logical;
  for (int k = 0; k < 6; ++k) {
    const CDB_ATOM_ITERM* iterm = lut->get_input_term_by_type(DB_DATAA + k);
    if (!iterm || !iterm->is_connected()) continue;
    pins.push_back(PTI_DEM_MISC::get_rotated_lut_input(iterm, 28) - DB_DATAA);
    logical.push_back(k);
  }
  const uint64_t mask = vesk_get_lutmask(lut);
  const size_t n = pins.size();
  std::vector<int> table(64, -1);
  std::vector<int> seen(n);
  for (unsigned levels = 0; levels < (1u << n); ++levels) {
    unsigned logical_index = 63, physical_index = 63;  // undriven inputs read LOW
    for (size_t j = 0; j < n; ++j)
      if (levels >> j & 1u) {
        logical_index &= ~(1u << logical[j]);
        physical_index &= ~(1u << pins[j]);
      }
    const int out = static_cast<int>(mask >> logical_index & 1u);
    if (table[physical_index] != -1 && table[physical_index] != out) return {};
    table[physical_index] = out;
  }
  std::vector<int> function;
  for (unsigned levels = 0; levels < (1u << n); ++levels) {
    unsigned physical_index = 63;
    for (size_t j = 0; j < n; ++j)
      if (levels >> j & 1u) physical_index &= ~(1u << pins[j]);
    function.push_back(table[physical_index]);
  }
  return function;
}

class Roll2 : public ::testing::Test {
 protected:
  Roll2() {
    clk = b.clock("clk", 1000);
    CDB_ATOM_NODE* in = b.input("in");
    r0 = b.reg("r0", in, clk);
    n1 = b.lut("n1", {r0}, 0x1);
    n2 = b.lut("n2", {n1}, 0x1);
    n3 = b.lut("n3", {n2}, 0x1);
    lut = b.lut("t", {r0, n1, n3, n2}, 0x8001);
    rt = b.reg("rt", lut, clk);
    b.place(lut, 1, 0, 0);
    b.place(rt, 1, 0, 1);
    b.place(r0, 1, 1, 1);
    b.place(n1, 1, 1, 6);
    b.place(n2, 2, 1, 0);
    b.place(n3, 2, 2, 0);
    design = b.make_current();
    tdc_create_timing_netlist(*design, 2);
    vesk_create_design(static_cast<VESK_STRATEGY_TYPE>(2), VESK_OPTIONS{});
    VESK_AMU::create_instance(true);
    VESK_DESIGN::Get()->m_tdb_api->get_wns_map(wns);
  }
  ~Roll2() override {
    VESK_AMU::destroy_instance();
    vesk_delete_design();
    tdc_destroy_timing_netlist();
  }

  DB_INPUT_PORT_TYPE pin(int port) const {
    return PTI_DEM_MISC::get_saved_pin_rotation(lut->get_input_term_by_type(port));
  }

  struct RESET {
    RESET() { host_test::reset_process(); }
  } reset;
  DESIGN_BUILDER b;
  CDB_ATOM_OTERM* clk;
  CDB_ATOM_NODE *r0, *n1, *n2, *n3, *lut, *rt;
  HOST_DESIGN* design;
  VESK_WNS_MAP wns;
};

TEST_F(Roll2, RanksByCriticalityAndTakesTheHighestFreePins) {
  VESK_ROLL2 roller(0);
  std::vector<VESK_ROLL2::INPUT_DELAY> records;
  ASSERT_TRUE(roller.collect_input_delays(lut, records, wns, false));
  ASSERT_EQ(records.size(), 4u);
  // Deeper chains leave less margin.
  EXPECT_LT(records[2].adjusted_margin, records[3].adjusted_margin);  // DATAC (n3) < DATAD (n2)
  EXPECT_LT(records[3].adjusted_margin, records[1].adjusted_margin);  // DATAD < DATAB (n1)
  EXPECT_LT(records[1].adjusted_margin, records[0].adjusted_margin);  // DATAB < DATAA (r0)

  const std::vector<int> function = function_through_pins(lut);
  ASSERT_EQ(function.size(), 16u);
  ASSERT_TRUE(roller.roll(lut, wns));
  EXPECT_EQ(pin(DB_DATAC), DB_DATAF);  // most critical: the highest pin
  EXPECT_EQ(pin(DB_DATAD), DB_DATAE);
  EXPECT_EQ(pin(DB_DATAB), DB_DATAD);
  EXPECT_EQ(pin(DB_DATAA), DB_DATAC);
  EXPECT_EQ(function_through_pins(lut), function);  // the drivers see the same LUT
}

// The least critical input sits on the highest pin already: the most
// critical one takes that pin, and the other moves down, off it.
TEST_F(Roll2, AnInputWhosePinIsTakenMovesOff) {
  PTI_DEM_MISC::save_pin_rotation(lut->get_input_term_by_type(DB_DATAA), DB_DATAF);
  const std::vector<int> function = function_through_pins(lut);
  ASSERT_EQ(function.size(), 16u);
  VESK_ROLL2 roller(0);
  ASSERT_TRUE(roller.roll(lut, wns));
  EXPECT_EQ(pin(DB_DATAC), DB_DATAF);
  EXPECT_EQ(function_through_pins(lut), function);
}

TEST_F(Roll2, UndoRestoresTheRotationIncludingNone) {
  PTI_DEM_MISC::save_pin_rotation(lut->get_input_term_by_type(DB_DATAA), DB_DATAB);
  VESK_CTREE* tree = VESK_AMU::Get()->ctree();
  VESK_CTREE_MARKER* m = tree->get_marker();
  VESK_ROLL2 roller(0);
  ASSERT_TRUE(roller.roll(lut, wns));
  EXPECT_NE(pin(DB_DATAC), NONE);
  tree->goto_marker(m);
  tree->free_marker(m);
  EXPECT_EQ(pin(DB_DATAA), DB_DATAB);
  for (int port : {DB_DATAB, DB_DATAC, DB_DATAD}) EXPECT_EQ(pin(port), NONE) << port;
}

TEST_F(Roll2, ARolledLutStaysAndALutOutsideASlotIsRefused) {
  VESK_ROLL2 roller(0);
  ASSERT_TRUE(roller.roll(lut, wns));
  // Rolled already: a second roll finds every input where it belongs.
  EXPECT_FALSE(roller.roll(lut, wns));
  EXPECT_EQ(pin(DB_DATAC), DB_DATAF);
  EXPECT_EQ(pin(DB_DATAA), DB_DATAC);
  VESK_AMU::Get()->remove_from_lab(n3);
  EXPECT_FALSE(roller.roll(n3, wns));
}

TEST_F(Roll2, ChoosePinMovesDownOnlyWhenItsPinWasTaken) {
  VESK_ROLL2 roller(0);
  std::set<int> taken{DB_DATAF, DB_DATAE, DB_DATAD, DB_DATAC};
  int free_pins = 3;
  const CDB_ATOM_ITERM* datae = lut->create_input_term(DB_DATAE);
  // Its own pin DATAE is taken: it goes to the next free pin below.
  EXPECT_EQ(roller.choose_pin(taken, DB_DATAE, datae, ~0, 0, 4, &free_pins, false, false), DB_DATAB);
  // An empty legal mask keeps the pin without reserving it.
  std::set<int> none;
  EXPECT_EQ(roller.choose_pin(none, DB_DATAE, datae, 0, 0, 4, &free_pins, false, false), NONE);
  EXPECT_TRUE(none.empty());
}

}  // namespace

namespace {

// DATAA, the least critical input, is pinned to its own pin but sits on
// DATAF; the most critical input takes DATAF first. DATAA goes back to its
// own pin rather than share DATAF, and the function stays.
TEST_F(Roll2, AnInputDisplacedFromItsPinnedPinGoesBackToIt) {
  CDB_ATOM_ITERM* a = lut->get_input_term_by_type(DB_DATAA);
  PTI_DEM_MISC::save_pin_rotation(a, DB_DATAF);
  design->facade().get_lab_mgr()->set_a2c_metadata(a);
  const std::vector<int> function = function_through_pins(lut);
  ASSERT_EQ(function.size(), 16u);
  VESK_ROLL2 roller(0);
  std::set<int> taken{DB_DATAF};
  int free_pins = 3;
  EXPECT_EQ(roller.choose_pin(taken, DB_DATAF, a, ~0, 0, 0, &free_pins, false, false), DB_DATAA);
  EXPECT_TRUE(roller.roll(lut, wns));
  EXPECT_EQ(pin(DB_DATAA), DB_DATAA);
  EXPECT_EQ(function_through_pins(lut), function);
}

// An input beyond the mask's (G, an extended LUT's) keeps its pin: the most
// critical input, which would take the highest pin, takes the next one, and
// no pin carries two signals.
TEST_F(Roll2, AnInputBeyondTheMasksKeepsItsPin) {
  CDB_ATOM_ITERM* g = lut->create_input_term(DB_DATAG);
  design->netlist()->connect(r0->get_single_oterm(), g);
  PTI_DEM_MISC::save_pin_rotation(g, DB_DATAF);
  VESK_ROLL2 roller(0);
  ASSERT_TRUE(roller.roll(lut, wns));
  EXPECT_EQ(pin(DB_DATAG), DB_DATAF);
  EXPECT_EQ(pin(DB_DATAC), DB_DATAE);
  std::set<int> pins;
  for (const CDB_ATOM_ITERM* iterm : lut->iterms())
    if (iterm->get_source()) EXPECT_TRUE(pins.insert(PTI_DEM_MISC::get_rotated_lut_input(iterm, 0)).second);
}

// Should an input keep a pin that another one was given, the roll would put
// two signals on one pin: the check names that pin, and only then.
TEST_F(Roll2, TwoSignalsOnOnePinAreFound) {
  CDB_ATOM_ITERM* a = lut->get_input_term_by_type(DB_DATAA);
  CDB_ATOM_ITERM* d = lut->get_input_term_by_type(DB_DATAD);
  PTI_DEM_MISC::save_pin_rotation(a, DB_DATAF);
  VESK_ROLL2 roller(0);
  const std::vector<VESK_ROLL2::INPUT_DELAY> records{{d->get_source(CDB_TRAVERSE::LOCAL), d, 0, 3},
                                                     {a->get_source(CDB_TRAVERSE::LOCAL), a, 0, 0}};
  EXPECT_EQ(roller.shared_pin(lut, records, {DB_DATAF, NONE}), DB_DATAF);  // a stays on DATAF
  EXPECT_EQ(roller.shared_pin(lut, records, {DB_DATAF, DB_DATAA}), NONE);
}

}  // namespace

namespace {

// Rollers that break the LUT on purpose, to show the verification sees it.
struct SHARED_PIN_ROLLER : VESK_ROLL2 {
  SHARED_PIN_ROLLER() : VESK_ROLL2(0) {}
  bool roll(CDB_ATOM_NODE* lut, VESK_WNS_MAP&) override {
    PTI_DEM_MISC::save_pin_rotation(lut->get_input_term_by_type(DB_DATAA), DB_DATAB);  // B stays on B
    return true;
  }
};
// Exchanges the signals of A and C without permuting the mask.
struct SWAPPING_ROLLER : VESK_ROLL2 {
  SWAPPING_ROLLER() : VESK_ROLL2(0) {}
  bool roll(CDB_ATOM_NODE* lut, VESK_WNS_MAP&) override {
    CDB_ATOM_ITERM* a = lut->get_input_term_by_type(DB_DATAA);
    CDB_ATOM_ITERM* c = lut->get_input_term_by_type(DB_DATAC);
    CDB_ATOM_OTERM *sa = a->get_source(), *sc = c->get_source();
    CDB_ATOM_NETLIST* netlist = lut->get_parent_netlist();
    netlist->disconnect(a);
    netlist->disconnect(c);
    netlist->connect(sc, a);
    netlist->connect(sa, c);
    return true;
  }
};

class RollVerify : public Roll2 {
 protected:
  RollVerify() { cfg_set_value("msg_debug_level.VESK", "2"); }
  ~RollVerify() override { cfg_set_value("msg_debug_level.VESK", ""); }
  // The solution's try, with verification on; the messages it printed.
  std::vector<std::string> implement(VESK_ROLL2& roller, bool verify, bool* result = nullptr) {
    host_test::MESSAGE_CAPTURE capture;
    VESK_ROLL_SOLN soln(&roller, &wns, verify);
    soln.m_oterm = lut->get_single_oterm();
    const bool rolled = soln.implement();
    if (result) *result = rolled;
    return capture.texts();
  }
  static bool said(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
  size_t atoms() const {
    size_t n = 0;
    for (const CDB_ATOM_NODE* atom : design->netlist()->nodes(CDB_TRAVERSE::FLATTEN)) n += atom != nullptr;
    return n;
  }
};

TEST_F(RollVerify, ARollIsCheckedOnACopyThatGoesAgain) {
  VESK_ROLL2 roller(0);
  const size_t before = atoms();
  bool rolled = false;
  const auto texts = implement(roller, true, &rolled);
  EXPECT_TRUE(rolled);
  EXPECT_TRUE(said(texts, "Verification SUCCEEDED"));
  EXPECT_FALSE(said(texts, "Verification FAILED"));
  EXPECT_EQ(atoms(), before);
  EXPECT_EQ(pin(DB_DATAC), DB_DATAF);
}

TEST_F(RollVerify, OffOrRefusedRollsWithoutACopy) {
  VESK_ROLL2 roller(0);
  EXPECT_FALSE(said(implement(roller, false), "Verification SUCCEEDED"));
  EXPECT_EQ(pin(DB_DATAC), DB_DATAF);
  // A LUT the duplication rules refuse is rolled unchecked.
  PTI_DEM_MISC::delete_node_pin_rotation(lut);
  lut->set_modifiable(false);
  bool rolled = false;
  const auto texts = implement(roller, true, &rolled);
  lut->set_modifiable(true);
  EXPECT_TRUE(rolled);
  EXPECT_FALSE(said(texts, "Verification SUCCEEDED"));
}

TEST_F(RollVerify, WrongRollsAreCaughtAtThePins) {
  SHARED_PIN_ROLLER shared;
  bool rolled = false;
  EXPECT_TRUE(said(implement(shared, true, &rolled), "Verification FAILED"));
  EXPECT_TRUE(rolled);  // reported only: the try goes on
  PTI_DEM_MISC::delete_node_pin_rotation(lut);
  // C and A swapped with the mask left: only an asymmetric function shows it.
  lut->set_lutmask(CDB_LUTMASK(4, 0x00F1));
  SWAPPING_ROLLER swapping;
  const size_t before = atoms();
  EXPECT_TRUE(said(implement(swapping, true), "Verification FAILED"));
  EXPECT_EQ(atoms(), before);
}

}  // namespace
