// The LUTs the moves build: input order by criticality, demux LUTs and their
// merge into a driver, inverter LUTs, and the power-up rule of forward moves.
// LUT functions are checked against what the LUT's inputs carry, so the
// input order the margins pick does not matter.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cut/cut_lcell_util.h"
#include "retime/vesk_rtm_demux.h"
#include "retime/vesk_rtm_flop.h"
#include "vesk_retime_fixture.h"

namespace {

using PIN = DESIGN_PIN;
using LEVELS = std::map<const CDB_ATOM_OTERM*, bool>;

// The LUT's output when each connected input carries its source's level;
// open inputs must not matter.
bool lut_output(const CDB_ATOM_NODE* lut, const LEVELS& levels) {
  const uint64_t mask = CUT_LCELL_UTIL::get_lutmask(lut);
  unsigned index = 0;
  for (int j = 0; j < 6; ++j) {
    const CDB_ATOM_ITERM* input = lut->get_input_term_by_type(DB_DATAA + j);
    if (!input || !input->get_source()) {
      EXPECT_TRUE(CDB_LUTMASK(6, mask).is_independent_of(j)) << lut->get_name() << " input " << j;
      continue;
    }
    const auto level = levels.find(input->get_source());
    EXPECT_NE(level, levels.end()) << lut->get_name() << " input " << j << " carries an unexpected signal";
    if (level != levels.end() && !level->second) index |= 1u << j;
  }
  return (mask >> index) & 1;
}

// Checks the LUT against `next` over every level of `signals`.
void expect_function(const CDB_ATOM_NODE* lut, const std::vector<const CDB_ATOM_OTERM*>& signals,
                     const std::function<bool(const LEVELS&)>& next) {
  for (unsigned bits = 0; bits < (1u << signals.size()); ++bits) {
    LEVELS levels;
    for (size_t i = 0; i < signals.size(); ++i) levels[signals[i]] = (bits >> i) & 1;
    EXPECT_EQ(lut_output(lut, levels), next(levels)) << lut->get_name() << " at levels " << bits;
  }
}

std::vector<CDB_ATOM_NODE*> atoms_named(const CDB_ATOM_NETLIST& netlist, const std::string& part) {
  std::vector<CDB_ATOM_NODE*> found;
  for (CDB_ATOM_NODE* atom : netlist.nodes())
    if (atom->get_name().find(part) != std::string::npos) found.push_back(atom);
  return found;
}

CDB_ATOM_OTERM* out(CDB_ATOM_NODE* atom) { return atom->get_single_oterm(); }

TEST(RetimeRotateMask, TheMostCriticalSignalEndsOnTheLastUsedInput) {
  constexpr int UNUSED = 0x7fffffff;
  struct CASE {
    const char* name;
    int margins[6];         // by letter; UNUSED leaves the letter open
    int expected_order[6];  // letters by input position
  } cases[] = {
      // Unused letters first, except one that goes last.
      {"two used", {UNUSED, 100, UNUSED, UNUSED, UNUSED, 10}, {2, 3, 4, 1, 5, 0}},
      {"all used", {50, 40, 30, 60, 20, 10}, {3, 0, 1, 2, 4, 5}},
      {"equal margins by letter", {UNUSED, 7, 7, UNUSED, UNUSED, 7}, {3, 4, 1, 2, 5, 0}},
  };
  for (const CASE& c : cases) {
    VESK_RTM_LUT_ENTRY entries[6];
    for (int letter = 0; letter < 6; ++letter) {
      entries[letter].m_letter = letter;
      if (c.margins[letter] == UNUSED) continue;
      entries[letter].m_margin = c.margins[letter];
      entries[letter].m_pin = letter;
    }
    // Each letter's own projection lands on its new position.
    for (int letter = 0; letter < 6; ++letter) {
      VESK_RTM_LUT_ENTRY copy[6];
      std::copy(std::begin(entries), std::end(entries), copy);
      const uint64_t rotated = vesk_rtm_rotate_mask(copy, CDB_LUTMASK::imask(6, letter).get_value());
      int position = -1;
      for (int p = 0; p < 6; ++p)
        if (c.expected_order[p] == letter) position = p;
      EXPECT_EQ(rotated, CDB_LUTMASK::imask(6, position).get_value()) << c.name << " letter " << letter;
      for (int p = 0; p < 6; ++p) EXPECT_EQ(copy[p].m_letter, c.expected_order[p]) << c.name << " position " << p;
    }
  }
}

// A register with every synchronous control a demux can absorb.
struct DEMUX_TEST : ::testing::Test {
  RETIME_FIXTURE f;
  CDB_ATOM_NODE* d = f.b.input("d");
  CDB_ATOM_NODE* e = f.b.input("e");
  CDB_ATOM_NODE* c = f.b.input("c");
  CDB_ATOM_NODE* s = f.b.input("s");
  CDB_ATOM_NODE* l = f.b.input("l");

  CDB_ATOM_NODE* reg(const char* name, DESIGN_SOURCE data, const DESIGN_REG_PINS& pins) {
    CDB_ATOM_NODE* r = f.b.reg(name, data, pins);
    f.b.output(std::string("o_") + name, r);
    return r;
  }
  // Demultiplexes the register with the mask (or by the driver); the demux
  // or merged LUT, null when none.
  static CDB_ATOM_NODE* demux(RETIME_OPEN_MOVE& move, CDB_ATOM_NODE* atom, unsigned mask, bool* ok, bool* merged = nullptr,
                              CDB_ATOM_OTERM* driver = nullptr) {
    VESK_RTM_FLOP flop(atom, false);
    flop.init();
    CDB_ATOM_NODE* lut = nullptr;
    bool was_merged = false;
    *ok = move.step.apply_demux(flop, driver, mask, false, &lut, &was_merged);
    if (merged) *merged = was_merged;
    return lut;
  }
  static bool has_pin(const CDB_ATOM_NODE* atom, DB_INPUT_PORT_TYPE type) {
    const CDB_ATOM_ITERM* pin = atom->get_input_term_by_type(type);
    return pin && pin->get_source();
  }
};

TEST_F(DEMUX_TEST, TheDemuxLutComputesTheNextStateOfWhatItAbsorbs) {
  CDB_ATOM_NODE* one = f.b.lut("one", {}, ~uint64_t{0});
  CDB_ATOM_NODE* sclr_only = reg("sclr_only", d, {.clk = f.clk, .ena = e, .sclr = c});
  CDB_ATOM_NODE* all = reg("all", d, {.clk = f.clk, .ena = e, .sclr = c, .sdata = s, .sload = l});
  CDB_ATOM_NODE* constant = reg("constant", d, {.clk = f.clk, .sdata = one, .sload = l});
  CDB_ATOM_NODE* inverted = reg("inverted", d, {.clk = f.clk, .sclr = {c, true}});
  f.start();
  auto lv = [](const LEVELS& v, CDB_ATOM_NODE* atom) { return v.at(out(atom)); };
  struct CASE {
    const char* name;
    CDB_ATOM_NODE* reg;
    unsigned mask;
    std::vector<const CDB_ATOM_OTERM*> signals;  // the register's output stands for A
    std::function<bool(const LEVELS&)> next;
    std::vector<DB_INPUT_PORT_TYPE> gone, kept;
  };
  const std::vector<CASE> cases = {
      // Letters B, C, D, F; E tied high: the enable stays on the register.
      {"sclr with an enable present", sclr_only, 1u << 3, {out(d), out(c)},
       [&](const LEVELS& v) { return lv(v, d) && !lv(v, c); }, {DB_SCLR}, {DB_ENA}},
      // The enable brings in the register's own output and takes clear and load along.
      {"enable", all, 1u << 5, {out(d), out(e), out(c), out(s), out(l), out(all)},
       [&](const LEVELS& v) {
         if (!lv(v, e)) return lv(v, all);
         return !lv(v, c) && (lv(v, l) ? lv(v, s) : lv(v, d));
       },
       {DB_ENA, DB_SCLR, DB_SDATA, DB_SLOAD}, {}},
      // A constant LUT on the synchronous data is folded into the mask.
      {"sdata from a constant LUT", constant, 1u << 4, {out(d), out(l)},
       [&](const LEVELS& v) { return lv(v, l) || lv(v, d); }, {DB_SDATA, DB_SLOAD}, {}},
      // An inverted clear: the letter inverted, the plain signal connected.
      {"inverted sclr", inverted, 1u << 3, {out(d), out(c)},
       [&](const LEVELS& v) { return lv(v, d) && lv(v, c); }, {DB_SCLR}, {}},
  };
  const std::string before = f.digest();
  for (const CASE& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<CDB_ATOM_ITERM*> terminals(k.reg->iterms().begin(), k.reg->iterms().end());
    RETIME_OPEN_MOVE move(k.reg, false);
    bool ok = false;
    CDB_ATOM_NODE* lut = demux(move, k.reg, k.mask, &ok);
    ASSERT_TRUE(ok);
    ASSERT_NE(lut, nullptr);
    EXPECT_EQ(lut->get_name(), k.reg->get_name() + "~RTMUX");
    EXPECT_EQ(k.reg->get_input_term_by_type(DB_DATA_IN)->get_source(), out(lut));
    expect_function(lut, k.signals, k.next);
    for (DB_INPUT_PORT_TYPE type : k.gone) EXPECT_FALSE(has_pin(k.reg, type)) << type;
    for (DB_INPUT_PORT_TYPE type : k.kept) EXPECT_TRUE(has_pin(k.reg, type)) << type;
    if (k.reg == constant) {
      EXPECT_FALSE(out(one)->has_fanout());
    }
    // Undone, the register has its own terminal objects back.
    move.close();
    EXPECT_EQ(f.digest(), before);
    EXPECT_EQ(std::vector<CDB_ATOM_ITERM*>(k.reg->iterms().begin(), k.reg->iterms().end()), terminals);
  }
}

// Without a synchronous load, demultiplexing the data driver has nothing to do.
TEST_F(DEMUX_TEST, WithoutASynchronousLoadTheDataDriverNeedsNoDemux) {
  CDB_ATOM_NODE* r = reg("r", d, {.clk = f.clk, .sclr = c});
  f.start();
  const std::string before = f.digest();
  RETIME_OPEN_MOVE move(r, false);
  bool ok = false;
  EXPECT_EQ(demux(move, r, 0, &ok, nullptr, out(d)), nullptr);
  EXPECT_TRUE(ok);
  EXPECT_EQ(f.digest(), before);
}

// A clear driven by a single-fanout LUT: the demux goes into it ("MERGE",
// re-ordered as "ROT"); with a second fanout the "RTMUX" LUT stays; with the
// LUT count frozen only the merge passes.
TEST_F(DEMUX_TEST, MergeIntoASingleFanoutDriver) {
  CDB_ATOM_NODE* x = f.b.input("x");
  CDB_ATOM_NODE* y = f.b.input("y");
  CDB_ATOM_NODE* lone = f.b.lut("lone", {x, y}, 0x1);  // x & y
  CDB_ATOM_NODE* shared = f.b.lut("shared", {x, y}, 0x1);
  CDB_ATOM_NODE* r1 = reg("r1", d, {.clk = f.clk, .sclr = lone});
  CDB_ATOM_NODE* r2 = reg("r2", d, {.clk = f.clk, .sclr = shared});
  f.b.output("o_shared", shared);
  const auto next = [&](const LEVELS& v) { return v.at(out(d)) && !(v.at(out(x)) && v.at(out(y))); };
  cfg_set_value("vesk_rtm_freeze_lut_count", "on");
  f.start();  // the settings are read when a step is made

  {
    RETIME_OPEN_MOVE move(r1, false);
    bool ok = false, merged = false;
    CDB_ATOM_NODE* into_lone = demux(move, r1, 1u << 3, &ok, &merged);
    ASSERT_NE(into_lone, nullptr);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(merged);
    EXPECT_EQ(into_lone->get_name(), "r1~RTMUX~MERGE~ROT");
    EXPECT_EQ(r1->get_input_term_by_type(DB_DATA_IN)->get_source(), out(into_lone));
    expect_function(into_lone, {out(d), out(x), out(y)}, next);
    // Composed into the new LUT and deleted (kept aside, disconnected, for undo).
    EXPECT_FALSE(out(lone)->has_fanout());
    EXPECT_FALSE(has_pin(lone, DB_DATAA));
    // Re-ordered by criticality: the used inputs come last but one.
    EXPECT_FALSE(has_pin(into_lone, DB_DATAA));
  }
  {
    RETIME_OPEN_MOVE move(r2, false);
    bool ok = false, merged = false;
    CDB_ATOM_NODE* beside_shared = demux(move, r2, 1u << 3, &ok, &merged);
    ASSERT_NE(beside_shared, nullptr);
    EXPECT_FALSE(ok);  // the LUT count would grow
    EXPECT_FALSE(merged);
    EXPECT_EQ(beside_shared->get_name(), "r2~RTMUX");
    expect_function(beside_shared, {out(d), out(shared)},
                    [&](const LEVELS& v) { return v.at(out(d)) && !v.at(out(shared)); });
  }
}

// The merge composes the two functions over the drivers: a single-fanout
// driver that reads an input inverted keeps its "RTMUX" LUT beside it.
TEST_F(DEMUX_TEST, NoMergeWithADriverThatReadsAnInputInverted) {
  CDB_ATOM_NODE* x = f.b.input("x");
  CDB_ATOM_NODE* y = f.b.input("y");
  CDB_ATOM_NODE* lone = f.b.lut("lone", {x, y}, 0x1);  // !x & y
  lone->get_input_term_by_type(DB_DATAA)->set_inverted(true);
  CDB_ATOM_NODE* r = reg("r", d, {.clk = f.clk, .sclr = lone});
  f.start();
  RETIME_OPEN_MOVE move(r, false);
  bool ok = false, merged = false;
  CDB_ATOM_NODE* beside = demux(move, r, 1u << 3, &ok, &merged);
  ASSERT_NE(beside, nullptr);
  EXPECT_TRUE(ok);
  EXPECT_FALSE(merged);
  EXPECT_EQ(beside->get_name(), "r~RTMUX");
  EXPECT_TRUE(out(lone)->has_fanout());
  expect_function(beside, {out(d), out(lone)}, [&](const LEVELS& v) { return v.at(out(d)) && !v.at(out(lone)); });
}

// Sinks of one driving output share an "RTINV" LUT; another output gets its own.
TEST(RetimeInverterLuts, OnePerDrivingOutput) {
  RETIME_FIXTURE f;
  CDB_ATOM_NODE* a = f.b.input("a");
  CDB_ATOM_NODE* b = f.b.input("b");
  CDB_ATOM_NODE* p = f.b.lut("p", {a, b}, 0x1);
  CDB_ATOM_NODE* q = f.b.lut("q", {a, b}, 0x7);
  CDB_ATOM_NODE* r1 = f.b.reg("r1", p, f.clk);
  CDB_ATOM_NODE* r2 = f.b.reg("r2", p, f.clk);
  CDB_ATOM_NODE* r3 = f.b.reg("r3", q, f.clk);
  for (CDB_ATOM_NODE* r : {r1, r2, r3}) f.b.output("o_" + r->get_name(), r);
  f.start();
  RETIME_OPEN_MOVE move(p, true);
  VESK_RETIME& step = move.step;
  step.create_inverter_luts({});
  EXPECT_TRUE(atoms_named(f.netlist(), "RTINV").empty());
  step.create_inverter_luts({r1->get_input_term_by_type(DB_DATA_IN), r3->get_input_term_by_type(DB_DATA_IN),
                             r2->get_input_term_by_type(DB_DATA_IN)});
  const std::vector<CDB_ATOM_NODE*> inverters = atoms_named(f.netlist(), "RTINV");
  ASSERT_EQ(inverters.size(), 2u);
  for (CDB_ATOM_NODE* inverter : inverters) {
    const CDB_ATOM_ITERM* f_in = inverter->get_input_term_by_type(DB_DATAF);
    ASSERT_TRUE(f_in && f_in->get_source());
    expect_function(inverter, {f_in->get_source()}, [&](const LEVELS& v) { return !v.at(f_in->get_source()); });
    int x = 0, y = 0;
    EXPECT_FALSE(inverter->get_eplace_location(x, y));  // before placement: no location
  }
  const CDB_ATOM_OTERM* from_p = r1->get_input_term_by_type(DB_DATA_IN)->get_source();
  EXPECT_EQ(r2->get_input_term_by_type(DB_DATA_IN)->get_source(), from_p);
  EXPECT_EQ(from_p->get_my_node()->get_input_term_by_type(DB_DATAF)->get_source(), out(p));
  EXPECT_EQ(r3->get_input_term_by_type(DB_DATA_IN)->get_source()->get_my_node()->get_input_term_by_type(DB_DATAF)->get_source(),
            out(q));
}

// r1, r2 -> cell -> loads. The new register behind the cell powers up low, so
// the cell must be low with both registers low, or be inverted with every
// load taking the inversion back.
struct POWER_UP_TEST : ::testing::Test {
  RETIME_FIXTURE f;
  CDB_ATOM_NODE* r1 = f.b.reg("r1", f.b.input("a"), f.clk);
  CDB_ATOM_NODE* r2 = f.b.reg("r2", f.b.input("b"), f.clk);

  struct RESULT {
    bool ok = false;
    bool sinks_changed = false;
    bool d_needs_inverter = false;
  };
  static RESULT resolve(RETIME_OPEN_MOVE& move, CDB_ATOM_NODE* cell) {
    std::vector<CDB_ATOM_ITERM*> sinks(out(cell)->begin_iterm_fanout(), out(cell)->end_iterm_fanout());
    RESULT r;
    r.ok = move.step.resolve_forward_initial_state(cell, sinks, nullptr, nullptr, &r.sinks_changed,
                                                   &r.d_needs_inverter, move.state.get());
    return r;
  }
};

TEST_F(POWER_UP_TEST, AnAndIsLowAtPowerUpAndChangesNothing) {
  CDB_ATOM_NODE* cell = f.b.lut("and", {r1, r2}, 0x1);
  CDB_ATOM_NODE* load = f.b.lut("load", {cell}, 0x1);
  f.b.output("o", load);
  f.start();
  const std::string before = f.digest();
  RETIME_OPEN_MOVE move(cell, true);
  const RESULT r = resolve(move, cell);
  EXPECT_TRUE(r.ok);
  EXPECT_FALSE(r.sinks_changed);
  EXPECT_FALSE(r.d_needs_inverter);
  EXPECT_EQ(f.digest(), before);
}

// Each register is read at its own power-up value: an AND of a high and a
// low register is low and changes nothing; of two high ones it is high and
// becomes a NAND, its LUT load taking the inversion.
TEST(RetimeForwardPowerUp, EachRegisterIsReadAtItsPowerUpValue) {
  for (bool both : {false, true}) {
    SCOPED_TRACE(both ? "both high" : "one high");
    RETIME_FIXTURE g;
    CDB_ATOM_NODE* h1 = g.b.reg("h1", g.b.input("a"), g.clk);
    CDB_ATOM_NODE* h2 = g.b.reg("h2", g.b.input("b"), g.clk);
    h1->set_power_up_high(true);
    h2->set_power_up_high(both);
    CDB_ATOM_NODE* cell = g.b.lut("and", {h1, h2}, 0x1);
    CDB_ATOM_NODE* load = g.b.lut("load", {cell}, 0x1);  // buffer
    g.b.output("o", load);
    g.start();
    const uint64_t cell_before = CUT_LCELL_UTIL::get_lutmask(cell);
    const uint64_t load_before = CUT_LCELL_UTIL::get_lutmask(load);
    RETIME_OPEN_MOVE move(cell, true);
    ASSERT_TRUE(POWER_UP_TEST::resolve(move, cell).ok);
    EXPECT_EQ(CUT_LCELL_UTIL::get_lutmask(cell), both ? ~cell_before : cell_before);
    EXPECT_EQ(CUT_LCELL_UTIL::get_lutmask(load), both ? CDB_LUTMASK::imask(6, 0).get_value() : load_before);
  }
}

// A NAND is high at power-up: it becomes an AND; a LUT load inverts that
// input in its mask, a register's enable inverts its pin, and its data input,
// which cannot invert, gets an inverter LUT. Undone, nothing is left.
TEST_F(POWER_UP_TEST, ANandIsComplementedAndItsLoadsTakeTheInversion) {
  CDB_ATOM_NODE* cell = f.b.lut("nand", {r1, r2}, 0xE);
  CDB_ATOM_NODE* load = f.b.lut("load", {cell}, 0x1);  // buffer
  CDB_ATOM_NODE* reg_load = f.b.reg("reg_load", cell, {.clk = f.clk, .ena = cell});
  f.b.output("o", load);
  f.b.output("o_reg", reg_load);
  f.start();
  const uint64_t cell_before = CUT_LCELL_UTIL::get_lutmask(cell);
  const std::string before = f.digest();
  RETIME_OPEN_MOVE move(cell, true);
  const RESULT r = resolve(move, cell);
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.sinks_changed);
  EXPECT_FALSE(r.d_needs_inverter);
  EXPECT_EQ(CUT_LCELL_UTIL::get_lutmask(cell), ~cell_before);
  EXPECT_EQ(CUT_LCELL_UTIL::get_lutmask(load), CDB_LUTMASK::imask(6, 0).get_value());  // now an inverter
  EXPECT_TRUE(reg_load->get_input_term_by_type(DB_ENA)->is_inverted());                // the pin inverts
  const CDB_ATOM_NODE* inverter = reg_load->get_input_term_by_type(DB_DATA_IN)->get_source()->get_my_node();
  EXPECT_NE(inverter->get_name().find("RTINV"), std::string::npos) << inverter->get_name();
  EXPECT_EQ(inverter->get_input_term_by_type(DB_DATAF)->get_source(), out(cell));
  move.close();
  EXPECT_EQ(f.digest(), before);
}

TEST_F(POWER_UP_TEST, WithoutInverterLutsARegisterLoadFailsTheMove) {
  CDB_ATOM_NODE* cell = f.b.lut("nand", {r1, r2}, 0xE);
  f.b.output("o", f.b.reg("reg_load", cell, f.clk));
  cfg_set_value("vesk_rtm_create_inv_luts", "off");
  f.start();
  RETIME_OPEN_MOVE move(cell, true);
  EXPECT_FALSE(resolve(move, cell).ok);
}

TEST_F(POWER_UP_TEST, IgnoringPowerUpValuesChangesNothing) {
  CDB_ATOM_NODE* cell = f.b.lut("nand", {r1, r2}, 0xE);
  f.b.output("o", f.b.reg("reg_load", cell, f.clk));
  f.start();
  const std::string before = f.digest();
  vesk_rtm_ignore_initial_state = true;
  RETIME_OPEN_MOVE move(cell, true);
  const RESULT r = resolve(move, cell);
  vesk_rtm_ignore_initial_state = false;
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(f.digest(), before);
}

}  // namespace
