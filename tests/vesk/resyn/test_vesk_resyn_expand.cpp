// Cone expansion: what is absorbed first, the limits that end it with the
// function from before, kept LUTs, area mode; and which LUTs are candidates.
#include <gtest/gtest.h>

#include "resyn/vesk_divisor.h"
#include "resyn/vesk_resyn.h"
#include "resyn/vesk_vars.h"
#include "resyn_fixture.h"
#include "resyn_network.h"

namespace {

// XOR of n inputs (the mask index is active low).
uint64_t parity_mask(int n) {
  // Bit i is set when an odd number of the n low bits of i are 0, since a 0 index bit means the
  // input is high; for n = 1 only index 0 is set, giving 0x1, the function A.
  uint64_t mask = 0;
  for (unsigned i = 0; i < (1u << n); ++i)
    if (__builtin_popcount(~i & ((1u << n) - 1)) % 2) mask |= uint64_t{1} << i;
  return mask;
}

// A LUT whose one input is the fastest (F).
CDB_ATOM_NODE* fast_input_lut(RESYN_FIXTURE& f, const std::string& name, CDB_ATOM_NODE* source) {
  CDB_ATOM_NODE* lut = f.lut(name, {}, 0);
  // The LUT is built empty and fed on F alone, the fastest input, so its output arrives earlier
  // than that of LUTs using the slow inputs.
  f.b.netlist().connect(source->get_output_term_by_type(DB_REG_OUT), lut->create_input_term(DB_DATAF));
  // Six-input mask that passes F through.
  lut->set_lutmask(CDB_LUTMASK(6, lut_mask("F", 6)));
  return lut;
}

// Result of one expansion: the absorbed LUTs in order with the root first, the kept LUT count, the
// support size of the function's lower bound and whether expand succeeded.
struct EXPANSION {
  std::vector<CDB_ATOM_NODE*> nodes;
  int kept = 0;
  int support = 0;
  bool ok = false;
};

EXPANSION expand(RESYN_FIXTURE& f, CDB_ATOM_NODE* root, bool area_mode = false) {
  // A fresh engine per call, so nothing from an earlier root remains.
  VESK_RESYN engine(-1, area_mode);
  engine.prepare_lut_delays();
  const VESK_WNS_MAP wns = f.wns();
  engine.begin(root, &wns);
  EXPANSION out;
  out.ok = engine.expand(root);
  out.nodes = engine.m_expand_nodes;
  out.kept = engine.m_kept_luts;
  out.support = engine.divisor()->state().m_low.support_size();
  // The root heads the node list but is not counted as expanded, hence one less than the list
  // size.
  EXPECT_EQ(engine.m_expanded_luts, static_cast<int>(out.nodes.size()) - 1);
  engine.end();
  return out;
}

TEST(ResynExpand, TheLatestArrivingFaninGoesFirstAndTiesGoInSupportOrder) {
  RESYN_FIXTURE f;
  std::vector<CDB_ATOM_NODE*> s;
  for (int k = 0; k < 6; ++k) s.push_back(f.source(vesk_format("s%d", k)));
  CDB_ATOM_NODE* la = f.lut("la", {s[0], s[1]}, lut_mask("A & B", 2));
  CDB_ATOM_NODE* lb = f.lut("lb", {s[2], s[3]}, lut_mask("A & B", 2));
  CDB_ATOM_NODE* lc = f.lut("lc", {s[4], s[5]}, lut_mask("A & B", 2));
  CDB_ATOM_NODE* late = f.lut("late", {lc}, lut_mask("!A", 1));
  CDB_ATOM_NODE* ab = f.lut("ab", {la, lb}, lut_mask("A | B", 2), 2, 1);
  CDB_ATOM_NODE* ba = f.lut("ba", {lb, la}, lut_mask("A | B", 2), 2, 1);
  CDB_ATOM_NODE* deep = f.lut("deep", {la, late}, lut_mask("A | B", 2), 2, 1);
  for (CDB_ATOM_NODE* root : {ab, ba, deep}) f.sink("q_" + root->get_name(), root);
  f.start();
  // ab and ba read la and lb, which arrive together, in opposite orders; the tie goes by support
  // order, so the absorption order flips with them.
  EXPECT_EQ(expand(f, ab).nodes, (std::vector<CDB_ATOM_NODE*>{ab, la, lb}));
  EXPECT_EQ(expand(f, ba).nodes, (std::vector<CDB_ATOM_NODE*>{ba, lb, la}));
  // late sits behind lc and arrives last, so it is absorbed first; la and lc, both one LUT deep,
  // are then left and la goes before lc.
  EXPECT_EQ(expand(f, deep).nodes, (std::vector<CDB_ATOM_NODE*>{deep, late, la, lc}));
}

TEST(ResynExpand, AChainStopsAfterTwentyAbsorptions) {
  RESYN_FIXTURE f(20000);
  CDB_ATOM_NODE* previous = f.source("s");
  for (int i = 0; i < 24; ++i)
    previous = f.lut(vesk_format("c%d", i), {previous}, lut_mask("!A", 1), i < 20 ? 2 : 4, i < 20 ? 0 : 1);
  f.sink("q", previous);
  f.start();
  const EXPANSION e = expand(f, previous);
  // The root plus twenty absorbed inverters; the rest of the chain stays outside.
  EXPECT_EQ(e.nodes.size(), 21u);
  // Each inverter keeps a single signal, so only the absorption count can end this expansion.
  EXPECT_EQ(e.support, 1);
}

TEST(ResynExpand, SixteenSignalsEndTheExpansionWithoutTryingTheNextLut) {
  RESYN_FIXTURE f;
  std::vector<CDB_ATOM_NODE*> wide;
  const std::string and6 = "A & B & C & D & E & F";
  for (int l = 0; l < 3; ++l) {
    std::vector<CDB_ATOM_NODE*> s;
    for (int k = 0; k < 6; ++k) s.push_back(f.source(vesk_format("s%d_%d", l, k)));
    wide.push_back(f.lut(vesk_format("w%d", l), {s[0], s[1], s[2], s[3], s[4], s[5]}, lut_mask(and6.c_str(), 6)));
  }
  // Earlier than the wide ones: read on the fastest input; absorbing it
  // would keep 14 signals.
  CDB_ATOM_NODE* narrow = fast_input_lut(f, "narrow", f.source("t"));
  CDB_ATOM_NODE* root = f.lut("root", {wide[0], wide[1], wide[2], narrow}, lut_mask("A | B | C | D", 4), 2, 1);
  f.sink("q", root);
  f.start();
  const EXPANSION e = expand(f, root);
  // Absorbing w0 gives 3 + 6 = 9 signals and w1 gives 2 + 12 = 14; w2 would give 1 + 18 = 19, over
  // 16, and the expansion ends there although narrow, which comes after it, would have stayed at
  // 14.
  EXPECT_EQ(e.nodes, (std::vector<CDB_ATOM_NODE*>{root, wide[0], wide[1]}));
  EXPECT_EQ(e.support, 14);
}

TEST(ResynExpand, FiveThousandLiteralsEndTheExpansion) {
  // The parity of 7 signals has 448 literals, of 11 signals 11264.
  RESYN_FIXTURE f;
  std::vector<CDB_ATOM_NODE*> xors;
  for (int l = 0; l < 3; ++l) {
    std::vector<CDB_ATOM_NODE*> s;
    for (int k = 0; k < 5; ++k) s.push_back(f.source(vesk_format("s%d_%d", l, k)));
    xors.push_back(f.lut(vesk_format("x%d", l), {s[0], s[1], s[2], s[3], s[4]}, parity_mask(5)));
  }
  CDB_ATOM_NODE* root = f.lut("root", {xors[0], xors[1], xors[2]}, parity_mask(3), 2, 1);
  f.sink("q", root);
  f.start();
  const EXPANSION e = expand(f, root);
  // x0 brings the function to 2 + 5 = 7 signals; x1 would make 11, whose parity is far over 5000
  // literals, so the expansion stops with the 7-signal function.
  EXPECT_EQ(e.nodes, (std::vector<CDB_ATOM_NODE*>{root, xors[0]}));
  EXPECT_EQ(e.support, 7);
}

TEST(ResynExpand, AFaninWithOutsideLoadsIsKeptAndItsInputsAreNotAbsorbed) {
  RESYN_FIXTURE f;
  CDB_ATOM_NODE* s1 = f.source("s1");
  CDB_ATOM_NODE* s2 = f.source("s2");
  CDB_ATOM_NODE* s3 = f.source("s3");
  CDB_ATOM_NODE* s4 = f.source("s4");
  CDB_ATOM_NODE* lb = f.lut("lb", {s3, s4}, lut_mask("A & B", 2));
  CDB_ATOM_NODE* la = f.lut("la", {lb, s2}, lut_mask("A | B", 2));
  CDB_ATOM_NODE* root = f.lut("root", {la, s1}, lut_mask("A & B", 2), 2, 1);
  f.sink("q", root);
  // This extra load makes la a kept LUT.
  f.sink("outside", la);
  f.start();
  const EXPANSION e = expand(f, root);
  // la is absorbed but kept and lb behind it is not absorbed, so the support is s1, s2 and lb.
  EXPECT_EQ(e.nodes, (std::vector<CDB_ATOM_NODE*>{root, la}));
  EXPECT_EQ(e.kept, 1);
  EXPECT_EQ(e.support, 3);
}

TEST(ResynExpand, AreaModeAbsorbsOnlySingleLoadFaninsThatKeepOneLutsWorthOfInputs) {
  RESYN_FIXTURE f;
  std::vector<CDB_ATOM_NODE*> s;
  for (int k = 0; k < 9; ++k) s.push_back(f.source(vesk_format("s%d", k)));
  CDB_ATOM_NODE* single = f.lut("single", {s[0], s[1]}, lut_mask("A & B", 2));
  CDB_ATOM_NODE* shared = f.lut("shared", {s[2], s[3]}, lut_mask("A & B", 2));
  CDB_ATOM_NODE* wide = f.lut("wide", {s[3], s[4], s[5], s[6], s[7], s[8]}, lut_mask("A & B & C & D & E & F", 6));
  CDB_ATOM_NODE* root = f.lut("root", {single, shared, wide}, lut_mask("A | B | C", 3), 2, 1);
  // only_shared gives `shared` a second load, and has no single-load LUT fanin of its own.
  CDB_ATOM_NODE* only_shared = f.lut("only_shared", {shared, s[0]}, lut_mask("A | B", 2), 2, 1);
  f.sink("q", root);
  f.sink("q2", only_shared);
  f.start();
  cfg_set_value("msg_debug_level.VESK", "2");
  {
    host_test::MESSAGE_CAPTURE capture;
    VESK_RESYN engine(-1, true);
    engine.m_verbose = 1;
    engine.prepare_lut_delays();
    const VESK_WNS_MAP wns = f.wns();
    engine.begin(root, &wns);
    EXPECT_TRUE(engine.expand(root));
    // shared has two loads and wide's 8 signals are reported bad, so single is the only LUT
    // absorbed.
    EXPECT_EQ(engine.m_expand_nodes, (std::vector<CDB_ATOM_NODE*>{root, single}));
    // Root's three signals less one, plus two of `single` (6 would fit) or
    // six of `wide` (8 would not).
    const auto name = [](const CDB_ATOM_NODE* lut) {
      // Debug lines name a LUT by its combinational output.
      return VESK_DESIGN::Get()->get_oterm_name(lut->get_output_term_by_type(DB_COMB_OUT));
    };
    EXPECT_TRUE(capture.contains(vesk_format("If expand %s expect var_cnt = 4 (good)", name(single).c_str())));
    EXPECT_TRUE(capture.contains(vesk_format("If expand %s expect var_cnt = 8 (bad)", name(wide).c_str())));
    engine.end();
  }
  // Nothing absorbable: the expansion fails in area mode only.
  EXPECT_FALSE(expand(f, only_shared, true).ok);
  EXPECT_TRUE(expand(f, only_shared, false).ok);
}

TEST(ResynExpand, AnUnplacedSourceIsPricedWithTheZeroDistanceDelay) {
  RESYN_FIXTURE f;
  CDB_ATOM_NODE* a = f.source("a");
  CDB_ATOM_NODE* b = f.source("b");
  CDB_ATOM_NODE* root = f.lut("root", {a, b}, lut_mask("A & B", 2));
  f.sink("q", root);
  a->set_eplace_location(-1, -1);
  f.start();
  VESK_RESYN engine(-1, false);
  engine.prepare_lut_delays();
  // a has no placement, so its estimate is the default connection delay; b is placed and gets an
  // estimate that differs from it.
  EXPECT_EQ(engine.estimate_connection_delay(a, root, root->get_input_term_by_type(DB_DATAA)),
            engine.m_default_conn_delay);
  EXPECT_NE(engine.estimate_connection_delay(b, root, root->get_input_term_by_type(DB_DATAB)),
            engine.m_default_conn_delay);
}

TEST(ResynCandidate, WhichLutsMayBeRewritten) {
  RESYN_FIXTURE f;
  // Sources of their own: a LUT fed by a net with a global load counts as
  // unmodifiable, and so does one in a LAB with a clock-network driver.
  const auto plain = [&](const std::string& name) {
    return f.lut(name, {f.source(name + "_a"), f.source(name + "_b")}, lut_mask("A & B", 2));
  };
  CDB_ATOM_NODE* ok = plain("ok");
  CDB_ATOM_NODE* latch = plain("latch");
  latch->set_latch(true);
  CDB_ATOM_NODE* extended = plain("extended");
  extended->set_bit(CDB_ATOM_BITS_EXTENDED_LUT, true);
  CDB_ATOM_NODE* global1 = plain("global1");
  // A global setting of 1 or 10 on DATAA refuses the LUT while 5 on DATAB does not; the table does
  // not separate the value from the port.
  global1->get_input_term_by_type(DB_DATAA)->set_global(1);
  CDB_ATOM_NODE* global10 = plain("global10");
  global10->get_input_term_by_type(DB_DATAA)->set_global(10);
  CDB_ATOM_NODE* global5 = plain("global5");
  global5->get_input_term_by_type(DB_DATAB)->set_global(5);
  // clocked reads the clock network directly on its second input.
  CDB_ATOM_NODE* clocked = f.lut("clocked", {f.source("clocked_a"), f.clk}, lut_mask("A & B", 2), 2, 2);
  CDB_ATOM_NODE* arith = f.b.arith("arith", {f.source("arith_a"), f.source("arith_b")}, 0x6);
  // open has no input pins at all.
  CDB_ATOM_NODE* open = f.lut("open", {}, 1);
  for (CDB_ATOM_NODE* lut : {ok, latch, extended, global1, global10, global5, clocked, open})
    f.sink("q_" + lut->get_name(), lut);
  f.sink("q_arith", arith->get_output_term_by_type(DB_SUM_OUT));
  // After placement: at Post Quench a LAB with a clock-network driver is
  // locked, so the clock test would not be reached.
  f.start(VESK_POST_APL_BLE);
  cfg_set_value("msg_debug_level.VESK", "2");
  VESK_RESYN engine(-1, false);
  engine.m_verbose = 1;
  const struct {
    CDB_ATOM_NODE* lut;
    bool candidate;
  } cases[] = {{ok, true},         {latch, false},   {extended, false}, {global1, false}, {global10, false},
               {global5, true},    {clocked, false}, {arith, false},    {open, false}};
  for (const auto& c : cases) {
    host_test::MESSAGE_CAPTURE capture;
    // Each candidate test gets its own capture, so the clock line can be tied to one LUT.
    EXPECT_EQ(engine.is_candidate(c.lut), c.candidate) << c.lut->get_name();
    // Only clocked is refused with the clock line; the others pass or are refused without it.
    EXPECT_EQ(capture.contains("SKIP LUT driven by clock: " + VESK_DESIGN::Get()->get_node_hpath(c.lut)),
              c.lut == clocked)
        << c.lut->get_name();
  }
  // Whether global10 counts as having a global input depends on the second argument.
  EXPECT_TRUE(vesk_has_global_input(global10, true));
  EXPECT_FALSE(vesk_has_global_input(global10, false));
}

}  // namespace
