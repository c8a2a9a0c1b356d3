// Retiming candidates and the move records behind their retry rules.
#include <gtest/gtest.h>

#include <climits>
#include <memory>

#include "h/vesk_atom_attr.h"
#include "retime/vesk_rtm_luts.h"
#include "vesk_retime_fixture.h"

namespace {

// Two paths of four LUTs on a 1000 ps clock, both critical:
//   src -> l1 -> l2 -> l3 -> lb -> rb -> sb          rb's input side is critical
//   src -> rf -> lf -> m1 -> m2 -> m3 -> sf          rf's output side is critical
// and a few registers for the special cases.
struct CAND_TEST : ::testing::Test {
  // Members are built in declaration order, so f must come first: every later initialiser, and
  // chain, goes through its builder.
  RETIME_FIXTURE f{DEV_FAMILY_MORROWDALE, 1000};
  CDB_ATOM_NODE* src = f.b.reg("src", f.b.input("a"), f.clk);
  // Three one-input LUTs l1, l2 and l3 in a row behind src; lb then makes the fourth on rb's path.
  CDB_ATOM_NODE* l3 = chain("l", src, 3);
  CDB_ATOM_NODE* lb = f.b.lut("lb", {l3}, 0x1);
  CDB_ATOM_NODE* rb = f.b.reg("rb", lb, f.clk);
  CDB_ATOM_NODE* rf = f.b.reg("rf", src, f.clk);
  CDB_ATOM_NODE* lf = f.b.lut("lf", {rf}, 0x1);
  // lb2 feeds a register and a pad; lb3 feeds two inputs of one register;
  // lo feeds a register whose output reaches only a pad.
  CDB_ATOM_NODE* lb2 = f.b.lut("lb2", {l3}, 0x1);
  CDB_ATOM_NODE* rb2 = f.b.reg("rb2", lb2, f.clk);
  CDB_ATOM_NODE* lb3 = f.b.lut("lb3", {l3}, 0x1);
  // lb3 drives both the data and the enable of rb3, the case the backward test expects to offer
  // nothing.
  CDB_ATOM_NODE* rb3 = f.b.reg("rb3", lb3, {.clk = f.clk, .ena = lb3});
  CDB_ATOM_NODE* lo = f.b.lut("lo", {l3}, 0x1);
  CDB_ATOM_NODE* ro = f.b.reg("ro", lo, f.clk);
  std::unique_ptr<VESK_RETIME> step;

  // The constructor finishes the nets that need members already built: the m chain into sf, the
  // sink registers and the pads.
  CAND_TEST() {
    f.b.reg("sf", chain("m", lf, 3), f.clk);
    // Each of rb, rb2 and rb3 gets a sink register s_<name> with a pad behind it, so its output
    // side ends at a register.
    for (CDB_ATOM_NODE* r : {rb, rb2, rb3}) f.b.output("o_" + r->get_name(), f.b.reg("s_" + r->get_name(), r, f.clk));
    // This pad puts a load that is not a register among lb2's fanouts.
    f.b.output("o_lb2", lb2);
    // ro's only load is a pad, so its output side has no register path to measure.
    f.b.output("o_ro", ro);
  }
  // Only the last step is ended here; a test that replaces the step must end the earlier one
  // itself.
  ~CAND_TEST() override {
    if (step) step->end_run();
  }
  CDB_ATOM_NODE* chain(const char* prefix, CDB_ATOM_NODE* from, int n) {
    for (int i = 1; i <= n; ++i) from = f.b.lut(RETIME_FIXTURE::numbered(prefix, i), {from}, 0x1);
    return from;
  }
  // The step with records of every register, costed against the design's
  // map moved by `shift` ps (margins grow by it).
  void begin(int shift = 0) {
    // The design is timed only once; later calls reuse it and only rebuild the step.
    if (!f.design) f.start();
    step = std::make_unique<VESK_RETIME>(nullptr, TDC_INCR_WNS_DOMAIN());
    step->begin_move_records();
    step->m_wns_map = f.wns();
    // Only the first two values of each domain move; with shift 150 both drop by 150 and the
    // candidate's margin reads 150.
    for (auto& [domain, values] : step->m_wns_map) values = {values[0] - shift, values[1] - shift, values[2]};
    step->m_flop_mgr->track_changed_flops(false);
    // The records must exist before the flops are collected, and costs are refreshed against the
    // shifted map, so the margins read through flop() follow shift.
    step->m_flop_mgr->collect_flops(100, INT_MAX, 0);
    step->m_flop_mgr->refresh_costs(step->m_wns_map, 0, true, true, 0);
  }
  std::vector<VESK_RTM_CANDIDATE> build(CDB_ATOM_NODE* lut, bool forward) {
    // A fresh visited set on each call keeps one build from hiding outputs from the next.
    std::unordered_set<CDB_ATOM_OTERM*> visited;
    std::vector<VESK_RTM_CANDIDATE> out;
    step->build_candidates(lut->get_single_oterm(), forward, visited, out);
    return out;
  }
  VESK_RTM_FLOP* flop(CDB_ATOM_NODE* reg) const { return step->m_flop_mgr->find_flop(reg); }
};

TEST_F(CAND_TEST, ForwardAndBackwardCandidates) {
  begin();
  const VESK_RTM_FLOP* f_rf = flop(rf);
  const VESK_RTM_FLOP* f_rb = flop(rb);
  // These two zeros are the critical sides named at the top: rf's output and rb's input.
  ASSERT_EQ(f_rf->m_out_margin, 0);
  ASSERT_EQ(f_rb->m_in_margin, 0);
  const auto forward = build(lf, true);
  ASSERT_EQ(forward.size(), 1u);
  EXPECT_EQ(forward[0].m_lut_out, lf->get_single_oterm());
  EXPECT_EQ(forward[0].m_flop, f_rf);
  EXPECT_EQ(forward[0].m_info.m_margin, 0);
  // A forward move's gain is the margin on the register's other side, its input.
  EXPECT_EQ(forward[0].m_info.m_gain, f_rf->m_in_margin);
  EXPECT_TRUE(forward[0].m_info.m_forward);
  EXPECT_FALSE(forward[0].m_info.m_failed_move);
  EXPECT_TRUE(build(lf, false).empty());  // the wrong direction

  const auto backward = build(lb, false);
  ASSERT_EQ(backward.size(), 1u);
  EXPECT_EQ(backward[0].m_flop, f_rb);
  // Backward, the gain is read from the output side instead.
  EXPECT_EQ(backward[0].m_info.m_gain, f_rb->m_out_margin);
  EXPECT_FALSE(backward[0].m_info.m_forward);

  EXPECT_TRUE(build(lb2, false).empty());  // a pad among the loads
  EXPECT_TRUE(build(lb3, false).empty());  // two inputs of one register
}

TEST_F(CAND_TEST, EqualSidesGiveNoCandidate) {
  begin();
  VESK_RTM_FLOP* f_rf = flop(rf);
  // With both sides equal nothing is gained, so no candidate is built.
  f_rf->m_in_margin = f_rf->m_out_margin;
  EXPECT_TRUE(build(lf, true).empty());
}

TEST_F(CAND_TEST, CritRangeAndLutDelayFloor) {
  const int saved_floor = vesk_rtm_lut_delay_floor;
  struct CASE {
    int crit, shift;
    bool kept;
  } cases[] = {{0, 150, true}, {100, 150, false}, {150, 150, true}, {100, 50, true}};
  for (const CASE& c : cases) {
    cfg_set_value("vesk_rtm_crit_range", std::to_string(c.crit));
    begin(c.shift);
    const auto candidates = build(lf, true);
    EXPECT_EQ(candidates.size(), c.kept ? 1u : 0u) << c.crit << " " << c.shift;
    if (!candidates.empty()) {
      EXPECT_EQ(candidates[0].m_info.m_margin, c.shift);
    }
    // begin replaces the step on the next pass, so this one is ended here.
    step->end_run();
  }
  cfg_set_value("vesk_rtm_crit_range", "0");
  begin();
  const int gain = build(lf, true).at(0).m_info.m_gain;
  vesk_rtm_lut_delay_floor = gain;
  // A gain equal to the floor is dropped and one a picosecond above it is kept: the gain must
  // exceed the floor.
  EXPECT_TRUE(build(lf, true).empty());
  vesk_rtm_lut_delay_floor = gain - 1;
  EXPECT_EQ(build(lf, true).size(), 1u);
  // The floor is a global and is put back for the tests that follow.
  vesk_rtm_lut_delay_floor = saved_floor;
}

TEST_F(CAND_TEST, AnUnmeasuredSideAgainstANegativeOneDoesNotOverflow) {
  begin(-500);  // margins read against a map 500 ps too good
  const VESK_RTM_FLOP* f_ro = flop(ro);
  // 0x7fffffff is INT32_MAX, the value an unmeasured side carries.
  ASSERT_EQ(f_ro->m_out_margin, 0x7fffffff);
  ASSERT_LT(f_ro->m_in_margin, 0);
  const auto candidates = build(lo, false);
  ASSERT_EQ(candidates.size(), 1u);
  // Subtracting the negative input margin from INT32_MAX would overflow; the gain stops at
  // INT32_MAX instead.
  EXPECT_EQ(candidates[0].m_info.m_gain, INT32_MAX);
  EXPECT_EQ(candidates[0].m_info.m_margin, f_ro->m_in_margin);
}

TEST_F(CAND_TEST, RetryRulesOfAPreviousTry) {
  begin();
  const RTM_LUT_INFO now = build(lf, true).at(0).m_info;
  auto info = [&](int margin, int gain, bool failed) {
    RTM_LUT_INFO stored;
    stored.m_margin = margin;
    stored.m_gain = gain;
    stored.m_forward = true;
    stored.m_failed_move = failed;
    return stored;
  };
  const struct {
    const char* name;
    RTM_LUT_INFO stored;
    bool offered;
  } cases[] = {
      {"the same move again", info(now.m_margin, now.m_gain, false), false},
      {"failed", info(now.m_margin - 50, now.m_gain, true), false},
      {"it was more critical then", info(now.m_margin - 1, now.m_gain, false), false},
      {"same margin, it gained more then", info(now.m_margin, now.m_gain + 1, false), false},
      {"same margin, it gained less then", info(now.m_margin, now.m_gain - 1, false), true},
      {"it got more critical since", info(now.m_margin + 1, now.m_gain, false), true},
  };
  // A record that did not fail is retried only when the margin now is smaller, or equal with a
  // larger gain now.
  for (const auto& c : cases) {
    step->m_fwd_failure_info->set(lf, c.stored);
    EXPECT_EQ(build(lf, true).size(), c.offered ? 1u : 0u) << c.name;
  }
}

TEST_F(CAND_TEST, MoveRecords) {
  begin();
  // A move kept across a LUT locks its direction and ends its failure record.
  step->m_fwd_failure_info->set(lf, build(lf, true).at(0).m_info);
  // Keeping the move locks lf forward and drops its failure record, yet lf is still offered
  // forward.
  step->record_retimed_lut(lf, true);
  bool forward = false;
  EXPECT_TRUE(step->m_retimed_lut_status->get(lf, forward));
  EXPECT_TRUE(forward);
  RTM_LUT_INFO stored;
  EXPECT_FALSE(step->m_fwd_failure_info->get(lf, stored));
  EXPECT_EQ(build(lf, true).size(), 1u);
  step->record_retimed_lut(lb, true);
  // lb, locked forward by the move recorded on it, now offers no backward candidate.
  EXPECT_TRUE(build(lb, false).empty());  // locked forward

  // A failed try is marked once.
  step->m_bwd_failure_info->set(lb2, RTM_LUT_INFO{});
  step->mark_failed_move(lb2, false);
  EXPECT_TRUE(step->m_bwd_failure_info->get(lb2, stored));
  EXPECT_TRUE(stored.failed_move());
  {
    // In this scope an internal error is thrown, so a call that does not raise one reaches
    // ADD_FAILURE.
    host_test::THROWING_INTERNAL_ERRORS throwing;
    for (CDB_ATOM_NODE* lut : {lb2, lb3}) {  // marked already; never tried
      // The mark needs a record that has not failed yet: lb2's has already failed and lb3 has
      // none.
      try {
        step->mark_failed_move(lut, false);
        ADD_FAILURE() << lut->get_name();
      } catch (const host_test::INTERNAL_ERROR& error) {
        EXPECT_EQ(error.expression, "found && !prev_info.failed_move()");
      }
    }
  }
  // The records go with the LUT, and with the run.
  step->m_fwd_failure_info->set(lb3, RTM_LUT_INFO{});
  // Both of lb3's loads on rb3 are cut before it is deleted; its record goes with the atom.
  VESK_AMU::Get()->disconnect_iterm(rb3->get_input_term_by_type(DB_DATA_IN), nullptr, false);
  VESK_AMU::Get()->disconnect_iterm(rb3->get_input_term_by_type(DB_ENA), nullptr, false);
  VESK_AMU::Get()->delete_atom(lb3);
  EXPECT_FALSE(step->m_fwd_failure_info->get(lb3, stored));
  step->end_run();
  // The lock and the failure records do not survive into a new run.
  step->begin_move_records();
  EXPECT_FALSE(step->m_retimed_lut_status->get(lf, forward));
  EXPECT_FALSE(step->m_bwd_failure_info->get(lb2, stored));
}

TEST_F(CAND_TEST, CollectTakesTheNextRegisterThatHasCandidates) {
  begin();
  std::vector<VESK_RTM_CANDIDATE> out;
  step->collect_candidates(out, true, true);
  ASSERT_FALSE(out.empty());
  const int first = step->queue_pos();
  // The first candidate belongs to the register at the queue position the collection stopped at.
  EXPECT_EQ(step->m_flop_mgr->queue().candidate(size_t(first)), out[0].m_flop);
  step->collect_candidates(out, false, false);
  // The second collection moves on past that register.
  EXPECT_GT(step->queue_pos(), first);
}

TEST_F(CAND_TEST, ParallelFanoutScanEqualsTheSerialOne) {
  CDB_ATOM_NODE* fan = f.b.reg("fan", src, f.clk);
  // i divisible by 3 gives a pad (0, 3, 6, 9, 12: five); the other nine are LUTs, of which i = 2,
  // 4, 8 and 10 take mask 0x2, the four inverters.
  for (int i = 0; i < 14; ++i) {
    CDB_ATOM_NODE* load = i % 3 ? f.b.lut(RETIME_FIXTURE::numbered("fl", i), {fan}, i % 2 ? 0x1 : 0x2) : f.b.output(RETIME_FIXTURE::numbered("fo", i), fan);
    // Each LUT load gets a pad of its own, so none is left driving nothing.
    if (i % 3) f.b.output(RETIME_FIXTURE::numbered("flo", i), load);
  }
  begin();
  std::vector<TDB_NODE*> parallel, serial;
  CDB_ATOM_OTERM* q = fan->get_output_term_by_type(DB_REG_OUT);
  step->fanout_nodes_parallel(q, parallel);
  for (auto load = q->begin_iterm_fanout(); load != q->end_iterm_fanout(); ++load)
    serial.push_back(step->retimable_fanout_node(*load));
  // The parallel scan must give the same entries in the same fanout order as the serial walk.
  EXPECT_EQ(parallel, serial);
  EXPECT_EQ(std::count(serial.begin(), serial.end(), nullptr), 5 + 4);  // pads and inverters
}

// A chain of arithmetic cells: a0 -> a1 -> (a cell without a sum) -> a3.
TEST(RetimeCarryChain, SumOutputsFromTheFirstCell) {
  RETIME_FIXTURE f;
  CDB_ATOM_NODE* x = f.b.input("x");
  CDB_ATOM_NODE* a0 = f.b.arith("a0", {x}, 0x6);
  CDB_ATOM_NODE* a1 = f.b.arith("a1", {x}, 0x6, a0);
  CDB_ATOM_NODE* a2 = f.b.arith("a2", {x}, 0x6, a1);
  CDB_ATOM_NODE* a3 = f.b.arith("a3", {x}, 0x6, a2);
  // Deleting a2's sum output makes it the cell without a sum, which the list skips.
  delete a2->get_output_term_by_type(DB_SUM_OUT);
  CDB_ATOM_NODE* p0 = f.b.arith("p0", {x}, 0x6);
  CDB_ATOM_NODE* p1 = f.b.arith("p1", {x}, 0x6, p0);
  for (CDB_ATOM_NODE* cell : {a0, a1, a3, p1}) f.b.output("o_" + cell->get_name(), cell);
  // p1's chain starts at a pad, not at a LUT.
  f.b.netlist().disconnect(p1->get_input_term_by_type(DB_CARRY_IN));
  f.b.netlist().connect(x->get_single_oterm(), p1->get_input_term_by_type(DB_CARRY_IN));
  f.start();
  VESK_RETIME step(nullptr, TDC_INCR_WNS_DOMAIN());
  const std::vector<CDB_ATOM_OTERM*> sums{a0->get_output_term_by_type(DB_SUM_OUT), a1->get_output_term_by_type(DB_SUM_OUT),
                                          a3->get_output_term_by_type(DB_SUM_OUT)};
  // Starting from a1 or from a3, the list still begins at a0 and skips a2.
  EXPECT_EQ(step.carry_chain_sum_outputs(sums[1]), sums);
  EXPECT_EQ(step.carry_chain_sum_outputs(sums[2]), sums);
  EXPECT_TRUE(step.carry_chain_sum_outputs(p1->get_output_term_by_type(DB_SUM_OUT)).empty());
}

TEST(RetimeLutTests, SingleInputInvertersAndBuffers) {
  RETIME_FIXTURE f;
  CDB_ATOM_NODE* x = f.b.input("x");
  CDB_ATOM_NODE* inverter = f.b.lut("inv", {x, x, x}, 0xF0);  // index bit 2: C low
  CDB_ATOM_NODE* buffer = f.b.lut("buf", {x, x, x}, 0x0F);
  // Read inverted, the masks swap parts.
  CDB_ATOM_NODE* inverted_inverter = f.b.lut("inv_inv", {x, x, x}, 0xF0);
  CDB_ATOM_NODE* inverted_buffer = f.b.lut("inv_buf", {x, x, x}, 0x0F);
  CDB_ATOM_NODE* two = f.b.lut("two", {x, x}, 0x1);
  CDB_ATOM_NODE* arith = f.b.arith("ar", {}, 0x0, f.b.arith("ar0", {x}, 0x6));
  // With its share input cut, ar's only remaining input is the carry from ar0.
  f.b.netlist().disconnect(arith->get_input_term_by_type(DB_SHARE_IN));
  for (CDB_ATOM_NODE* lut : {inverter, buffer, inverted_inverter, inverted_buffer})
    for (int type : {DB_DATAA, DB_DATAB}) f.b.netlist().disconnect(lut->get_input_term_by_type(type));
  // An inverted read on C turns the inverter mask into a buffer and the buffer mask into an
  // inverter, as the checks below expect.
  for (CDB_ATOM_NODE* lut : {inverted_inverter, inverted_buffer}) lut->get_input_term_by_type(DB_DATAC)->set_inverted(true);
  f.start();
  unsigned type = 0;
  EXPECT_TRUE(vesk_get_single_lut_input(inverter, &type));
  EXPECT_EQ(type, static_cast<unsigned>(DB_DATAC));
  EXPECT_TRUE(vesk_is_inverter_lut(inverter));
  EXPECT_FALSE(vesk_is_buffer_lut(inverter));
  EXPECT_TRUE(vesk_get_single_lut_input(buffer, nullptr));
  EXPECT_FALSE(vesk_is_inverter_lut(buffer));
  EXPECT_TRUE(vesk_is_buffer_lut(buffer));
  EXPECT_FALSE(vesk_is_inverter_lut(inverted_inverter));
  EXPECT_TRUE(vesk_is_buffer_lut(inverted_inverter));
  EXPECT_TRUE(vesk_is_inverter_lut(inverted_buffer));
  EXPECT_FALSE(vesk_is_buffer_lut(inverted_buffer));
  // two still reads x on both inputs, so it has no single input.
  EXPECT_FALSE(vesk_get_single_lut_input(two, &type));
  EXPECT_FALSE(vesk_get_single_lut_input(arith, &type));  // its one input is the carry
  EXPECT_FALSE(vesk_get_single_lut_input(x, &type));
}

}  // namespace
