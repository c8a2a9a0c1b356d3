// Device-family cell rules: outputs of extended LUTs and arithmetic cells
// under constant inputs, and the input exchange of an extended LUT.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>

#include "cdb/cdb_lut_inversion.h"
#include "fmain/fmain_vpr_facade.h"
#include "modify/vesk_ctree.h"
#include "place/lab_manager.h"
#include "retime/vesk_rtm_sb.h"
#include "retime/vesk_rtm_vr.h"
#include "vesk_retime_fixture.h"

namespace {

// Short names for the input states the device rules read; other state values (the 3 used below)
// count as a fixed input.
constexpr int GND = VESK_BWD_INPUT::GND;
constexpr int VCC = VESK_BWD_INPUT::VCC;
constexpr int MUTABLE = VESK_BWD_INPUT::MUTABLE;

// Fills the states in list order from position 0. Positions past the end of the list keep
// VESK_BWD_INPUT's default state, so the Solbright cases below give seven values and leave the
// eighth at that default.
std::array<VESK_BWD_INPUT, 8> inputs(std::initializer_list<int> states) {
  std::array<VESK_BWD_INPUT, 8> out;
  int i = 0;
  for (int state : states) out[i++].state = state;
  return out;
}

// Internal errors become exceptions only while `throwing` is alive. The call must raise one, and
// the failed check's expression text must equal `expression` character for character, so a
// reworded assertion in the rules breaks these tests.
void expect_internal_error(const std::function<void()>& call, const std::string& expression) {
  host_test::THROWING_INTERNAL_ERRORS throwing;
  try {
    call();
    ADD_FAILURE() << "no internal error: " << expression;
  } catch (const host_test::INTERNAL_ERROR& error) {
    EXPECT_EQ(error.expression, expression);
  }
}

// The design is started before the rules are made because the rule constructors check the current
// family, as the expressions in BrokenPreconditionsAreInternalErrors show.
struct RULES_TEST : ::testing::TestWithParam<DEV_FAMILY_ENUM> {
  RETIME_FIXTURE f{GetParam()};
  RULES_TEST() {
    f.start();
    rules = vesk_make_rtm_device();
  }
  std::unique_ptr<VESK_RTM_DEVICE> rules;
};

// Each case gives the input states and the one mask bit they select. For example, "H low: F and G
// select" picks bit 32 + 1 + 4 + 16 = 53, so a mask holding only bit 53 must read false and every
// other mask tested must read true.
TEST(RtmDevice, VarnelExtendedLutOutput) {
  RETIME_FIXTURE f(DEV_FAMILY_VARNEL);
  f.start();
  const VESK_RTM_DEVICE_VR rules;
  const struct {
    const char* name;
    std::array<VESK_BWD_INPUT, 8> in;
    int bit;
  } cases[] = {
      {"all VCC: bit 0 of the low half", inputs({VCC, VCC, VCC, VCC, VCC, VCC, VCC, VCC}), 0},
      {"H low, the rest VCC: bit 0 of the high half", inputs({VCC, VCC, VCC, VCC, VCC, VCC, VCC, GND}), 32},
      {"H high: C selects, F does not", inputs({VCC, VCC, GND, VCC, VCC, GND, VCC, VCC}), 4},
      {"H low: F and G select, C and D do not", inputs({GND, VCC, GND, GND, GND, GND, VCC, GND}), 32 + 1 + 4 + 16},
      {"a fixed input reads as low", inputs({3, VCC, VCC, VCC, VCC, VCC, VCC, VCC}), 1},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(rules.eval_lut_output(0, c.in.data())) << c.name;  // the complement of a 0 bit
    // Together with the next line this shows that the output depends on the selected bit alone.
    // Clearing only that bit gives true, and setting only that bit gives false.
    EXPECT_TRUE(rules.eval_lut_output(~(uint64_t{1} << c.bit), c.in.data())) << c.name;
    EXPECT_FALSE(rules.eval_lut_output(uint64_t{1} << c.bit, c.in.data())) << c.name;
  }
}

// Seven states are given, since the Solbright cell is read by quarters of the 64-bit mask. The
// selected bits are 2, 37, 24 and 52, so the cases reach both halves and quarter 3.
TEST(RtmDevice, SolbrightExtendedLutOutputByQuarter) {
  RETIME_FIXTURE f(DEV_FAMILY_SOLBRIGHT);
  f.start();
  const VESK_RTM_DEVICE_SB rules;
  const struct {
    const char* name;
    std::array<VESK_BWD_INPUT, 8> in;
    int bit;
  } cases[] = {
      {"E and F high: quarter 0, A B C D", inputs({VCC, GND, VCC, VCC, VCC, VCC, VCC}), 2},
      {"E high, F low: quarter 2 with A B C D", inputs({GND, VCC, GND, VCC, VCC, GND, VCC}), 32 + 1 + 4},
      {"E low: G takes C's place", inputs({VCC, VCC, GND, GND, GND, VCC, VCC}), 16 + 8},
      {"E and F low: quarter 3", inputs({VCC, VCC, VCC, VCC, GND, GND, GND}), 48 + 4},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(rules.eval_lut_output(~(uint64_t{1} << c.bit), c.in.data())) << c.name;
    EXPECT_FALSE(rules.eval_lut_output(uint64_t{1} << c.bit, c.in.data())) << c.name;
  }
}

// The inputs select index 4, so f0 is mask bit 4 and f1 is bit 20, the same index in the next
// 16-bit part. Without the physical layout the cell is a full adder. For example, f0 | f1 with the
// carry high gives 1 + 1 + 1 = 3, so the sum is high and the carry out is VCC.
TEST(RtmDevice, VarnelArithmetic) {
  RETIME_FIXTURE f(DEV_FAMILY_VARNEL);
  f.start();
  const auto in = inputs({VCC, VCC, GND, VCC});  // index 4
  const uint64_t f0 = uint64_t{1} << 4, f1 = uint64_t{1} << (16 + 4);
  struct CASE {
    bool physical;
    uint64_t mask;
    int carry_in, carry_out;
    bool sum_low;
  } cases[] = {
      // f0 set passes the carry through; the sum is carry XOR 1.
      {true, f0, VCC, VCC, true},
      {true, f0, GND, GND, false},
      // f0 clear: the carry-out is f1.
      {true, f1, GND, VCC, true},
      {true, 0, VCC, GND, false},
      // Without the physical layout: a full adder of carry, f0 and f1.
      {false, f0 | f1, VCC, VCC, false},
      {false, f0, VCC, VCC, true},
      {false, f1, GND, GND, false},
      {false, 0, GND, GND, true},
  };
  for (const CASE& c : cases) {
    cfg_set_value("varnel_arith_physical_lutmask", c.physical ? "on" : "off");
    // The rules are built inside the loop, after the setting, so that each case runs under its own
    // mask layout.
    const VESK_RTM_DEVICE_VR rules;
    // The share starts at 7 and must still be 7 afterwards. With `shared` false, Varnel arithmetic
    // leaves the share chain untouched.
    int carry = c.carry_in, share = 7;
    EXPECT_EQ(rules.eval_arith_outputs(c.mask, in.data(), false, &carry, &share), c.sum_low);
    EXPECT_EQ(carry, c.carry_out);
    EXPECT_EQ(share, 7);
  }
}

// Brenlow20kt is run with the Solbright rules, which the Solbright constructor accepts. Index 1 is
// the low position and index 9 is the one with the extra 8, so f2_idx1 is bit 33 and f2_idx2 is
// bit 41.
TEST(RtmDevice, SolbrightArithmeticAndItsShareChain) {
  RETIME_FIXTURE f(DEV_FAMILY_BRENLOW20KT);
  f.start();
  const VESK_RTM_DEVICE_SB rules;
  const auto in = inputs({GND, VCC, VCC, VCC, VCC, GND});  // idx1 = 1, idx2 = 1 + 8
  const uint64_t f0 = uint64_t{1} << 1;
  const uint64_t f2_idx1 = uint64_t{1} << (32 + 1);
  const uint64_t f2_idx2 = uint64_t{1} << (32 + 9);
  struct CASE {
    const char* name;
    uint64_t mask;
    bool shared;
    int carry, share_in;
    bool sum_low;
    int carry_out, share_out;
  } cases[] = {
      {"share-in from the mask, 1", f0, false, GND, -1, true, VCC, GND},  // 0 + 1 + 1
      {"share-in from the mask, 0", f0 | f2_idx2 | f2_idx1, false, GND, -1, false, GND, VCC},
      {"share-in given", 0, true, VCC, VCC, true, VCC, GND},
      {"all three", f0 | f2_idx1, true, VCC, VCC, false, VCC, VCC},
  };
  // `share` is read and then overwritten, just like `carry`. The sum adds the carry, f0 and the
  // share-in. For example, "all three" gives 1 + 1 + 1 = 3, so the sum is high and the carry is
  // VCC. The share out is VCC exactly in the cases whose mask sets f2_idx1.
  for (const CASE& c : cases) {
    int carry = c.carry, share = c.share_in;
    EXPECT_EQ(rules.eval_arith_outputs(c.mask, in.data(), c.shared, &carry, &share), c.sum_low) << c.name;
    EXPECT_EQ(carry, c.carry_out) << c.name;
    EXPECT_EQ(share, c.share_out) << c.name;
  }
}

TEST_P(RULES_TEST, BrokenPreconditionsAreInternalErrors) {
  // A carry of 2 is neither VCC nor GND, so the arithmetic call below must fail on its carry
  // check.
  int carry = 2, share = GND;
  const auto mutable_a = inputs({MUTABLE, VCC, VCC, VCC, VCC, VCC, VCC, VCC});
  const auto constant = inputs({VCC, VCC, VCC, VCC, VCC, VCC, VCC, VCC});
  // A LUT output is only evaluated when no input is still MUTABLE.
  expect_internal_error([&] { rules->eval_lut_output(0, mutable_a.data()); }, "inputs[i].state != MUTABLE");
  expect_internal_error([&] { rules->eval_arith_outputs(0, constant.data(), false, &carry, &share); },
                        "*carry == VCC || *carry == GND");
  // The carry is made valid so that the calls below get past the carry check and reach the
  // shared-chain checks.
  carry = GND;
  // Morrowdale gets the Varnel rules: sharing is refused outright, and constructing the Solbright
  // rules fails the family check.
  if (dynamic_cast<VESK_RTM_DEVICE_VR*>(rules.get())) {
    expect_internal_error([&] { rules->eval_arith_outputs(0, constant.data(), true, &carry, &share); }, "!shared");
    expect_internal_error([] { VESK_RTM_DEVICE_SB rules; }, "family() == DEV_FAMILY_SOLBRIGHT || family() == DEV_FAMILY_BRENLOW20KT");
  } else {
    // With sharing allowed, the share must itself be VCC or GND. A share of 5 is neither.
    share = 5;
    expect_internal_error([&] { rules->eval_arith_outputs(0, constant.data(), true, &carry, &share); },
                          "!shared || *share == VCC || *share == GND");
    expect_internal_error([] { VESK_RTM_DEVICE_VR rules; }, "family() == DEV_FAMILY_VARNEL || family() == DEV_FAMILY_MORROWDALE");
  }
}
// One family from each rule set, so both branches of the test run.
INSTANTIATE_TEST_SUITE_P(Families, RULES_TEST, ::testing::Values(DEV_FAMILY_MORROWDALE, DEV_FAMILY_SOLBRIGHT));

// The rules' inversion absorption must agree with the family's LUT library routine on the result,
// the new mask and the restructure flag. It is checked for inputs A, C and G of a seven-input
// extended LUT driven by one pad.
TEST(RtmDevice, AbsorbingAnInversionIsTheFamilyLibrarys) {
  for (DEV_FAMILY_ENUM family : {DEV_FAMILY_VARNEL, DEV_FAMILY_SOLBRIGHT}) {
    RETIME_FIXTURE f(family);
    CDB_ATOM_NODE* a = f.b.input("a");
    CDB_ATOM_NODE* lut = f.b.ext_lut("x", {a, a, a, a, a, a, a}, 0x0123456789abcdefull);
    f.b.output("o", lut);
    f.start();
    const std::unique_ptr<VESK_RTM_DEVICE> rules = vesk_make_rtm_device();
    for (int type : {DB_DATAA, DB_DATAC, DB_DATAG}) {
      const CDB_ATOM_ITERM* iterm = lut->get_input_term_by_type(type);
      bool restructure = false, expected_restructure = false;
      unsigned long long mask = 0x0123456789abcdefull, expected = mask;
      const bool ok = family == DEV_FAMILY_VARNEL ? cdb_atom_absorb_iterm_inv_vr(iterm, &expected_restructure, &expected)
                                                  : cdb_atom_absorb_iterm_inv(iterm, &expected_restructure, &expected);
      EXPECT_EQ(rules->absorb_iterm_inversion(iterm, &restructure, &mask), ok);
      EXPECT_EQ(mask, expected);
      EXPECT_EQ(restructure, expected_restructure);
    }
  }
}

// An extended LUT with some of C, D, F, G driven: who drives each afterwards.
struct EXCHANGE_TEST : ::testing::Test {
  // Pad k drives the LUT's k-th input, so C is p2, D p3, F p5 and G p6. Any of C, D, F, G not kept
  // is disconnected. C and G get a2c metadata before start, so the tests can follow where it
  // moves.
  void build(DEV_FAMILY_ENUM family, bool c, bool d, bool fx, bool g) {
    fixture = std::make_unique<RETIME_FIXTURE>(family);
    DESIGN_BUILDER& b = fixture->b;
    for (int k = 0; k < 8; ++k) pads[k] = b.input(RETIME_FIXTURE::numbered("p", k));
    lut = b.ext_lut("x", {pads[0], pads[1], pads[2], pads[3], pads[4], pads[5], pads[6], pads[7]}, 0);
    b.output("o", lut);
    const bool keep[4] = {c, d, fx, g};
    for (int k = 0; k < 4; ++k)
      if (!keep[k]) b.netlist().disconnect(lut->get_input_term_by_type(TYPES[k]));
    b.a2c_metadata(lut->get_input_term_by_type(DB_DATAC));
    b.a2c_metadata(lut->get_input_term_by_type(DB_DATAG));
    fixture->start();
  }
  CDB_ATOM_ITERM* in(int type) const { return lut->get_input_term_by_type(type); }
  // The pad driving each of C, D, F, G: its number, -1 when undriven.
  std::array<int, 4> drivers() const {
    std::array<int, 4> out{};
    for (int k = 0; k < 4; ++k) {
      const CDB_ATOM_OTERM* source = in(TYPES[k])->get_source();
      out[k] = -1;
      for (int p = 0; p < 8; ++p)
        if (source == pads[p]->get_single_oterm()) out[k] = p;
    }
    return out;
  }
  bool a2c(int type) const { return VESK_DESIGN::Get()->m_lab_mgr->has_a2c_metadata(in(type)); }

  // This order sets the meaning of the index in both `keep[]` and `drivers()`.
  static constexpr int TYPES[4] = {DB_DATAC, DB_DATAD, DB_DATAF, DB_DATAG};
  std::unique_ptr<RETIME_FIXTURE> fixture;
  CDB_ATOM_NODE* pads[8];
  CDB_ATOM_NODE* lut = nullptr;
};

TEST_F(EXCHANGE_TEST, VarnelTradesCWithFAndDWithG) {
  build(DEV_FAMILY_MORROWDALE, true, false, false, true);
  // The digest and the marker are taken before the exchange, so rolling back the tree must restore
  // the netlist exactly, a2c metadata included.
  const std::string before = fixture->digest();
  VESK_CTREE* tree = VESK_AMU::Get()->ctree();
  VESK_CTREE_MARKER* marker = tree->get_marker();
  std::unordered_set<CDB_ATOM_ITERM*> tracked{in(DB_DATAC)};
  vesk_make_rtm_device()->swap_extended_lut_inputs(lut, &tracked);
  // Only C and G were driven: C's signal moves to F, G's to D.
  EXPECT_EQ(drivers(), (std::array<int, 4>{-1, 6, 2, -1}));
  EXPECT_FALSE(a2c(DB_DATAC));
  EXPECT_TRUE(a2c(DB_DATAF));
  EXPECT_TRUE(a2c(DB_DATAD));
  EXPECT_FALSE(a2c(DB_DATAG));
  EXPECT_EQ(tracked, std::unordered_set<CDB_ATOM_ITERM*>{in(DB_DATAC)});  // one side driven: not followed
  tree->goto_marker(marker);
  tree->free_marker(marker);
  EXPECT_EQ(fixture->digest(), before);
  EXPECT_TRUE(a2c(DB_DATAC));
  EXPECT_TRUE(a2c(DB_DATAG));
}

// With all four driven, C and F trade and so do D and G, which gives drivers 5, 6, 2, 3. The
// tracked C terminal is replaced by F.
TEST_F(EXCHANGE_TEST, VarnelFollowsTrackedTerminalsWhenBothAreDriven) {
  build(DEV_FAMILY_VARNEL, true, true, true, true);
  std::unordered_set<CDB_ATOM_ITERM*> tracked{in(DB_DATAC), in(DB_DATAD), in(DB_DATAG)};
  vesk_make_rtm_device()->swap_extended_lut_inputs(lut, &tracked);
  EXPECT_EQ(drivers(), (std::array<int, 4>{5, 6, 2, 3}));
  // C moved to F; D and G both tracked: nothing to follow.
  EXPECT_EQ(tracked, (std::unordered_set<CDB_ATOM_ITERM*>{in(DB_DATAF), in(DB_DATAD), in(DB_DATAG)}));
}

// Solbright trades only C and G: C now reads p6 and G reads p2, while D and F keep p3 and p5. The
// tracked G is followed to C.
TEST_F(EXCHANGE_TEST, SolbrightTradesCWithG) {
  build(DEV_FAMILY_SOLBRIGHT, true, true, true, true);
  std::unordered_set<CDB_ATOM_ITERM*> tracked{in(DB_DATAG)};
  vesk_make_rtm_device()->swap_extended_lut_inputs(lut, &tracked);
  EXPECT_EQ(drivers(), (std::array<int, 4>{6, 3, 5, 2}));
  EXPECT_EQ(tracked, std::unordered_set<CDB_ATOM_ITERM*>{in(DB_DATAC)});
  EXPECT_TRUE(a2c(DB_DATAC));  // both had metadata: no change
  EXPECT_TRUE(a2c(DB_DATAG));
}

// Neither C nor F is driven, so there is nothing to trade on the C side. Once the extended-LUT bit
// is cleared, the refusal comes from the cell check instead.
TEST_F(EXCHANGE_TEST, RefusedWithoutTheSignalsItTrades) {
  build(DEV_FAMILY_VARNEL, false, true, false, true);
  expect_internal_error([&] { vesk_make_rtm_device()->swap_extended_lut_inputs(lut, nullptr); },
                        "(data_c_is_connected || data_f_is_connected) && (data_d_is_connected || data_g_is_connected)");
  lut->set_bit(CDB_ATOM_BITS_EXTENDED_LUT, false);
  expect_internal_error([&] { vesk_make_rtm_device()->swap_extended_lut_inputs(lut, nullptr); },
                        "comb->is_lcell_comb() && comb->test_bit(CDB_ATOM_BITS_EXTENDED_LUT)");
}

// Solbright needs both C and G driven. F being driven does not stand in for C.
TEST_F(EXCHANGE_TEST, SolbrightRefusedWithAnUndrivenC) {
  build(DEV_FAMILY_SOLBRIGHT, false, true, true, true);
  expect_internal_error([&] { vesk_make_rtm_device()->swap_extended_lut_inputs(lut, nullptr); },
                        "data_c != nullptr && data_g != nullptr");
}

}  // namespace
