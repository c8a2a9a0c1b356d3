// Rerouting through the change manager: one iterm with its pin or LAB-line
// group, and the critical part of several iterms' reroute forests under
// delay budgets.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <set>
#include <string>
#include <vector>

#include "pti/pti_delay_model.h"
#include "vesk_routed_fixture.h"
#include "vesk_vcm_fixture.h"

namespace {
std::string name_of(const CDB_ATOM_ITERM* iterm) {
  return fmt::format("{}.{}[{}]", iterm->get_my_node()->get_name(), int(iterm->get_port_type()),
                     iterm->get_port_index());
}

// The iterms the change manager was asked to reroute since `from` log lines.
std::set<std::string> rerouted_since(const VCM& vcm, size_t from) {
  std::set<std::string> out;
  const auto& log = vcm.call_log();
  for (size_t k = from; k < log.size(); ++k)
    if (log[k].rfind("reroute ", 0) == 0) out.insert(log[k].substr(8));
  return out;
}

// A register feeds x as well, so that the path into the slot register is timed.
class RerouteTest : public VESK_ROUTED_TEST {
 protected:
  void extend() override {
    CDB_ATOM_NODE* rx = reg(b, "rx", s.pad, s.clk, 1, 1, 1);
    b.netlist().connect(rx->get_single_oterm(), s.x->create_input_term(DB_DATAB));
  }
  void SetUp() override {
    VESK_ROUTED_TEST::SetUp();
    s.onslot->set_bit(CDB_ATOM_BITS_VIMO_MARKED, true);
    m_checkpoint = amu->get_vcm_checkpoint();
  }
  const VCM& vcm() const { return *amu->m_vcm; }
  std::set<std::string> names(std::initializer_list<const CDB_ATOM_ITERM*> iterms) const {
    std::set<std::string> out;
    for (const CDB_ATOM_ITERM* iterm : iterms) out.insert(name_of(iterm));
    return out;
  }
  void restore() { amu->restore_vcm_checkpoint(m_checkpoint); }
  CDB_ATOM_ITERM* slot_d() const { return s.onslot->get_input_term_by_type(DB_DATA_IN); }
  uint64_t m_checkpoint = 0;
};

TEST_F(RerouteTest, OneItermWithItsPinOrLabLineGroup) {
  CDB_ATOM_ITERM *y0 = in(s.y0, 0), *y1 = in(s.y1, 0);
  const std::vector<CDB_ATOM_ITERM*> line = VESK_DESIGN::Get()->get_shared_lab_line_iterms(y0);
  std::set<std::string> on_line = names({y0});
  for (const CDB_ATOM_ITERM* iterm : line) on_line.insert(name_of(iterm));
  ASSERT_GE(on_line.size(), 2u);
  const ORVIK::DELAY_BUDGET window{10, 900};
  const struct {
    int mode;
    bool table;
    std::set<std::string> rerouted;
  } cases[] = {
      {0, false, names({y0})},     {0, true, names({y0})},     {1, false, names({y0, y1})},
      {1, true, names({y0, y1})},  {2, true, on_line},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.table ? " with a table" : ""));
    VCM_BUDGET_TABLE table;
    table[y0] = {window};
    const size_t from = vcm().call_log().size();
    amu->reroute_iterm(y0, c.mode, c.table ? &table : nullptr);
    EXPECT_TRUE(api->has_vcm_pending_changes());
    EXPECT_EQ(rerouted_since(vcm(), from), c.rerouted);
    // The budget goes to the pin group only, whatever the mode reroutes.
    const bool copied = c.table && c.mode != 0;
    EXPECT_EQ(table.find(y1) != table.end(), copied);
    if (copied) {
      EXPECT_EQ(table[y1], std::vector<ORVIK::DELAY_BUDGET>{window});
    }
    restore();
  }
  // An iterm without a budget gives its group an empty list: no bound.
  VCM_BUDGET_TABLE table;
  amu->reroute_iterm(y0, 1, &table);
  EXPECT_TRUE(table[y1].empty());
  restore();
}

TEST_F(RerouteTest, NothingCriticalOrTooMuchQueuesNothing) {
  const size_t from = vcm().call_log().size();
  // No slack below the threshold and no hold violation.
  EXPECT_FALSE(amu->reroute_iterms(INT_MIN / 2, {slot_d(), in(s.y2, 0)}, 60));
  // The critical slot input brings its whole tree: itself and the three loads behind it.
  const int threshold = api->get_iterm_worst_slack(slot_d()) + 1;
  EXPECT_FALSE(amu->reroute_iterms(threshold, {slot_d()}, 3));
  EXPECT_FALSE(api->has_vcm_pending_changes());
  EXPECT_TRUE(rerouted_since(vcm(), from).empty());
  amu->reroute_iterms(threshold, {slot_d()}, 4);
  EXPECT_EQ(rerouted_since(vcm(), from), names({slot_d(), in(s.y0, 0), in(s.y1, 0), in(s.y2, 0)}));
  restore();
}

// On the pipeline, a -> c is the critical connection; it is first put on a
// detour, then rerouted under budgets.
class RerouteTimingTest : public ::testing::Test {
 protected:
  VESK_VCM_FIXTURE f;
  CDB_ATOM_ITERM* delays_of(CDB_ATOM_ITERM* sink, ORVIK::DELAY_BUDGET& out) {
    VCM_BUDGET_TABLE now;
    EXPECT_TRUE(f.amu->m_vcm->get_current_delays_for_connection(sink, now));
    out = now[sink].back();
    return sink;
  }
  int hop() const { return pti_family_delays(f.design->device()->get_family()).ic_per_hop; }
};

TEST_F(RerouteTimingTest, ACriticalConnectionComesBackFromItsDetour) {
  CDB_ATOM_ITERM* sink = VESK_VCM_FIXTURE::data(f.c, 0);
  ORVIK::DELAY_BUDGET routed{}, detoured{}, after{};
  delays_of(sink, routed);
  const int slack = f.api->get_iterm_worst_slack(sink);
  const STA_WNS_MAP wns = sta_get_wns_map();

  VCM_IMPLEMENT_ARGS detour;
  detour.budgets[sink] = {{routed.lower + 2 * hop(), 1000000}};
  f.amu->reroute_iterm(sink, 0, nullptr);
  ASSERT_EQ(f.amu->implement_vcm_changes(&detour).status, VCM_STATUS_SUCCESS);
  delays_of(sink, detoured);
  const int delay = detoured.upper - routed.upper;
  ASSERT_GT(delay, 100);
  ASSERT_EQ(f.api->get_iterm_worst_slack(sink), slack - delay);
  ASSERT_FALSE(sta_get_wns_map() == wns);

  EXPECT_TRUE(f.amu->reroute_iterms(slack - delay + 1, {sink}, 60));
  EXPECT_FALSE(f.api->has_vcm_pending_changes());
  delays_of(sink, after);
  EXPECT_EQ(after.upper, routed.upper);
  EXPECT_EQ(f.api->get_iterm_worst_slack(sink), slack);
  EXPECT_TRUE(sta_get_wns_map() == wns);  // the domain's WNS is back by the detour's delay
}

TEST_F(RerouteTimingTest, AHoldViolationGetsARouteMeetingItsLowerBound) {
  // r0 -> c, the shortest path into r1.
  CDB_ATOM_ITERM* d = VESK_VCM_FIXTURE::data(f.c, 1);
  auto hold = [&] { return sta_get_node_worst_hold_slack(f.api->get_iterm_node(d), false); };
  ORVIK::DELAY_BUDGET before{}, after{};
  delays_of(d, before);
  // r1's clock comes late enough that the path through r0 -> c fails hold by
  // 12 ps. With a setup slack within 150 ps of the threshold the budget asks
  // for 25 + 12 ps more, which one detour of two hops gives: its minimum
  // grows by about half of what its maximum grows.
  f.api->set_clock_edge_delay(f.r1, f.api->get_clock_edge_delay(f.r1) + hold() + 12, false);
  sta_full_update_timing(true);
  const int violation = hold();
  ASSERT_LT(violation, 0);

  EXPECT_TRUE(f.amu->reroute_iterms(f.api->get_iterm_worst_slack(d) - 100, {d}, 60));
  delays_of(d, after);
  EXPECT_GE(after.lower, before.lower + 25 - violation);
  EXPECT_GE(hold(), 0);
}
}  // namespace
