// Backward moves across a LUT: which registers at its output may become one
// (merged, or demuxed where only synchronous controls differ), the fanout
// threshold of a demux, a register looping back into the LUT, which inputs
// reuse a register their driver already feeds (and the cache of those behind
// a driver of many loads), and the duplicate recovery of stage 1.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vesk_retime_fixture.h"

namespace {

using PIN = DESIGN_PIN;

// rp, rq -> three LUTs each -> l (AND) -> r1, r2, ... -> a sink register
// each: the input side of l's registers is the critical one.
struct BWD_DESIGN {
  RETIME_FIXTURE f{DEV_FAMILY_MORROWDALE, 1000};
  CDB_ATOM_OTERM* clk2 = f.b.clock("clk2", 1000);
  CDB_ATOM_NODE* e = f.b.input("e");
  CDB_ATOM_NODE* rp = f.b.reg("rp", f.b.input("a"), f.clk);
  CDB_ATOM_NODE* rq = f.b.reg("rq", f.b.input("b"), f.clk);
  CDB_ATOM_NODE* l = f.b.lut("l", {chain("p", rp), chain("q", rq)}, 0x1);
  std::unique_ptr<VESK_RETIME> step;

  CDB_ATOM_NODE* chain(const std::string& name, CDB_ATOM_NODE* from) {
    for (int i = 1; i <= 3; ++i) from = f.b.lut(name + std::to_string(i), {from, from}, 0x1);
    return from;
  }
  CDB_ATOM_NODE* fanout(const std::string& name, const DESIGN_REG_PINS& pins) {
    CDB_ATOM_NODE* r = f.b.reg(name, l, pins);
    f.b.output("o_" + name, f.b.reg(name + "_s", r, pins.clk.m_source.m_oterm));
    return r;
  }
  CDB_ATOM_OTERM* out() const { return l->get_output_term_by_type(DB_COMB_OUT); }
  // Times the design and makes a step with a record of every register.
  void start() {
    f.start();
    step = f.costed_step();
  }
  void arm(CDB_ATOM_NODE* lut) { RETIME_FIXTURE::arm(*step, lut, false); }
  // The registers l drives.
  std::vector<const CDB_ATOM_NODE*> loads() const {
    std::vector<const CDB_ATOM_NODE*> atoms;
    for (const CDB_ATOM_ITERM* load : out()->fanout()) atoms.push_back(load->get_my_node());
    return atoms;
  }
};

bool said(const host_test::MESSAGE_CAPTURE& messages, const std::string& part) {
  for (const std::string& text : messages.texts())
    if (text.find(part) != std::string::npos) return true;
  return false;
}

// The second of two registers at l differs from the first as the case says:
// only synchronous controls may differ, each a bit of the demux mask; a
// clock, an asynchronous clear, the power-up value or the polarity in which
// it reads l never, nor anything with demuxing off. Two that both read l
// inverted become one, which l's complement then feeds plainly.
// Refused: no edit; kept: one register per input of l (a demux LUT in front
// of a register whose controls it took).
TEST(RetimeBackward, WhichRegistersAtTheLutMayBecomeOne) {
  struct CASE {
    const char* name;
    bool clk2;
    bool enable;
    bool sclr;
    bool aclr;
    bool demux_off;
    bool mergeable;
    unsigned mask;
    bool high = false;  // r2 powers up high
    int inverted = 0;   // registers, from r2 back, that read l inverted
  } cases[] = {
      {"identical", false, false, false, false, false, true, 0},
      {"enable", false, true, false, false, false, true, 1u << VESK_RTM_PIN::ENABLE},
      {"synchronous clear", false, false, true, false, false, true, 1u << VESK_RTM_PIN::SYNCH_CLEAR},
      {"clock", true, false, false, false, false, false, 0},
      {"asynchronous clear", false, false, false, true, false, false, 0},
      {"identical, demux off", false, false, false, false, true, true, 0},
      {"enable, demux off", false, true, false, false, true, false, 0},
      {"power-up", false, false, false, false, false, false, 0, true},
      {"one reads l inverted", false, false, false, false, false, false, 0, false, 1},
      {"both read l inverted", false, false, false, false, false, true, 0, false, 2},
      {"both read l inverted, enable", false, true, false, false, false, true, 1u << VESK_RTM_PIN::ENABLE, false, 2},
  };
  // l drives every data input: the data pin is always in the mask.
  const unsigned data = 1u << VESK_RTM_PIN::DATA;
  for (const CASE& c : cases) {
    BWD_DESIGN d;
    if (c.demux_off) cfg_set_value("vesk_rtm_disable_demux", "on");
    CDB_ATOM_NODE* r1 = d.fanout("r1", {.clk = d.f.clk});
    DESIGN_REG_PINS pins{.clk = c.clk2 ? d.clk2 : d.f.clk};
    if (c.enable) pins.ena = d.e;
    if (c.sclr) pins.sclr = d.e;
    if (c.aclr) pins.aclr = d.e;
    CDB_ATOM_NODE* r2 = d.fanout("r2", pins);
    r2->set_power_up_high(c.high);
    r2->get_input_term_by_type(DB_DATA_IN)->set_inverted(c.inverted >= 1);
    r1->get_input_term_by_type(DB_DATA_IN)->set_inverted(c.inverted >= 2);
    d.start();
    RETIME_FIXTURE::retime_messages(3);
    d.arm(d.l);
    {
      VESK_RTM_MOVE state(d.step.get(), false, d.l, 0);
      unsigned mask = 0;
      EXPECT_EQ(d.step->gather_fanout_flops(d.out(), &state, &mask, nullptr), c.mergeable) << c.name;
      if (c.mergeable) {
        EXPECT_EQ(mask, c.mask | data) << c.name;
      }
    }
    d.arm(d.l);
    const std::string before = d.f.digest();
    host_test::MESSAGE_CAPTURE messages;
    const bool kept = d.step->bwd_comb(d.out(), d.step->record_of(r1));
    EXPECT_EQ(kept, c.mergeable) << c.name << ::testing::PrintToString(messages.texts());
    EXPECT_EQ(said(messages, "Flops at fanout of LUT cannot be merged"), !c.mergeable) << c.name;
    if (!kept) {
      EXPECT_EQ(d.f.digest(), before) << c.name;
      continue;
    }
    // Each input of l now comes from a register; the demux LUT holds the
    // enable or clear.
    for (const CDB_ATOM_ITERM* input : d.l->iterms()) EXPECT_TRUE(input->get_source()->get_my_node()->is_ff()) << c.name;
    // An inversion went into l (or a demux LUT): no register reads one.
    for (const CDB_ATOM_NODE* atom : d.f.netlist().nodes())
      EXPECT_FALSE(vesk_rtm_reads_data_inverted(atom)) << c.name << ": " << atom->get_name();
    bool demuxed = false;
    for (const CDB_ATOM_NODE* atom : d.f.netlist().nodes()) demuxed = demuxed || atom->get_name().ends_with("~RTMUX");
    EXPECT_EQ(demuxed, c.mask != 0) << c.name;
  }
}

// A LUT whose only register feeds only that LUT back: refused as a loop
// before any edit.
TEST(RetimeBackward, ARegisterLoopingBackIntoItsLutIsRefused) {
  BWD_DESIGN d;
  CDB_ATOM_NODE* x = d.f.b.input("x");
  CDB_ATOM_NODE* loop = d.f.b.lut("loop", {x, x}, 0x1);
  CDB_ATOM_NODE* r = d.f.b.reg("r", loop, d.f.clk);
  d.f.b.netlist().disconnect(loop->get_input_term_by_type(DB_DATAB));
  d.f.b.netlist().connect(r->get_output_term_by_type(DB_REG_OUT), loop->get_input_term_by_type(DB_DATAB));
  d.start();
  RETIME_FIXTURE::retime_messages(3);
  d.arm(loop);
  const std::string before = d.f.digest();
  host_test::MESSAGE_CAPTURE messages;
  EXPECT_FALSE(d.step->bwd_comb(loop->get_output_term_by_type(DB_COMB_OUT), d.step->record_of(r)));
  EXPECT_TRUE(messages.contains(vesk_format("BwdFailed[%8d]: Flop in a loop with comb.", loop->get_id())));
  EXPECT_EQ(d.f.digest(), before);
}

// l drives every data input it feeds, so its registers always need the data
// pin demuxed: with the threshold at 2, two registers may still be moved, a
// third refuses the move.
TEST(RetimeBackward, TheFanoutThresholdOfADemuxIsStrict) {
  for (int registers : {2, 3}) {
    BWD_DESIGN d;
    cfg_set_value("vesk_retime_fanout_threshold", "2");
    CDB_ATOM_NODE* first = nullptr;
    for (int i = 1; i <= registers; ++i) {
      CDB_ATOM_NODE* r = d.fanout(RETIME_FIXTURE::numbered("r", i), {.clk = d.f.clk});
      if (!first) first = r;
    }
    d.start();
    RETIME_FIXTURE::retime_messages(3);
    d.arm(d.l);
    host_test::MESSAGE_CAPTURE messages;
    const bool kept = d.step->bwd_comb(d.out(), d.step->record_of(first));
    const std::string refusal = vesk_format("BwdFailed[%8d]: Too many fanouts need demuxing (3/2).", d.l->get_id());
    EXPECT_EQ(kept, registers == 2) << ::testing::PrintToString(messages.texts());
    EXPECT_EQ(messages.contains(refusal), registers == 3);
  }
}

// s0 (2,0) -> x (2,0) -> l (1,0) -> r1 (1,0) -> s, with y (1,0) into l too;
// x also feeds e, far away at (5,5), a register r1's move may reuse. With it
// x's path to l runs through (5,5): no better than before. At strategy 1 the
// duplicate recovery copies e next to x, which makes the move worth keeping;
// with the recovery off the move is undone.
TEST(RetimeBackward, DuplicateRecoveryCopiesAFarReusedRegisterAtStageOne) {
  struct CASE {
    int strategy;
    bool recovery;
    bool kept;
  } cases[] = {{VESK_POST_APL_BLE, true, true}, {VESK_POST_APL_BLE, false, false}};
  for (const CASE& c : cases) {
    RETIME_FIXTURE f{DEV_FAMILY_MORROWDALE, 1000, 30};
    int slot = 0;
    auto at = [&](CDB_ATOM_NODE* atom, int x, int y) {
      f.b.place(atom, x, y, 3 * slot++ + (atom->is_ff() ? 1 : 0));
      return atom;
    };
    CDB_ATOM_NODE* s0 = at(f.b.reg("s0", f.b.input("a"), f.clk), 2, 0);
    CDB_ATOM_NODE* x = at(f.b.lut("x", {s0, s0}, 0x1), 2, 0);
    f.b.output("o_e", at(f.b.reg("e", x, f.clk), 5, 5));
    CDB_ATOM_NODE* t0 = at(f.b.reg("t0", f.b.input("b"), f.clk), 1, 0);
    CDB_ATOM_NODE* y = at(f.b.lut("y", {t0, t0}, 0x1), 1, 0);
    CDB_ATOM_NODE* l = f.b.lut("l", {x, y}, 0x1);  // in no LAB: nothing to legalise
    l->set_eplace_location(1, 0);
    CDB_ATOM_NODE* r1 = at(f.b.reg("r1", l, f.clk), 1, 0);
    f.b.output("o_s", at(f.b.reg("s", r1, f.clk), 1, 0));
    cfg_set_value("vesk_rtm_dup_bwd_flops", c.recovery ? "on" : "off");
    f.start(c.strategy, true);
    const std::unique_ptr<VESK_RETIME> step = f.costed_step();
    RETIME_FIXTURE::arm(*step, l, false);
    const std::string name = std::to_string(c.strategy) + (c.recovery ? " on" : " off");
    EXPECT_EQ(step->bwd_comb(l->get_output_term_by_type(DB_COMB_OUT), step->record_of(r1)), c.kept) << name;
    const CDB_ATOM_NODE* behind_x = l->get_input_term_by_type(DB_DATAA)->get_source()->get_my_node();
    if (!c.kept) {
      EXPECT_EQ(behind_x, x) << name;
      continue;
    }
    // A copy of e, beside x.
    EXPECT_EQ(behind_x->get_name().rfind("e~RTM", 0), 0u) << behind_x->get_name();
    EXPECT_EQ(behind_x->get_input_term_by_type(DB_DATA_IN)->get_source()->get_my_node(), x);
    int bx = -1, by = -1;
    ASSERT_TRUE(behind_x->get_eplace_location(bx, by));
    EXPECT_EQ(std::make_pair(bx, by), std::make_pair(2, 0));
  }
}

// A driver with more than vesk_min_fanout_flopterm_caching (5000) loads has
// the registers found behind it cached; one with exactly 5000 is walked.
TEST(RetimeBackward, RegistersBehindADriverAreCachedAboveFiveThousandLoads) {
  for (int loads : {5000, 5001}) {
    RETIME_FIXTURE f;
    CDB_ATOM_NODE* x = f.b.lut("x", {f.b.input("a")}, 0x1);
    CDB_ATOM_NODE* e = f.b.reg("e", x, f.clk);
    f.b.output("o_e", e);
    for (int i = 1; i < loads; ++i) f.b.output(RETIME_FIXTURE::numbered("o", i), x);
    CDB_ATOM_NODE* r = f.b.reg("r", f.b.input("d"), f.clk);
    f.b.output("o_r", r);
    f.start();
    VESK_RETIME step(nullptr, TDC_INCR_WNS_DOMAIN());
    VESK_RTM_FLOP templ(r, false);
    templ.init();
    CDB_ATOM_OTERM* out = x->get_output_term_by_type(DB_COMB_OUT);
    ASSERT_EQ(out->get_number_of_local_fanouts(), loads);
    EXPECT_EQ(step.find_equivalent_fanin_flop(out, &templ), e) << loads;
    EXPECT_EQ(step.m_flop_term_cache.count(out), loads > 5000 ? 1u : 0u) << loads;
    EXPECT_EQ(step.m_flop_term_atoms.count(e), loads > 5000 ? 1u : 0u) << loads;
  }
}

// rp -> e and rq -> g, registers a backward move across l may reuse for
// l's inputs. With l an AND both are reused; with l a NOR, l's first input
// must power up high: its register holds the inverted value behind an
// inverter LUT, so it is a new one, never e (which powers up low); the
// second input still reuses g. An e that powers up high, or that reads rp
// inverted, cannot stand where a new register, low and reading rp plainly,
// would. Only reused inputs are recorded.
TEST(RetimeBackward, AnInvertedInputNeverReusesARegister) {
  struct CASE {
    const char* name;
    uint64_t mask;
    bool e_high;
    bool first_reused;
    bool e_inverted = false;
  } cases[] = {{"and", 0x1, false, true},
               {"nor", 0x8, false, false},
               {"and, e high", 0x1, true, false},
               {"and, e reads rp inverted", 0x1, false, false, true}};
  for (const CASE& c : cases) {
    RETIME_FIXTURE f;
    CDB_ATOM_NODE* rp = f.b.reg("rp", f.b.input("a"), f.clk);
    CDB_ATOM_NODE* rq = f.b.reg("rq", f.b.input("b"), f.clk);
    CDB_ATOM_NODE* e = f.b.reg("e", rp, f.clk);
    CDB_ATOM_NODE* g = f.b.reg("g", rq, f.clk);
    e->set_power_up_high(c.e_high);
    e->get_input_term_by_type(DB_DATA_IN)->set_inverted(c.e_inverted);
    f.b.output("o_e", e);
    f.b.output("o_g", g);
    CDB_ATOM_NODE* l = f.b.lut("l", {rp, rq}, c.mask);
    CDB_ATOM_NODE* r1 = f.b.reg("r1", l, f.clk);
    f.b.output("o_r1", r1);
    f.start();
    RETIME_OPEN_MOVE move(l, false);
    std::vector<CDB_ATOM_NODE*> new_regs;
    ASSERT_TRUE(move.step.move_flop_backward(move.step.record_of(r1), move.state.get(), l->get_output_term_by_type(DB_COMB_OUT),
                                             true, true, &new_regs, nullptr, nullptr, nullptr))
        << c.name;
    CDB_ATOM_ITERM* first = l->get_input_term_by_type(DB_DATAA);
    CDB_ATOM_ITERM* second = l->get_input_term_by_type(DB_DATAB);
    const CDB_ATOM_NODE* behind_first = first->get_source()->get_my_node();
    EXPECT_EQ(behind_first == e, c.first_reused) << c.name;
    EXPECT_EQ(second->get_source()->get_my_node(), g) << c.name;
    if (!c.first_reused) {
      ASSERT_TRUE(behind_first->is_ff());
      EXPECT_FALSE(behind_first->get_power_up_high()) << c.name;
      EXPECT_FALSE(vesk_rtm_reads_data_inverted(behind_first)) << c.name;
      const CDB_ATOM_NODE* source = behind_first->get_input_term_by_type(DB_DATA_IN)->get_source()->get_my_node();
      EXPECT_EQ(source->get_name().ends_with("RTINV"), c.mask == 0x8) << source->get_name();
    }
    std::vector<CDB_ATOM_ITERM*> reused{second};
    if (c.first_reused) reused.insert(reused.begin(), first);
    EXPECT_EQ(move.state->m_recorded_iterms, reused) << c.name;
    move.close();
  }
}

}  // namespace
