// Timing queries on the hand-timed fixture: every expected number is worked
// out from the fixture's delays (see vesk_timing_fixture.h).
#include <gtest/gtest.h>

#include "timing/vesk_tdb_api.h"
#include "timing/vesk_tdb_walks.h"
#include "host_test/host_test.h"
#include "sta/sta.h"
#include "sta/sta_test_hooks.h"
#include "vesk_timing_fixture.h"

namespace {
// Two domain keys; lookups compare only the first two words, as the query with {1, 1, 7, 7} shows.
const TDC_INCR_WNS_DOMAIN k_dom_a{0, 0, 0, 0};
const TDC_INCR_WNS_DOMAIN k_dom_b{1, 1, 1, 1};

class TDB_QUERY_TEST : public ::testing::Test {
 protected:
  VESK_TIMING_FIXTURE f;
  VESK_TDB_API* api = f.make_api();
  // Goes through the interface, so besides filling the map it commits any recorded new atoms,
  // which sta_get_wns_map does not.
  VESK_WNS_MAP map() {
    VESK_WNS_MAP m;
    api->get_wns_map(m);
    return m;
  }
};

TEST_F(TDB_QUERY_TEST, WnsMapAndCostsMatchTheHandComputedTable) {
  const VESK_WNS_MAP m = map();
  // Domain a: ra2 450, ra3 750. Domain b: rb2 -250 (lut2 is slow), rb3 850.
  const VESK_WNS_MAP expected{{k_dom_a, {0, 450, 0}}, {k_dom_b, {-250, -250, -250}}};
  EXPECT_EQ(m, expected);
  // Cost adds the negative first words and sum the negative second words: domain a gives 0 and
  // 450, domain b -250 and -250, so both come to -250.
  EXPECT_EQ(vesk_get_wns_cost(m), -250);
  EXPECT_EQ(vesk_get_wns_sum(m), -250);
  // get_domain_wns gives the second word, 450 for domain a.
  EXPECT_EQ(api->get_domain_wns(k_dom_a), 450);
  // Only the first two key words decide.
  EXPECT_EQ(api->get_domain_wns({1, 1, 7, 7}), -250);
  EXPECT_EQ(api->get_domain_wns({2, 2, 2, 2}), TDB_NOTHING_MEASURED);
}

TEST(WnsCost, SumsOnlyNegativeWords) {
  VESK_WNS_MAP m{{{0, 0, 0, 0}, {5, 5, 0}}, {{1, 1, 1, 1}, {-3, -3, 0}}, {{2, 2, 2, 2}, {-4, -9, 0}}};
  // Cost: first words -3 + -4 = -7, with the 5 skipped. Sum: second words -3 + -9 = -12.
  EXPECT_EQ(vesk_get_wns_cost(m), -7);
  EXPECT_EQ(vesk_get_wns_sum(m), -12);
  EXPECT_EQ(vesk_get_wns_cost({}), 0);
}

TEST_F(TDB_QUERY_TEST, MarginsPerTerminalAndAtom) {
  const VESK_WNS_MAP m = map();
  // A margin is the pin's worst slack less its domain's WNS from the map: ra3 750 - 450 = 300, ra2
  // 450 - 450 = 0, rb3 850 - (-250) = 1100.
  EXPECT_EQ(api->get_iterm_margin(f.ra3->get_input_term_by_type(DB_DATA_IN), m), 300);
  EXPECT_EQ(api->get_iterm_margin(f.ra2->get_input_term_by_type(DB_DATA_IN), m), 0);
  EXPECT_EQ(api->get_iterm_margin(f.rb3->get_input_term_by_type(DB_DATA_IN), m), 1100);
  EXPECT_EQ(api->get_iterm_margin(nullptr, m), TDB_NOTHING_MEASURED);
  // rb1's output sees lut2's path at -250 in domain b, so its margin is 0.
  EXPECT_EQ(api->get_oterm_margin(f.rb1->get_output_term_by_type(DB_REG_OUT), m), 0);
  // A register includes its data input, not its clock; its output has no fanout.
  EXPECT_EQ(api->get_atom_margin(f.rb3, m), 1100);
  EXPECT_EQ(api->get_flop_input_margin(f.ra3, m), 300);
  // lut1 lies on ra2's 450 path, so its margin is 0.
  EXPECT_EQ(api->get_atom_margin(f.lut1, m), 0);
  // A margin against a stale map: domain a's WNS taken as 700.
  VESK_WNS_MAP stale = m;
  stale[k_dom_a] = {0, 700, 0};
  // 450 - 700 = -250.
  EXPECT_EQ(api->get_iterm_margin(f.ra2->get_input_term_by_type(DB_DATA_IN), stale), -250);
}

TEST_F(TDB_QUERY_TEST, WorstSlacksAndTheirSentinels) {
  // These are raw slacks with no WNS subtracted; rb1's output and lut2 carry the failing -250 path
  // into rb2.
  EXPECT_EQ(api->get_iterm_worst_slack(f.rb3->get_input_term_by_type(DB_DATA_IN)), 850);
  EXPECT_EQ(api->get_oterm_worst_slack(f.rb1->get_output_term_by_type(DB_REG_OUT)), -250);
  EXPECT_EQ(api->get_atom_input_worst_slack(f.ra2), 450);
  EXPECT_EQ(api->get_atom_worst_slack(f.lut2), -250);
  // A null or domainless node gives TDB_NOT_SET, while an output with no fanout gives
  // TDB_NOTHING_MEASURED.
  EXPECT_EQ(api->get_node_worst_slack(nullptr), TDB_NOT_SET);
  EXPECT_EQ(api->get_node_worst_slack(f.q_node(f.rb3)), TDB_NOT_SET);  // no domain
  EXPECT_EQ(api->get_oterm_worst_slack(f.rb3->get_output_term_by_type(DB_REG_OUT)), TDB_NOTHING_MEASURED);
  EXPECT_EQ(api->get_node_wns_cost(f.d_node(f.rb2)), -250);
  // Domain a's WNS is positive, so nothing negative adds to its sum.
  EXPECT_EQ(vesk_get_node_wns_sum(f.d_node(f.ra2), true), 0);
}

TEST_F(TDB_QUERY_TEST, HoldSlacks) {
  // rb3: 80 + 80 - 30 - 300 = -170; ra3: 130; ra2: 370; rb2: 770.
  EXPECT_EQ(api->get_atom_worst_hold_slack(f.rb3, true, INT_MIN), -170);
  EXPECT_EQ(api->get_atom_worst_hold_slack(f.ra3, true, INT_MIN), 130);
  // lut1 is not a register, so it has no hold slack.
  EXPECT_EQ(api->get_atom_worst_hold_slack(f.lut1, true, INT_MIN), TDB_NOTHING_MEASURED);
  const VESK_FLOP_MAP flops{{f.ra2->get_id(), f.ra2}, {f.ra3->get_id(), f.ra3}, {f.rb2->get_id(), f.rb2},
                            {999, nullptr}};
  // The nullptr entry under id 999 is skipped. The worst of 370, 130 and 770 is 130, since no
  // slack falls below threshold 0 to end the scan early. An empty map measures nothing.
  EXPECT_EQ(api->get_worst_hold_slack_of_flops(flops, true, 0), 130);
  EXPECT_EQ(api->get_worst_hold_slack_of_flops({}, true, 0), TDB_NOTHING_MEASURED);
}

TEST_F(TDB_QUERY_TEST, HoldScanStopsAtTheFirstSlackBelowTheThreshold) {
  // ra3 (130) comes before rb3 (-170) in id order; with threshold 200 the scan
  // ends at ra3 although rb3 is worse.
  const VESK_FLOP_MAP flops{{f.ra3->get_id(), f.ra3}, {f.rb3->get_id(), f.rb3}};
  EXPECT_EQ(api->get_worst_hold_slack_of_flops(flops, true, 200), 130);
  // With threshold 0, 130 does not end the scan, so rb3's -170 is reached.
  EXPECT_EQ(api->get_worst_hold_slack_of_flops(flops, true, 0), -170);
}

TEST_F(TDB_QUERY_TEST, DomainsOfRegisters) {
  EXPECT_EQ(api->get_flop_domain_index(f.ra1), 0);
  // Indices follow the domain keys: ra1 in domain a gives 0 and rb1 in domain b gives 1. A
  // register whose output has no fanout gives -1, and so does a LUT.
  EXPECT_EQ(api->get_flop_domain_index(f.rb1), 1);
  EXPECT_EQ(api->get_flop_domain_index(f.rb3), -1);  // output without fanout
  EXPECT_EQ(api->get_flop_domain_index(f.lut1), -1);
  std::vector<TDC_INCR_WNS_DOMAIN> domains;
  api->get_flop_domains(f.ra2, domains);
  ASSERT_EQ(domains.size(), 1u);
  EXPECT_EQ(domains[0], k_dom_a);
  EXPECT_TRUE(api->atom_has_domain(f.ra2, &k_dom_a, true));
  EXPECT_FALSE(api->atom_has_domain(f.ra2, &k_dom_b, true));
  EXPECT_TRUE(api->node_has_domain(f.q_node(f.rb1), &k_dom_b, true));
}

TEST_F(TDB_QUERY_TEST, DomainIndexSkipsTheAllDomainsEntry) {
  // rb1's index stays 1 with the extra entry added; the hook is turned off afterwards so other
  // tests do not see it.
  host_test::sta_add_all_domains_entry(true);
  EXPECT_EQ(api->get_flop_domain_index(f.rb1), 1);
  host_test::sta_add_all_domains_entry(false);
}

TEST_F(TDB_QUERY_TEST, MostCriticalFanoutAndOutput) {
  const VESK_WNS_MAP m = map();
  TDB_NODE* node = nullptr;
  // ra1 feeds lut1 (margin 0) and ra3 (300).
  EXPECT_EQ(api->get_critical_fanout_iterm(f.ra1->get_output_term_by_type(DB_REG_OUT), node, m),
            f.lut1->get_input_term_by_type(DB_DATAA));
  EXPECT_EQ(node, f.node_of(f.lut1->get_input_term_by_type(DB_DATAA)));
  // rb1's loads are lut2 (margin 0) and rb3 (margin 1100).
  EXPECT_EQ(api->get_critical_fanout_node(f.q_node(f.rb1), node, m), f.lut2->get_input_term_by_type(DB_DATAA));
  EXPECT_EQ(api->get_critical_fanout_iterm(f.rb3->get_output_term_by_type(DB_REG_OUT), node, m), nullptr);
  EXPECT_EQ(node, nullptr);
  EXPECT_EQ(api->get_worst_margin_oterm(f.lut2, node, m), f.lut2->get_single_oterm());
  EXPECT_EQ(api->get_data_ic_fanin_edge(f.d_node(f.ra3)), vesk_get_net_fanin_edge(f.d_node(f.ra3)));
  // The clock pin's net edge comes from the clock network.
  TDB_NODE* clk_pin = f.node_of(f.ra3->get_input_term_by_type(DB_CLOCK));
  EXPECT_EQ(api->get_data_ic_fanin_edge(clk_pin), nullptr);
  EXPECT_NE(vesk_get_net_fanin_edge(clk_pin), nullptr);
}

TEST_F(TDB_QUERY_TEST, MarginQueriesRefuseUncommittedAtomsAndTheWnsMapCommits) {
  // This leaves m_new_atoms non-empty; sta_get_wns_map bypasses the interface and commits nothing.
  api->record_new_atom(f.new_lut());
  const VESK_WNS_MAP m = sta_get_wns_map();
  {
    host_test::THROWING_INTERNAL_ERRORS throwing;
    try {
      api->get_iterm_margin(f.ra3->get_input_term_by_type(DB_DATA_IN), m);
      FAIL() << "no internal error";
    } catch (const host_test::INTERNAL_ERROR& e) {
      EXPECT_EQ(e.expression, "m_new_atoms.empty()");
    }
    EXPECT_THROW(api->get_atom_margin(f.ra3, m), host_test::INTERNAL_ERROR);
  }
  // map() commits the new atom, after which the same query gives ra3's 300 again.
  const VESK_WNS_MAP committed = map();
  EXPECT_EQ(api->get_iterm_margin(f.ra3->get_input_term_by_type(DB_DATA_IN), committed), 300);
}

TEST_F(TDB_QUERY_TEST, FlopInputMarginOfANonRegisterIsAnInternalError) {
  host_test::THROWING_INTERNAL_ERRORS throwing;
  EXPECT_THROW(api->get_flop_input_margin(f.lut1, map()), host_test::INTERNAL_ERROR);
}
}  // namespace
