/*
 * Checks the host test hooks around routing preservation in recompiles. Candidates are seeded
 * through host_test, then queried and vetoed through LESTO_RECOMPILE_OP, and every veto is logged
 * in call order. The previous A2C directives stay null until a test writes a mapping through the
 * host_test setter.
 */
#include <gtest/gtest.h>

#include "a2c/a2c.h"
#include "design_builder.h"
#include "host_test/host_test.h"
#include "host_test/recompile_hooks.h"
#include "lesto/lesto_recompile.h"
#include "vesk_test_support.h"

namespace {

class RoutingPreservationTest : public HOST_PROCESS_TEST {};

TEST_F(RoutingPreservationTest, AVetoEndsCandidacyAndIsLogged) {
  host_test::set_routing_preservation_candidates({10, 11});
  EXPECT_TRUE(LESTO_RECOMPILE_OP::is_candidate_for_routing_preservation(10));
  EXPECT_FALSE(LESTO_RECOMPILE_OP::is_candidate_for_routing_preservation(12));
  // Vetoing 10 ends its candidacy. Vetoing 12, which never was a candidate, is still logged, so
  // the log below reads {10, 12}.
  LESTO_RECOMPILE_OP::set_veto_routing_preservation(10);
  LESTO_RECOMPILE_OP::set_veto_routing_preservation(12);
  EXPECT_FALSE(LESTO_RECOMPILE_OP::is_candidate_for_routing_preservation(10));
  EXPECT_TRUE(LESTO_RECOMPILE_OP::is_candidate_for_routing_preservation(11));
  EXPECT_EQ(host_test::routing_preservation_vetoes(), (std::vector<unsigned>{10, 12}));
  // reset_process clears both the veto log and the candidate set, so 11 stops being a candidate as
  // well.
  host_test::reset_process();
  EXPECT_TRUE(host_test::routing_preservation_vetoes().empty());
  EXPECT_FALSE(LESTO_RECOMPILE_OP::is_candidate_for_routing_preservation(11));
}

TEST_F(RoutingPreservationTest, PreviousDirectivesAreAbsentUntilGiven) {
  EXPECT_EQ(LESTO_RECOMPILE_OP::get_previous_a2c_directives(), nullptr);
  DESIGN_BUILDER b;
  CDB_ATOM_NODE* lut = b.lut("l", {b.input("a"), b.input("b")}, 0x8);
  const ZSYM port = ZSYM::use(ZSYM::INPUT_PORT_NAMESPACE, "DATAB");
  // Only DATAA is mapped here. The DATAB check below shows that an unmapped terminal reads back as
  // an empty vector.
  host_test::set_previous_a2c_directives().set_atom_mapping(lut->get_input_term_by_type(DB_DATAA), {port});
  A2C_DIRECTIVES* directives = LESTO_RECOMPILE_OP::get_previous_a2c_directives();
  ASSERT_NE(directives, nullptr);
  EXPECT_EQ(directives->get_atom_mapping(lut->get_input_term_by_type(DB_DATAA)), std::vector<ZSYM>{port});
  EXPECT_TRUE(directives->get_atom_mapping(lut->get_input_term_by_type(DB_DATAB)).empty());
}

}  // namespace
