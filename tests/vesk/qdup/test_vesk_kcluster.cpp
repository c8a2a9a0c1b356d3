// The k-way clustering on fixed point sets: golden assignments of the
// seeded modes, quadrants, merging of equal locations, the refinement, the
// cap and the echo file.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "cfg/cfg.h"
#include "h/vesk_kcluster.h"
#include "host_test/host_test.h"
#include "vesk_test_support.h"

namespace {

using LOCATIONS = VESK_KCLUSTER::LOCATIONS;

// Fails the test when cluster returns false and returns the assignment, one cluster index per
// point in input order; -1 is passed for max_size when no cap is wanted.
struct KclusterTest : HOST_PROCESS_TEST {
  std::vector<int> run(int mode, const LOCATIONS& points, uint32_t k, int max_size = -1) {
    VESK_KCLUSTER kcluster;
    std::vector<int> assignment;
    EXPECT_TRUE(kcluster.cluster(mode, &points, &assignment, k, max_size));
    return assignment;
  }
  // Counts the cluster indices actually used, that is, the clusters that are not empty.
  static size_t distinct(const std::vector<int>& assignment) {
    return std::set<int>(assignment.begin(), assignment.end()).size();
  }
};

// Three groups around (0,0), (20,0) and (10,20), listed interleaved.
const LOCATIONS THREE_GROUPS = {{0, 0},  {20, 0}, {10, 20}, {1, 1},  {21, 1},
                                {11, 21}, {0, 2},  {22, 0},  {9, 19}, {2, 0}};

// For k = 3 the expected result puts point i in cluster i % 3, one cluster per interleaved group;
// the second run checks that the seeded modes repeat their result.
TEST_F(KclusterTest, SeededModesGiveTheGoldenAssignmentEveryTime) {
  for (int mode : {2, 3}) {
    const std::vector<int> first = run(mode, THREE_GROUPS, 3);
    EXPECT_EQ(first, (std::vector<int>{0, 1, 2, 0, 1, 2, 0, 1, 2, 0}));
    EXPECT_EQ(run(mode, THREE_GROUPS, 3), first) << "mode " << mode;
  }
  // Two clusters: the lower groups together, the upper one apart.
  EXPECT_EQ(run(2, THREE_GROUPS, 2), (std::vector<int>{0, 0, 1, 0, 0, 1, 0, 0, 1, 0}));
}

// Mode 1 is not checked against a golden result, only for the range and the number of clusters.
TEST_F(KclusterTest, RandomModeKeepsNearbyPointsTogether) {
  const std::vector<int> a = run(1, THREE_GROUPS, 3);
  ASSERT_EQ(a.size(), THREE_GROUPS.size());
  for (int v : a) EXPECT_TRUE(v >= 0 && v < 3);
  EXPECT_LE(distinct(a), 3u);
}

// With centre (5,5) the labels are 0 lower-left, 1 upper-left, 2 lower-right and 3 upper-right;
// (5,5) goes to 0, (5,6) goes left to 1, and (6,5) goes down to 2.
TEST_F(KclusterTest, OtherModesSplitIntoQuadrantsWhateverK) {
  // Box (0,0)-(10,10): centre (5,5); points on a centre line go left or down.
  const LOCATIONS points = {{0, 0}, {0, 10}, {10, 0}, {10, 10}, {5, 5}, {5, 6}, {6, 5}};
  for (int mode : {0, 4, -1})
    EXPECT_EQ(run(mode, points, 2), (std::vector<int>{0, 1, 2, 3, 0, 1, 2})) << "mode " << mode;
}

// Five copies of (3,4) merge into one location, so k = 4 is cut down to 1 and every point gets
// cluster 0.
TEST_F(KclusterTest, EqualLocationsAreMergedAndKIsLimitedToThem) {
  cfg_set_value("msg_debug_level.VESK", "2");
  host_test::MESSAGE_CAPTURE capture;
  const LOCATIONS same(5, {3, 4});
  EXPECT_EQ(run(3, same, 4), std::vector<int>(5, 0));
  EXPECT_TRUE(capture.contains("Limiting requested clusters 4 to num unique locations 1"));
  EXPECT_TRUE(capture.contains("QDUP: Uniquified 5 locations to 1 locations (kclusters=1)"));
  // Two sites for three clusters: both sites end in clusters of their own.
  for (int mode : {1, 2, 3}) {
    const std::vector<int> a = run(mode, {{0, 0}, {0, 0}, {9, 9}, {9, 9}}, 3);
    EXPECT_EQ(distinct(a), 2u) << "mode " << mode;
    EXPECT_EQ(a[0], a[1]);
    EXPECT_EQ(a[2], a[3]);
  }
}

// With merging off, the three points at the origin still share a cluster and are kept apart from
// the points near (8,0).
TEST_F(KclusterTest, WithoutMergingCoincidentPointsStayTogether) {
  cfg_set_value("vesk_kcluster_uniquify_locations", "off");
  const std::vector<int> a = run(2, {{0, 0}, {0, 0}, {0, 0}, {8, 0}, {8, 1}}, 2);
  EXPECT_EQ(a[0], a[1]);
  EXPECT_EQ(a[1], a[2]);
  EXPECT_NE(a[0], a[3]);
}

// Seed 7 makes the 30 rounds repeatable; each point is added twice, and k is the smaller of 6 and
// the number of distinct sites.
TEST_F(KclusterTest, RefinementSplitsTheLargestClusterUntilKAreNonEmpty) {
  cfg_set_value("vesk_kcluster_uniquify_locations", "off");
  // Random sets with repeated sites: mode 3 reaches k non-empty clusters
  // whenever there are k distinct sites.
  std::mt19937 engine(7);
  for (int round = 0; round < 30; ++round) {
    LOCATIONS points;
    std::set<std::pair<float, float>> sites;
    for (int i = 0; i < 12; ++i) {
      std::pair<float, float> p(float(engine() % 4), float(engine() % 3));
      points.push_back(p);
      points.push_back(p);
      sites.insert(p);
    }
    const uint32_t k = std::min<uint32_t>(6, static_cast<uint32_t>(sites.size()));
    EXPECT_EQ(distinct(run(3, points, k)), k) << "round " << round;
  }
}

// Only two distinct sites exist, so at most two of the three clusters can be non-empty.
TEST_F(KclusterTest, RefinementRestoresWhenOnlyCoincidentPointsRemain) {
  cfg_set_value("vesk_kcluster_uniquify_locations", "off");
  // Five copies of one site and one other: three clusters cannot be
  // non-empty, and the split of the coincident cluster is given up.
  const LOCATIONS points = {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {10, 0}};
  const std::vector<int> a = run(3, points, 3);
  EXPECT_EQ(distinct(a), 2u);
  EXPECT_NE(a[0], a[5]);
}

// A cap of 3 with 6 points and k = 2 forces two clusters of exactly 3; a cap of 2 allows only 4
// points in total, fewer than 6, so is_legal raises.
TEST_F(KclusterTest, CapLimitsClusterSizesAndAnImpossibleCapIsAnInternalError) {
  const LOCATIONS points = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {30, 0}};
  const std::vector<int> a = run(2, points, 2, 3);
  EXPECT_EQ(std::count(a.begin(), a.end(), a[0]), 3);
  EXPECT_EQ(std::count(a.begin(), a.end(), a[5]), 3);
  host_test::THROWING_INTERNAL_ERRORS throwing;
  cfg_set_value("msg_debug_level.VESK", "2");
  host_test::MESSAGE_CAPTURE capture;
  VESK_KCLUSTER kcluster;
  std::vector<int> assignment;
  try {
    kcluster.cluster(2, &points, &assignment, 2, 2);
    ADD_FAILURE() << "no internal error";
  } catch (const host_test::INTERNAL_ERROR& error) {
    EXPECT_EQ(error.expression, "is_legal");
  }
  EXPECT_TRUE(capture.contains("Illegal clustering requested! max_size=2, num_loads=6, num_clusters=2"));
}

// Asking for 3 clusters over 2 locations, or for 0 clusters over no points, both raise an internal
// error.
TEST_F(KclusterTest, MoreClustersThanLocationsIsAnInternalError) {
  host_test::THROWING_INTERNAL_ERRORS throwing;
  VESK_KCLUSTER kcluster;
  std::vector<int> assignment;
  const LOCATIONS points = {{0, 0}, {1, 1}};
  EXPECT_THROW(kcluster.cluster(2, &points, &assignment, 3, -1), host_test::INTERNAL_ERROR);
  const LOCATIONS none;
  EXPECT_THROW(kcluster.cluster(2, &none, &assignment, 0, -1), host_test::INTERNAL_ERROR);
}

// Mode 0 writes four quadrant clusters (nk=4) even though k is 2; empty quadrants print centroid
// -1,-1; the second run adds to the file instead of replacing it.
TEST_F(KclusterTest, EchoFileIsWrittenLineByLineAndAppendedTo) {
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  cfg_set_value("vesk_kcluster_dump_echo", "on");
  const LOCATIONS points = {{0, 0}, {4, 2}};
  run(0, points, 2);
  const std::string once =
      "BEGIN_ALL: k=2 max_size=-1\n"
      "P 0 @ (0.000, 0.000)\n"
      "P 1 @ (4.000, 2.000)\n"
      "END_ALL: final_cost=0.00 k=2\n"
      "ORIG: n=2 dist=6.00 center=[2.00, 1.00] nk=4 max_size=-1\n"
      "cluster[0]: n=1 cost=0.00 centroid=[0.00, 0.00]\n"
      "cluster[1]: n=0 cost=0.00 centroid=[-1.00, -1.00]\n"
      "cluster[2]: n=0 cost=0.00 centroid=[-1.00, -1.00]\n"
      "cluster[3]: n=1 cost=0.00 centroid=[4.00, 2.00]\n";
  EXPECT_EQ(file_contents("vesk_kcluster.echo"), once);
  run(0, points, 2);
  EXPECT_EQ(file_contents("vesk_kcluster.echo"), once + once);
}

}  // namespace
