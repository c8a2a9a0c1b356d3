/*
 * Checks FUTIL_CONVEX_HULL end to end. It checks the weighted and rounded centroid of the added
 * points and the scaled Manhattan routing delay. It also checks the get_next_point walk, which
 * starts at the centroid and yields each lattice point inside the hull once, in nondecreasing
 * delay from the centroid. An empty hull reports a centroid of -1, -1 and yields nothing, and
 * adding a point after a walk starts a new walk over the grown hull.
 */
#include <gtest/gtest.h>

#include <set>

#include "futil/futil_convex_hull.h"

namespace {

TEST(FutilConvexHull, WeightedCentroidByHand) {
  FUTIL_CONVEX_HULL hull(40.0, 50.0);
  // Shifted so the lightest counts 1: weights 1, 5 and 1.
  hull.add_point(1, 0, 0, -10.0);
  hull.add_point(1, 4, 0, -6.0);
  hull.add_point(2, 2, 6, -10.0);
  int x = 0, y = 0;
  // The x result shows rounding to nearest: 22 / 7 = 3.14 gives 3, and 6 / 7 = 0.86 gives 1 rather
  // than the truncated 0.
  hull.get_centroid(x, y);
  EXPECT_EQ(x, 3);  // (0 + 20 + 2) / 7 = 3.14
  EXPECT_EQ(y, 1);  // (0 + 0 + 6) / 7 = 0.86
}

TEST(FutilConvexHull, EmptyHullHasNoCentroidAndNoPoints) {
  FUTIL_CONVEX_HULL hull(40.0, 50.0);
  int x = 0, y = 0;
  hull.get_centroid(x, y);
  EXPECT_EQ(x, -1);
  EXPECT_EQ(y, -1);
  EXPECT_FALSE(hull.get_next_point(x, y));
  EXPECT_TRUE(hull.get_hull_points().empty());
}

TEST(FutilConvexHull, RoutingDelayUsesTheScales) {
  FUTIL_CONVEX_HULL hull(40.0, 50.0);
  // The delay is |dx| times the first scale plus |dy| times the second: here |4 - 1| = 3 and |0 -
  // 2| = 2.
  EXPECT_EQ(hull.routing_delay(1, 2, 4, 0), 3 * 40 + 2 * 50);
  // Swapping the two points gives the same 120 + 100, so the delay depends only on absolute
  // differences.
  EXPECT_EQ(hull.routing_delay(4, 0, 1, 2), 220);
}

TEST(FutilConvexHull, WalkCoversTheHullFromTheCentroidOutward) {
  FUTIL_CONVEX_HULL hull(40.0, 50.0);
  hull.add_point(1, 0, 0, 1.0);
  hull.add_point(1, 4, 0, 1.0);
  hull.add_point(2, 0, 4, 1.0);
  hull.add_point(2, 1, 1, 1.0);  // inside: no corner
  // Only the three corners count as hull points, because (1, 1) lies inside the triangle.
  EXPECT_EQ(hull.get_hull_points().size(), 3u);

  std::set<std::pair<int, int>> seen;
  int x, y, last_delay = -1;
  int cx, cy;
  hull.get_centroid(cx, cy);
  ASSERT_TRUE(hull.get_next_point(x, y));
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(cx, cy));
  do {
    // Every yielded point must lie inside the triangle x + y <= 4.
    EXPECT_LE(x + y, 4) << x << "," << y;
    EXPECT_TRUE(seen.emplace(x, y).second);
    const int delay = hull.routing_delay(x, y, cx, cy);
    EXPECT_GE(delay, last_delay);
    last_delay = delay;
  } while (hull.get_next_point(x, y));
  // The triangle holds 1 + 2 + 3 + 4 + 5 = 15 lattice points, and each one is yielded exactly
  // once.
  EXPECT_EQ(seen.size(), 15u);  // x, y >= 0 with x + y <= 4

  hull.add_point(1, 0, 5, 1.0);  // a new point restarts the walk over a larger hull
  int count = 0;
  while (hull.get_next_point(x, y)) ++count;
  EXPECT_GT(count, 15);
}

TEST(FutilConvexHull, CollinearPointsWalkTheSegment) {
  FUTIL_CONVEX_HULL hull(40.0, 50.0);
  hull.add_point(1, 2, 3, 0.0);
  hull.add_point(1, 5, 3, 0.0);
  int x, y, count = 0;
  while (hull.get_next_point(x, y)) {
    EXPECT_EQ(y, 3);
    ++count;
  }
  // The segment from x = 2 to x = 5 on y = 3 holds the four points 2, 3, 4 and 5.
  EXPECT_EQ(count, 4);
}

}  // namespace
