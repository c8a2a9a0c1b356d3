// Which skew step's postlude commits: the last of a run of consecutive skew
// steps, whether the list or another algorithm follows it. Every algorithm of the
// flow is a stand-in that does nothing but keep its place and kind; the skew
// stand-ins note what their postlude decides.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "cfg/cfg.h"
#include "core/vesk_flow.h"
#include "skew/vesk_skew_state.h"
#include "vesk_skew_fixture.h"

namespace {

std::vector<bool> s_commits;  // per skew step in list order: its postlude ends a run

struct NOTING_SKEW_STEP : VESK_GREEDY_SKEW {
  using VESK_GREEDY_SKEW::VESK_GREEDY_SKEW;
  bool run() override { return true; }
  bool postlude() override {
    s_commits.push_back(ends_run());
    return true;
  }
};

struct IDLE_STEP : VESK_ALGORITHM_BASE {
  IDLE_STEP(VESK_FLOW* flow, const TDC_INCR_WNS_DOMAIN& domain, VESK_ALGORITHM_KIND kind)
      : VESK_ALGORITHM_BASE(flow, domain, "idle"), m_kind(kind) {}
  VESK_ALGORITHM_KIND kind() const override { return m_kind; }
  bool run() override { return true; }
  VESK_ALGORITHM_KIND m_kind;
};

// Per greedy step in list order: whether its gate let it work; what it
// then succeeds in out of 10 tries, and whether it leaves registers for a
// follow-up pass.
std::vector<bool> s_gates;
struct STEP_PLAN {
  uint32_t succeeded;
  bool hold_regs;
};
std::vector<STEP_PLAN> s_plan;
CDB_ATOM_NODE* s_held = nullptr;

struct GATED_SKEW_STEP : VESK_GREEDY_SKEW {
  using VESK_GREEDY_SKEW::VESK_GREEDY_SKEW;
  bool run() override {
    const bool open = run_gate();
    const STEP_PLAN plan = s_plan.at(s_gates.size());
    s_gates.push_back(open);
    if (open) {
      m_num_tried = 10;
      m_num_succeeded = plan.succeeded;
    }
    if (plan.hold_regs) s_skew_hold_regs.insert(s_held);
    s_first_skew_step = false;
    return true;
  }
  bool postlude() override { return true; }
};

// Swaps every maker of the flow table for a stand-in while alive.
template <class SKEW_STEP>
struct STAND_INS {
  STAND_INS() : saved(vesk_algorithm_makers()) {
    auto& makers = vesk_algorithm_makers();
    for (int k = 0; k < VESK_ALGORITHM_KIND_COUNT; ++k) {
      if (!makers[size_t(k)]) continue;
      const auto kind = static_cast<VESK_ALGORITHM_KIND>(k);
      if (kind == VESK_ALGORITHM_KIND::GREEDY_SKEW)
        makers[size_t(k)] = vesk_make_algorithm<SKEW_STEP>;
      else
        makers[size_t(k)] = [kind](VESK_FLOW* flow, const TDC_INCR_WNS_DOMAIN& domain) {
          return std::make_unique<IDLE_STEP>(flow, domain, kind);
        };
    }
    s_commits.clear();
    s_gates.clear();
  }
  ~STAND_INS() { vesk_algorithm_makers() = saved; }
  std::array<VESK_ALGORITHM_MAKER, VESK_ALGORITHM_KIND_COUNT> saved;
};

struct POSITION_CASE {
  const char* name;
  VESK_STRATEGY_TYPE strategy;
  int copies;                  // vesk_domain_max_iter
  std::vector<bool> commits;  // per skew step
};

TEST(SkewPostlude, OnlyTheLastStepOfARunCommits) {
  for (const POSITION_CASE& c :
       {POSITION_CASE{"single step", VESK_POST_ROUTE_GREEDY_SKEW, 1, {true}},
        POSITION_CASE{"three steps", VESK_POST_ROUTE_GREEDY_SKEW, 3, {false, false, true}},
        // Two rounds around the other passes: three steps, then another
        // algorithm; the second round ends the list.
        POSITION_CASE{"two rounds of three", VESK_POST_ROUTE, 3, {false, false, true, false, false, true}},
        POSITION_CASE{"two rounds of one", VESK_POST_ROUTE, 1, {true, true}}}) {
    SCOPED_TRACE(c.name);
    SKEW_FIXTURE f;
    f.start(true);
    cfg_set_value("vesk_domain_max_iter", std::to_string(c.copies));
    cfg_set_value("vesk_two_round_skew_opt_flow", "on");
    STAND_INS<NOTING_SKEW_STEP> stand_ins;
    VESK_FLOW flow(c.strategy);
    flow.run();
    EXPECT_EQ(s_commits, c.commits);
  }
}

struct GATE_CASE {
  const char* name;
  std::vector<STEP_PLAN> plan;  // three steps of the first clock, then three of the second
  std::vector<bool> gates;
};

// A run's first step works; a later step works when the step before it on
// its clock succeeded in more than `vesk_skew_opt_min_success_rate` of its
// tries (a step that did not work counts 0), and always when it is its
// clock's first. Once registers wait for a follow-up pass, a step works only
// right after a step of its own clock.
TEST(SkewGate, SuccessRatesFirstStepsAndFollowUps) {
  for (const GATE_CASE& c :
       {GATE_CASE{"rates above the minimum",
                  {{5, false}, {5, false}, {5, false}, {0, false}, {5, false}, {5, false}},
                  {true, true, true, true, false, false}},
        GATE_CASE{"a rate at the minimum stops its clock",
                  {{2, false}, {9, false}, {9, false}, {9, false}, {2, false}, {9, false}},
                  {true, false, false, true, true, false}},
        GATE_CASE{"follow-up registers",
                  {{5, false}, {5, true}, {5, false}, {5, false}, {5, false}, {5, false}},
                  {true, true, true, false, true, true}}}) {
    SCOPED_TRACE(c.name);
    SKEW_FIXTURE f;
    f.add_dim_ff(0);  // a second clock
    f.start(true);
    cfg_set_value("vesk_domain_max_iter", "3");
    cfg_set_value("vesk_skew_opt_min_success_rate", "0.2");
    s_plan = c.plan;
    s_held = f.r2;
    STAND_INS<GATED_SKEW_STEP> stand_ins;
    VESK_FLOW flow(VESK_POST_ROUTE_GREEDY_SKEW);
    ASSERT_EQ(flow.size(), 6);
    s_first_skew_step = true;
    flow.run();
    EXPECT_EQ(s_gates, c.gates);
    s_skew_hold_regs.clear();
  }
}

}  // namespace
