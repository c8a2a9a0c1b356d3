// The candidate ledger: the states a candidate passes through, the order of
// the report, copies undone by a revert, and the duplication table.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cdb/cdb_atom_node.h"
#include "cfg/cfg.h"
#include "fitcc/fitcc_env.h"
#include "h/vesk_design.h"
#include "host_test/host_test.h"
#include "qdup/vesk_qdup_manager.h"
#include "rdb/rdb_report.h"
#include "vesk_legal_fixture.h"

namespace {

// The constructor builds six registers, r0..r5, each fed by its own input d{i} and driving three
// registers l{i}0..l{i}2. o(i) gives r{i}'s oterm. Tests log other registers' oterms as copies, so
// no real copy is ever built.
struct ManagerTest : ::testing::Test {
  ManagerTest() {
    for (int i = 0; i < 6; ++i) {
      CDB_ATOM_NODE* r = f.b.reg(fmt::format("r{}", i), f.b.input(fmt::format("d{}", i)), f.clk);
      for (int j = 0; j < 3; ++j) f.b.reg(fmt::format("l{}{}", i, j), r, f.clk);
      regs.push_back(r);
    }
  }
  void start() {
    f.start(VESK_POST_APL_BLE);
    folder = VESK_DESIGN::Get()->m_fitcc_env->get_cmp()->get_report()->open_folder("test");
    // A new manager is made on each start(), after the design is up, so no ledger state carries
    // between tests.
    m = std::make_unique<VESK_QDUP_CANDIDATE_MANAGER>();
  }
  CDB_ATOM_OTERM* o(int i) const { return regs[i]->get_single_oterm(); }
  // An ASSERT_TRUE in a void helper returns only from the helper, so the test goes on after a
  // failure here.
  void accept(int i) {
    m->add_candidate(o(i), "why", true);
    ASSERT_TRUE(m->set_candidate_accepted(o(i)));
  }
  std::vector<std::vector<std::string>> report() {
    m->report();
    std::vector<std::vector<std::string>> rows;
    if (folder->tables().empty()) return rows;
    for (const auto& row : folder->tables()[0]->rows()) rows.push_back(row->get_texts());
    return rows;
  }
  // The names and statuses of the table's rows after the header.
  std::vector<std::string> statuses() {
    std::vector<std::string> out;
    const auto rows = report();
    // Column 0 is the node name and column 2 is its status.
    for (size_t i = 1; i < rows.size(); ++i) out.push_back(rows[i][0] + " " + rows[i][2]);
    return out;
  }

  VESK_LEGAL_FIXTURE f;
  std::vector<CDB_ATOM_NODE*> regs;
  RDB_FOLDER* folder = nullptr;
  std::unique_ptr<VESK_QDUP_CANDIDATE_MANAGER> m;
};

// The status follows each candidate's history. r0 was accepted and copied, so it stays Accepted.
// r1 was rejected for margin and shows as not timing-critical. r2 was accepted but never copied,
// so it ends as Dismissed. Only the copied candidate enters accepted_order.
TEST_F(ManagerTest, AcceptedRejectedAndDismissedCandidatesAreReportedInOrder) {
  start();
  accept(0);                                  // pending, then placed by its copy
  ASSERT_TRUE(m->log_duplication(o(0), o(5), false));
  m->add_candidate(o(1), "why", true);         // rejected at once
  ASSERT_TRUE(m->set_candidate_rejected(o(1), RDB_DUP_REJECTED_MARGIN));
  accept(2);                                  // accepted, never copied: dismissed
  EXPECT_EQ(m->accepted_order(), std::vector<CDB_ATOM_OTERM*>{o(0)});
  EXPECT_EQ(statuses(), (std::vector<std::string>{"r0 Accepted", "r1 Rejected: Not timing-critical",
                                                  "r2 Rejected: Dismissed"}));
}

// o(5) is logged as a copy of the copy o(4), and it resolves to o(0). The user count of 2 is r0
// plus o(4). The hidden log for o(5) is counted apart, as 1.
TEST_F(ManagerTest, CopiesOfCopiesCountForTheFirstCandidate) {
  start();
  accept(0);
  ASSERT_TRUE(m->log_duplication(o(0), o(4), false));
  ASSERT_TRUE(m->log_duplication(o(4), o(5), true));
  EXPECT_EQ(m->get_parent_of_oterm(o(5)), o(0));
  const VESK_QDUP_CANDIDATE_STATUS* s = m->find(o(0));
  EXPECT_EQ(s->m_num_user_dups, 2u);
  EXPECT_EQ(s->m_num_hidden_dups, 1);
  EXPECT_FALSE(m->log_duplication(o(3), o(2), false));  // not registered
}

TEST_F(ManagerTest, RejectionRules) {
  start();
  accept(0);
  ASSERT_TRUE(m->log_duplication(o(0), o(5), false));
  // A candidate with copies stays accepted against any reason but timing degradation.
  EXPECT_TRUE(m->set_candidate_rejected(o(0), RDB_DUP_REJECTED_MARGIN));
  EXPECT_TRUE(m->find(o(0))->m_accepted);
  // A constraint of 1 ignores every rejection.
  m->add_candidate(o(1), "why", true);
  m->set_user_dup_constraint(o(1), 1);
  EXPECT_TRUE(m->set_candidate_accepted(o(1)));
  EXPECT_TRUE(m->set_candidate_rejected(o(1), RDB_DUP_REJECTED_MARGIN));
  EXPECT_TRUE(m->find(o(1))->m_accepted);
  // Rejecting a pending candidate is the caller's fault.
  accept(2);
  host_test::THROWING_INTERNAL_ERRORS throwing;
  // THROWING_INTERNAL_ERRORS is in scope, so the internal error arrives as a catchable
  // INTERNAL_ERROR. Reaching ADD_FAILURE means no error was raised.
  try {
    m->set_candidate_rejected(o(2), RDB_DUP_REJECTED_MARGIN);
    ADD_FAILURE() << "no internal error";
  } catch (const host_test::INTERNAL_ERROR& error) {
    EXPECT_EQ(error.expression, "order_it->second");
  }
}

// Degradation undoes what the copies added. r0 is no longer accepted, its count drops back to 1
// and its hidden count to 0, and o(4) is its own parent again. The row shows a fanout of 3 over 1
// instance, 3.00.
TEST_F(ManagerTest, TimingDegradationForgetsTheCopiesAndMovesThePlacedCandidate) {
  start();
  accept(0);
  ASSERT_TRUE(m->log_duplication(o(0), o(4), false));
  ASSERT_TRUE(m->log_duplication(o(0), o(5), true));
  ASSERT_TRUE(m->set_candidate_rejected(o(0), RDB_DUP_REJECTED_TIMING_DEGRADATION));
  const VESK_QDUP_CANDIDATE_STATUS* s = m->find(o(0));
  EXPECT_FALSE(s->m_accepted);
  EXPECT_EQ(s->m_num_user_dups, 1u);
  EXPECT_EQ(s->m_num_hidden_dups, 0);
  EXPECT_TRUE(s->m_duplicates.empty());
  EXPECT_EQ(m->get_parent_of_oterm(o(4)), o(4));
  EXPECT_TRUE(m->accepted_order().empty());
  const auto rows = report();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1], (std::vector<std::string>{"r0", "why", "Rejected: Timing degradation", "3", "1", "3.00"}));
}

// Both candidates are rejected and then accepted again. The copied r1 is listed first as Accepted,
// and r0 is listed once, as Dismissed.
TEST_F(ManagerTest, ACandidateAcceptedAgainIsReportedOnceUnderItsFinalState) {
  start();
  m->add_candidate(o(0), "why", true);
  m->add_candidate(o(1), "why", true);
  ASSERT_TRUE(m->set_candidate_rejected(o(0), RDB_DUP_REJECTED_MARGIN));
  ASSERT_TRUE(m->set_candidate_rejected(o(1), RDB_DUP_REJECTED_MARGIN));
  ASSERT_TRUE(m->set_candidate_accepted(o(0)));  // later iteration; never copied
  ASSERT_TRUE(m->set_candidate_accepted(o(1)));  // later iteration; copied
  ASSERT_TRUE(m->log_duplication(o(1), o(5), false));
  // Acceptance cleared r0's reason: it ends dismissed, listed once.
  EXPECT_EQ(statuses(), (std::vector<std::string>{"r1 Accepted", "r0 Rejected: Dismissed"}));
}

// Extra info gives 9 columns. r0's row has a total fanout of 9 (three registers of 3 loads each),
// 0 filtered, 2 user copies and 1 hidden copy, 3 instances in all, and 9 / 3 = 3.00.
TEST_F(ManagerTest, ExtraColumnsHiddenCopiesAndTheEmptyAverage) {
  cfg_set_value("vesk_qdup_rpt_extra_info", "on");
  start();
  accept(0);
  ASSERT_TRUE(m->log_duplication(o(0), o(4), false));
  ASSERT_TRUE(m->log_duplication(o(0), o(5), true));
  // A driver left with only filtered loads and no copy: "--".
  m->add_candidate(o(1), "why", true);
  m->set_user_dup_constraint(o(1), 2);
  ASSERT_TRUE(m->set_candidate_accepted(o(1)));
  // find() returns a pointer that the test writes through. It sets up a driver with only filtered
  // loads and a user count of 0, which leaves nothing to average over.
  m->find(o(1))->m_parent_has_filtered_iterms = true;
  m->find(o(1))->m_num_user_dups = 0;
  const auto rows = report();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].size(), 9u);
  EXPECT_EQ(rows[1], (std::vector<std::string>{"r0", "why", "Accepted", "9", "0", "2", "1", "3", "3.00"}));
  EXPECT_EQ(rows[2][8], "--");
}

// With the table off, report() finds no table, yet the line still carries the numbers:
// total_fanout 6 from r0 and o(5), num_user_dups 2, and 6 / 2 = 3.00.
TEST_F(ManagerTest, WithoutTheTableEveryCandidateStillPrintsItsLine) {
  cfg_set_value("vesk_qdup_create_rpt_table", "off");
  cfg_set_value("msg_debug_level.VESK", "2");
  start();
  accept(0);
  ASSERT_TRUE(m->log_duplication(o(0), o(5), false));
  host_test::MESSAGE_CAPTURE capture;
  EXPECT_TRUE(report().empty());
  EXPECT_TRUE(capture.contains(
      "QDUP: Candidate oterm r0 was considered for \"why\", status=\"Accepted\", parent_filtered=false, "
      "total_fanout=6, filtered_fanout_nodes=0, num_user_dups=2, num_hidden_dups=0, total_dups=2, "
      "average_fanout=3.00"));
}

}  // namespace
