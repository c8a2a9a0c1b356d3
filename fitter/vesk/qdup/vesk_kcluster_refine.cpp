// The k-way clustering: clusters and their moves, seeded restarts, the
// bipartition refinement, the geometric splits and the summaries.
#include <cmath>
#include <sstream>

#include "h/vesk_kcluster.h"
#include "util/vesk_message.h"

namespace {

// A fixed seed makes every cluster_with_restarts call draw the same sequence of seedings.
constexpr uint32_t SEED = 15485863;

std::string fixed_text(float value, int decimals) {
  std::ostringstream out;
  out.setf(std::ios_base::fixed, std::ios_base::floatfield);
  out.precision(decimals);
  out << value;
  return out.str();
}

float manhattan(float x, float y, std::pair<float, float> c) {
  return std::fabs(x - c.first) + std::fabs(y - c.second);
}

}  // namespace

std::string VESK_KCLUSTER_POINT::to_string() const {
  return "(" + fixed_text(x, 3) + ", " + fixed_text(y, 3) + ")";
}

// An empty cluster reports (-1, -1) rather than dividing by zero.
std::pair<float, float> VESK_KCLUSTER_CLUSTER::centroid() const {
  if (n == 0) return {-1.0f, -1.0f};
  return {sum_x / static_cast<float>(n), sum_y / static_cast<float>(n)};
}

// Members (0,0) and (2,2) have centroid (1,1) and cost 2 + 2 = 4.
float VESK_KCLUSTER_CLUSTER::cost() const {
  auto c = centroid();
  float cost = 0;
  for (const VESK_KCLUSTER_POINT& m : members) cost += manhattan(m.x, m.y, c);
  return cost;
}

std::string VESK_KCLUSTER_CLUSTER::to_string() const {
  auto c = centroid();
  return "c=(" + fixed_text(c.first, 2) + ", " + fixed_text(c.second, 2) + ") n=" + std::to_string(n);
}

void VESK_KCLUSTER_CLUSTER::add(const VESK_KCLUSTER_POINT& point) {
  members.push_back(point);
  sum_x += point.x;
  sum_y += point.y;
  ++n;
}

// Moves the first member with exactly these coordinates and asserts that one exists.
void VESK_KCLUSTER_CLUSTER::move_point(VESK_KCLUSTER_CLUSTER& to, float x, float y) {
  size_t ipop = 0;
  const size_t np = members.size();
  while (ipop < np && !(members[ipop].x == x && members[ipop].y == y)) ++ipop;
  VESK_ASSERT(ipop < np);
  VESK_KCLUSTER_POINT point = members[ipop];
  members.erase(members.begin() + static_cast<long>(ipop));
  sum_x -= point.x;
  sum_y -= point.y;
  --n;
  to.add(point);
}

// A donor needs at least two points. An empty target first takes the donor's point farthest from
// its centroid. Then, with both centroids fixed, members closer to the target leave, though the
// donor always keeps one. Donor (0,0), (1,0), (9,0) has centroid (3.33, 0) and gives (9,0); it
// keeps the rest, as both are nearer (0.5, 0) than (9, 0).
bool VESK_KCLUSTER_CLUSTER::give_points(VESK_KCLUSTER_CLUSTER& to) {
  if (n < 2) return false;
  bool moved = false;
  if (to.n == 0) {
    auto c = centroid();
    size_t far = 0;
    float far_dist = -1;
    for (size_t i = 0; i < members.size(); ++i) {
      float d = manhattan(members[i].x, members[i].y, c);
      if (d > far_dist) {
        far = i;
        far_dist = d;
      }
    }
    VESK_KCLUSTER_POINT point = members[far];
    move_point(to, point.x, point.y);
    moved = true;
  }
  auto mine = centroid();
  auto theirs = to.centroid();
  std::vector<VESK_KCLUSTER_POINT> leaving;
  for (const VESK_KCLUSTER_POINT& m : members) {
    if (members.size() - leaving.size() <= 1) break;
    if (manhattan(m.x, m.y, mine) > manhattan(m.x, m.y, theirs)) leaving.push_back(m);
  }
  for (const VESK_KCLUSTER_POINT& m : leaving) move_point(to, m.x, m.y);
  return moved || !leaving.empty();
}

std::string VESK_KCLUSTER::cost_text(float cost) const { return fixed_text(cost, 2); }

// Runs 40 seeded attempts from one engine and restores the assignment with the lowest total cost,
// the earliest on ties. Total cost counts only non-empty clusters, so a winner may leave clusters
// empty.
void VESK_KCLUSTER::cluster_with_restarts(uint32_t k, int max_size) {
  std::mt19937 engine(SEED);
  float best = 0;
  std::vector<uint32_t> saved;
  for (int i = 0; i < 40; ++i) {
    seed_random(k, max_size, &engine);
    run_core();
    float cost = total_cost();
    uint32_t nk = num_nonempty();
    if (i == 0 || cost < best) {
      vesk_print_message(2, "Found best_cost = %f curr_best = %f i=%d k=%d", cost, best, i,
                         static_cast<int>(nk));
      echo("BEST_COST=" + cost_text(cost) + " PREV_BEST=" + cost_text(best) +
           vesk_format(" i=%d k=%u", i, nk));
      best = cost;
      saved = get_assignment();
    } else {
      echo("COST=" + cost_text(cost) + " PREV_BEST=" + cost_text(best) + vesk_format(" i=%d k=%u", i, nk));
    }
  }
  set_assignment(saved);
  echo(vesk_format("RESTORED nk=%u cost=", num_nonempty()) + cost_text(total_cost()));
}

// Renumbers non-empty clusters to 0..m-1 in their old order; m_k_clusters is kept, so the higher
// indices become empty.
void VESK_KCLUSTER::compact_clusters() {
  std::vector<uint32_t> renumber(m_k_clusters, 0);
  uint32_t next = 0;
  for (uint32_t c = 0; c < m_k_clusters; ++c)
    if (m_clusters[c].n > 0) renumber[c] = next++;
  for (VESK_KCLUSTER_POINT& point : m_points) point.cluster = renumber[point.cluster];
  update_clusters();
}

// Repeatedly halves the cluster with the most points until target clusters are non-empty, using a
// two-way restart clustering with no size limit.
void VESK_KCLUSTER::refine_by_bipartition(uint32_t target) {
  if (num_nonempty() == target) return;
  echo(vesk_format("BIPART: nk=%u target_k=%u", num_nonempty(), target));
  VESK_KCLUSTER local;
  std::vector<uint32_t> saved = get_assignment();
  compact_clusters();
  echo(vesk_format("PASS 0: nc=0 nk=%u cost=", num_nonempty()) + cost_text(total_cost()));
  // Clusters by member count, the larger index first on equal count.
  auto less = [](const std::pair<uint32_t, uint64_t>& a, const std::pair<uint32_t, uint64_t>& b) {
    return a.second < b.second || (a.second == b.second && a.first < b.first);
  };
  std::vector<std::pair<uint32_t, uint64_t>> heap;
  for (uint32_t c = 0; c < m_k_clusters; ++c)
    if (m_clusters[c].n > 0) heap.emplace_back(c, m_clusters[c].n);
  std::make_heap(heap.begin(), heap.end(), less);
  int pass = 1;
  while (num_nonempty() < target && !heap.empty()) {
    uint32_t h = heap.front().first;
    std::pop_heap(heap.begin(), heap.end(), less);
    heap.pop_back();
    local.reset();
    std::vector<size_t> index;
    for (size_t p = 0; p < m_points.size(); ++p) {
      if (m_points[p].cluster != h) continue;
      local.add_point(m_points[p].x, m_points[p].y);
      index.push_back(p);
    }
    local.cluster_with_restarts(2, -1);
    // When the restarts leave one cluster, the cheaper working midline split is used, with mid y
    // winning ties. If neither midline splits, the saved assignment is restored and refinement
    // stops.
    if (local.num_nonempty() != 2) {
      if (local.split_at_mid_x()) {
        float x_cost = local.total_cost();
        if (!local.split_at_mid_y() || local.total_cost() > x_cost) local.split_at_mid_x();
      } else if (!local.split_at_mid_y()) {
        set_assignment(saved);
        return;
      }
    }
    // After compacting, clusters 0..c-1 are the non-empty ones and each pass adds one, so index c
    // is still free.
    const uint32_t c = num_nonempty();
    uint32_t moved = 0;
    for (size_t i = 0; i < index.size(); ++i) {
      // local holds the points in the order of index, so its cluster 1 moves to c and its cluster
      // 0 stays in h.
      if (local.m_points[i].cluster != 1) continue;
      VESK_ASSERT(index[i] < m_points.size());
      m_points[index[i]].cluster = c;
      ++moved;
    }
    update_clusters();
    // Both halves re-enter the heap with their new sizes.
    heap.emplace_back(h, m_clusters[h].n);
    std::push_heap(heap.begin(), heap.end(), less);
    heap.emplace_back(c, m_clusters[c].n);
    std::push_heap(heap.begin(), heap.end(), less);
    echo(vesk_format("PASS %d: nc=%u nk=%u cost=", pass++, moved, num_nonempty()) +
         cost_text(total_cost()));
  }
}

// kind 0: quadrants, 1: halves at mid x, 2: halves at mid y.
void VESK_KCLUSTER::fill_split(uint32_t k, int kind) {
  m_k_clusters = k;
  const float mid_x = (m_bbox.min_x + m_bbox.max_x) * 0.5f;
  const float mid_y = (m_bbox.min_y + m_bbox.max_y) * 0.5f;
  m_clusters.assign(k, VESK_KCLUSTER_CLUSTER{});
  for (VESK_KCLUSTER_POINT& point : m_points) {
    // Points on a midline count as left or below; in quadrant mode, a point right of and below
    // centre goes to cluster 2.
    const uint32_t right = point.x > mid_x;
    const uint32_t up = point.y > mid_y;
    point.cluster = kind == 0 ? 2 * right + up : kind == 1 ? right : up;
    m_clusters[point.cluster].add(point);
  }
}

// Fails only when every point falls in one quadrant.
bool VESK_KCLUSTER::split_quadrants() {
  fill_split(4, 0);
  return num_nonempty() > 1;
}

// Succeeds only when both halves get points.
bool VESK_KCLUSTER::split_at_mid_x() {
  fill_split(2, 1);
  return num_nonempty() == 2;
}

bool VESK_KCLUSTER::split_at_mid_y() {
  fill_split(2, 2);
  return num_nonempty() == 2;
}

// Reports the whole bounding box, then each cluster's size, cost and centroid, to the message log
// and the echo.
void VESK_KCLUSTER::print_summary() {
  const float dist = m_bbox.spread();
  const float cx = (m_bbox.min_x + m_bbox.max_x) * 0.5f;
  const float cy = (m_bbox.min_y + m_bbox.max_y) * 0.5f;
  vesk_print_message(2, "Orig: n=%d  dist=%0.f center=[%.0f, %.0f] clusters=%zu max_size=%d",
                     m_bbox.count, dist, cx, cy, m_clusters.size(), m_max_size);
  echo(vesk_format("ORIG: n=%d dist=", m_bbox.count) + cost_text(dist) + " center=[" + cost_text(cx) +
       ", " + cost_text(cy) + vesk_format("] nk=%zu max_size=%d", m_clusters.size(), m_max_size));
  for (size_t i = 0; i < m_clusters.size(); ++i) {
    const VESK_KCLUSTER_CLUSTER& c = m_clusters[i];
    auto centre = c.centroid();
    vesk_print_message(2, "cluster[%zu]: n=%zu dist=%0.f centroid=[%.0f, %.0f]", i,
                       static_cast<size_t>(c.n), c.cost(), centre.first, centre.second);
    echo(vesk_format("cluster[%zu]: n=%zu cost=", i, static_cast<size_t>(c.n)) + cost_text(c.cost()) +
         " centroid=[" + cost_text(centre.first) + ", " + cost_text(centre.second) + "]");
  }
}
