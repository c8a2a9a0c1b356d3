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

// Swaps every maker of the flow table for a stand-in while alive.
struct STAND_INS {
  STAND_INS() : saved(vesk_algorithm_makers()) {
    auto& makers = vesk_algorithm_makers();
    for (int k = 0; k < VESK_ALGORITHM_KIND_COUNT; ++k) {
      if (!makers[size_t(k)]) continue;
      const auto kind = static_cast<VESK_ALGORITHM_KIND>(k);
      if (kind == VESK_ALGORITHM_KIND::GREEDY_SKEW)
        makers[size_t(k)] = vesk_make_algorithm<NOTING_SKEW_STEP>;
      else
        makers[size_t(k)] = [kind](VESK_FLOW* flow, const TDC_INCR_WNS_DOMAIN& domain) {
          return std::make_unique<IDLE_STEP>(flow, domain, kind);
        };
    }
    s_commits.clear();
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
    STAND_INS stand_ins;
    VESK_FLOW flow(c.strategy);
    flow.run();
    EXPECT_EQ(s_commits, c.commits);
  }
}

}  // namespace
