/*
 * Tests the recompile value types. A placer hint keeps its gid, strength, box and pfit flag
 * through copy-assignment. A director's copy carries every trait and op switch, and an enabled op
 * also reports that it needs optimization. Routing preservation stats take signed counts. Three
 * process-wide flow flags decide whether the flow counts as a post-route fixup.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "host_test/host_test.h"
#include "lesto/lesto_recompile.h"
#include "vesk_test_support.h"

namespace {

class VeskLestoRecompileTest : public HOST_PROCESS_TEST {};

TEST_F(VeskLestoRecompileTest, PlacerHintKeepsAndCopiesAllFields) {
  LESTO_RECOMPILE_PLACER_HINT hint;
  const LESTO_RECOMPILE_PLACER_HINT::BOX box({1, 2}, {3, 4});
  hint.set_gid(77);
  hint.set_strength(LESTO_RECOMPILE_PLACER_HINT::hint_strength_high());
  hint.set_box(box);
  hint.set_from_pfit_netlist(true);

  LESTO_RECOMPILE_PLACER_HINT copy;
  copy = hint;
  EXPECT_EQ(copy.gid(), 77u);
  // This pins the two named strengths: high is 0.99 and locked is exactly 1.0.
  EXPECT_FLOAT_EQ(copy.strength(), 0.99f);
  EXPECT_EQ(copy.box(), box);
  EXPECT_TRUE(copy.from_pfit_netlist());
  EXPECT_EQ(LESTO_RECOMPILE_PLACER_HINT::hint_strength_locked(), 1.0f);
}

TEST_F(VeskLestoRecompileTest, DirectorReadsItsTraitsAndSwitches) {
  using D = LESTO_RECOMPILE_DIRECTOR;
  D director;
  director.set_recompile_trait(D::DEVICE_CHANGED, true);
  director.set_optimization_enabled(D::PLACE_FIXUP, true);
  director.set_optimization_enabled(D::REGISTER_PACKING, true);

  D copy;
  // Setting a trait that the source lacks shows that assignment replaces the traits rather than
  // merging them.
  copy.set_recompile_trait(D::PLACEMENT_PRESERVED, true);
  copy = director;
  // Each trait in the whole enum is checked, so a stray true on any trait other than
  // DEVICE_CHANGED fails.
  for (int t = 0; t < D::TRAIT_COUNT; ++t) {
    const auto trait = static_cast<D::LESTO_RECOMPILE_TRAIT_ENUM>(t);
    EXPECT_EQ(copy.get_recompile_trait(trait), t == D::DEVICE_CHANGED) << t;
  }
  for (int o = 0; o < D::OP_COUNT; ++o) {
    const auto op = static_cast<D::LESTO_RECOMPILE_OP_ENUM>(o);
    const bool expected = o == D::PLACE_FIXUP || o == D::REGISTER_PACKING;
    EXPECT_EQ(copy.is_optimization_enabled(op), expected) << o;
    // For every op, needs-optimization follows the enabled switch.
    EXPECT_EQ(copy.get_recompile_needs_optimization(op), expected) << o;
  }
}

TEST_F(VeskLestoRecompileTest, PreservationStatsAreSignExtended) {
  LESTO_RECOMPILE_ROUTING_PRESERVATION_STATS stats(-1, 9);
  // -1 is sign-extended into 64 unsigned bits, giving all ones.
  EXPECT_EQ(stats.get_num_preserved_routing_elements(), UINT64_MAX);
  EXPECT_EQ(stats.get_num_total_routing_elements(), 9u);
  stats = LESTO_RECOMPILE_ROUTING_PRESERVATION_STATS(3, 4);
  EXPECT_EQ(stats.get_num_preserved_routing_elements(), 3u);
}

TEST_F(VeskLestoRecompileTest, PostRouteFixupFlowIsAnyOfTheThreeFixups) {
  // The flags are static state that starts off. Each row sets all three flags and turns on exactly
  // one, so the loop shows that any single flag is enough.
  EXPECT_FALSE(LESTO_RECOMPILE_OP::is_post_route_fixup_flow());
  const bool flows[][3] = {{true, false, false}, {false, true, false}, {false, false, true}};
  for (const auto& f : flows) {
    LESTO_RECOMPILE_OP::set_current_flows(f[0], f[1], f[2]);
    EXPECT_TRUE(LESTO_RECOMPILE_OP::is_post_route_fixup_flow());
  }
}

}  // namespace
