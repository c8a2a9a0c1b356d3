// The k-way clustering: the cluster call, points, random seeding and the
// capacity-aware assignment passes.
#include "h/vesk_kcluster.h"

#include <cmath>
#include <cstdlib>
#include <map>

#include "cfg/cfg.h"
#include "util/vesk_message.h"

namespace {

// Manhattan distance to c; from (1,2) to (4,0) it is 3 + 2 = 5.
float manhattan(float x, float y, std::pair<float, float> c) {
  return std::fabs(x - c.first) + std::fabs(y - c.second);
}

// One queued point with the cluster it wants and its distance to it.
struct HEAP_ENTRY {
  uint32_t point;
  // Cluster chosen for the point when the entry was queued.
  uint32_t target;
  // Distance to that cluster's centroid, which orders the heap.
  float dist;
};

// An array min-heap on distance: an entry rises only while strictly closer
// than its parent, and the hole of a pop descends to the closer child (the
// right one on a tie), so equal distances are served in a fixed order.
class DIST_HEAP {
 public:
  bool empty() const { return m_items.empty(); }
  const HEAP_ENTRY& top() const { return m_items.front(); }
  void push(const HEAP_ENTRY& entry) {
    m_items.push_back(entry);
    rise(m_items.size() - 1);
  }
  // Removes the top. The hole left at the root runs down to a leaf through the closer children,
  // then the former last entry fills it and rises back to its place.
  void pop() {
    HEAP_ENTRY last = m_items.back();
    m_items.pop_back();
    if (m_items.empty()) return;
    size_t hole = 0;
    const size_t n = m_items.size();
    for (;;) {
      size_t left = 2 * hole + 1;
      if (left >= n) break;
      size_t right = left + 1;
      size_t child = left;
      if (right < n && !(m_items[right].dist > m_items[left].dist)) child = right;
      m_items[hole] = m_items[child];
      hole = child;
    }
    m_items[hole] = last;
    rise(hole);
  }

 private:
  void rise(size_t i) {
    while (i > 0) {
      size_t parent = (i - 1) / 2;
      if (!(m_items[i].dist < m_items[parent].dist)) break;
      std::swap(m_items[i], m_items[parent]);
      i = parent;
    }
  }
  std::vector<HEAP_ENTRY> m_items;
};

}  // namespace

// The first point sets both bounds of each axis; later points only widen them.
void VESK_QDUP_BBOX::add_point(float x, float y) {
  if (count == 0) {
    max_x = min_x = x;
    max_y = min_y = y;
  } else {
    max_x = std::max(max_x, x);
    max_y = std::max(max_y, y);
    min_x = std::min(min_x, x);
    min_y = std::min(min_y, y);
  }
  ++count;
}

VESK_KCLUSTER::VESK_KCLUSTER()
    : m_dump_echo(cfg_is_on("vesk_kcluster_dump_echo", false)),
      m_uniquify_locations(cfg_is_on("vesk_kcluster_uniquify_locations", true)) {
  // The echo file opens in append mode, and m_dump_echo is reset to whether it opened, so a failed
  // open turns every later echo() into a no-op.
  if (!m_dump_echo) return;
  m_echo.open("vesk_kcluster.echo", static_cast<int>(std::ios_base::app));
  m_dump_echo = m_echo.is_open();
  vesk_print_message(2, "Attempting to open vesk_kcluster.echo; %s", m_dump_echo ? "SUCCESS" : "FAIL");
  m_echo.setf(std::ios_base::fixed, std::ios_base::floatfield);
  m_echo.precision(2);
}

VESK_KCLUSTER::~VESK_KCLUSTER() = default;

void VESK_KCLUSTER::echo(const std::string& line) {
  if (!m_dump_echo) return;
  m_echo << line << std::endl;
}

// Returns to four clusters with no points or clusters; m_max_size is left as it was.
void VESK_KCLUSTER::reset() {
  m_k_clusters = 4;
  m_bbox = VESK_QDUP_BBOX{};
  m_points.clear();
  m_clusters.clear();
}

// Mode 1 seeds once from std::rand, and mode 2 keeps the best of seeded restarts. Mode 3 then
// splits the largest clusters until k are non-empty. Any other mode splits into quadrants,
// ignoring k and max_size. Input locations that share a point get the same cluster in assignment.
bool VESK_KCLUSTER::cluster(int mode, const LOCATIONS* locations, std::vector<int>* assignment,
                            uint32_t kclusters, int max_size) {
  VESK_ASSERT(locations != nullptr && locations->size() > 0);
  VESK_ASSERT(kclusters <= locations->size());
  reset();
  std::vector<uint32_t> point_of;
  kclusters = make_points(*locations, kclusters, point_of);
  const size_t num_points = m_points.size();
  VESK_ASSERT(kclusters <= num_points);
  if (m_dump_echo) {
    echo(vesk_format("BEGIN_ALL: k=%u max_size=%d", kclusters, max_size));
    for (size_t i = 0; i < m_points.size(); ++i)
      echo(vesk_format("P %zu @ %s", i, m_points[i].to_string().c_str()));
  }
  switch (mode) {
    case 1:
      seed_random(kclusters, max_size, nullptr);
      run_core();
      break;
    case 2:
      cluster_with_restarts(kclusters, max_size);
      break;
    case 3:
      cluster_with_restarts(kclusters, max_size);
      refine_by_bipartition(kclusters);
      break;
    default:
      split_quadrants();
      break;
  }
  echo("END_ALL: final_cost=" + cost_text(total_cost()) + vesk_format(" k=%u", num_nonempty()));
  print_summary();
  assignment->assign(locations->size(), 0);
  VESK_ASSERT(m_points.size() == num_points);
  for (size_t i = 0; i < locations->size(); ++i)
    (*assignment)[i] = static_cast<int>(m_points[point_of[i]].cluster);
  return true;
}

// Without uniquifying, each location is its own point. Otherwise exact float pairs are merged:
// (1,1), (2,2), (1,1) give two points with point_of = {0, 1, 0}, and a requested k of 3 becomes 2.
uint32_t VESK_KCLUSTER::make_points(const LOCATIONS& locations, uint32_t k,
                                    std::vector<uint32_t>& point_of) {
  point_of.assign(locations.size(), 0);
  if (!m_uniquify_locations) {
    for (size_t i = 0; i < locations.size(); ++i) {
      point_of[i] = static_cast<uint32_t>(i);
      add_point(locations[i].first, locations[i].second);
    }
    return k;
  }
  std::map<std::pair<float, float>, uint32_t> index;
  for (size_t i = 0; i < locations.size(); ++i) {
    auto [it, added] = index.emplace(locations[i], static_cast<uint32_t>(m_points.size()));
    if (added) add_point(locations[i].first, locations[i].second);
    point_of[i] = it->second;
  }
  if (m_points.size() < k) {
    vesk_print_message(2, "Limiting requested clusters %u to num unique locations %zu", k,
                       m_points.size());
    k = static_cast<uint32_t>(m_points.size());
  }
  vesk_print_message(2, "QDUP: Uniquified %zu locations to %zu locations (kclusters=%d)",
                     locations.size(), m_points.size(), static_cast<int>(k));
  return k;
}

void VESK_KCLUSTER::add_point(float x, float y) {
  m_points.push_back({x, y, 0});
  m_bbox.add_point(x, y);
}

// Uses the engine when one is given and std::rand otherwise, so mode 1 depends on the global rand
// state.
uint64_t VESK_KCLUSTER::RANDOM_SOURCE::next() {
  return engine ? static_cast<uint64_t>((*engine)()) : static_cast<uint64_t>(std::rand());
}

// Counts the bits of RAND_MAX one at a time; a RAND_MAX of 32767 gives 15.
int VESK_KCLUSTER::RANDOM_SOURCE::bits() const {
  if (engine) return 32;
  int width = 0;
  for (unsigned long max = RAND_MAX; max; max >>= 1) ++width;
  return width;
}

// A draw in [0, i] built from whole outputs of the source, written out so
// that the same seed gives the same shuffle with every standard library.
uint32_t VESK_KCLUSTER::draw_uniform(RANDOM_SOURCE& source, uint32_t i) {
  const int width = source.bits();
  const uint64_t output_mask = (uint64_t{1} << width) - 1;
  const uint64_t span = uint64_t{i} + 1;
  for (;;) {
    uint64_t value = 0;
    uint64_t mask = 0;
    while (mask < i) {
      uint64_t out = source.next();
      while (out > output_mask) out = source.next();
      value = (value << width) | out;
      mask = (mask << width) | output_mask;
    }
    if (value / span < mask / span || mask % span == i) return static_cast<uint32_t>(value % span);
  }
}

// Shuffles point indices from position 1 upward, swapping each with a uniform draw in [0, i], then
// seeds cluster j with the j-th shuffled point. Only the seeds enter clusters, so the first
// centroids are the seed locations; other points keep their old cluster field until run_core
// reassigns them.
void VESK_KCLUSTER::seed_random(uint32_t k, int max_size, std::mt19937* engine) {
  m_k_clusters = k;
  m_max_size = max_size;
  m_clusters.assign(k, VESK_KCLUSTER_CLUSTER{});
  std::vector<uint32_t> order(m_points.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
  RANDOM_SOURCE source{engine};
  for (size_t i = 1; i < order.size(); ++i) {
    uint32_t r = draw_uniform(source, static_cast<uint32_t>(i));
    if (r != i) std::swap(order[i], order[r]);
  }
  for (uint32_t j = 0; j < k && j < order.size(); ++j) {
    VESK_KCLUSTER_POINT& seed = m_points[order[j]];
    seed.cluster = j;
    m_clusters[j].add(seed);
  }
}

// Picks the nearest centroid among clusters with room, where a max_size below 1 means unlimited.
// Only a strictly smaller distance replaces the best, so the lowest index wins ties; dist returns
// that distance. Asserts that some cluster is open.
uint32_t VESK_KCLUSTER::pick_open_target(const VESK_KCLUSTER_POINT& point,
                                         const std::vector<std::pair<float, float>>& centroids,
                                         const std::vector<uint32_t>& sizes, float& dist) const {
  auto open = [&](uint32_t c) { return m_max_size < 1 || sizes[c] < static_cast<uint32_t>(m_max_size); };
  uint32_t best_k = m_k_clusters;
  for (uint32_t c = 0; c < m_k_clusters; ++c) {
    if (!open(c)) continue;
    float d = manhattan(point.x, point.y, centroids[c]);
    if (best_k == m_k_clusters || d < dist) {
      best_k = c;
      dist = d;
    }
  }
  VESK_ASSERT(best_k < m_k_clusters);
  return best_k;
}

void VESK_KCLUSTER::run_core() {
  VESK_ASSERT(m_clusters.size() == m_k_clusters);
  // Capacity check: 10 points with k = 3 and max_size 3 fit only 9, so that request is reported
  // and asserted.
  bool is_legal = m_max_size < 1 ||
                  m_points.size() <= uint64_t{m_k_clusters} * static_cast<uint64_t>(m_max_size);
  if (!is_legal) {
    vesk_print_message(2, "Illegal clustering requested! max_size=%d, num_loads=%zu, num_clusters=%d",
                       m_max_size, m_points.size(), static_cast<int>(m_k_clusters));
    print_summary();
    VESK_ASSERT(is_legal);
  }
  echo(vesk_format("BEGIN_CORE: n=%u", num_nonempty()));
  // At most 100 passes, ending early once a pass moves no point.
  for (int pass = 0; pass < 100; ++pass) {
    std::vector<uint32_t> sizes(m_k_clusters, 0);
    uint32_t moves = 0;
    std::vector<uint32_t> empty;
    for (uint32_t c = 0; c < m_k_clusters; ++c)
      if (m_clusters[c].n == 0) empty.push_back(c);
    // Empty clusters try to take points first, since an empty cluster's centroid is (-1, -1).
    if (!empty.empty()) redistribute_empty(empty);
    std::vector<std::pair<float, float>> centroids(m_k_clusters);
    for (uint32_t c = 0; c < m_k_clusters; ++c) centroids[c] = m_clusters[c].centroid();
    DIST_HEAP heap;
    // Sizes are all zero here, so every point is queued toward its nearest centroid overall.
    for (uint32_t p = 0; p < m_points.size(); ++p) {
      float dist = 0;
      uint32_t target = pick_open_target(m_points[p], centroids, sizes, dist);
      heap.push({p, target, dist});
    }
    // Points are placed nearest first. A point whose target filled meanwhile is queued again
    // toward the nearest cluster still open; the internal error fires if that choice is the full
    // cluster itself.
    while (!heap.empty()) {
      HEAP_ENTRY entry = heap.top();
      VESK_KCLUSTER_POINT& point = m_points[entry.point];
      if (m_max_size < 1 || sizes[entry.target] < static_cast<uint32_t>(m_max_size)) {
        if (point.cluster != entry.target) {
          point.cluster = entry.target;
          ++moves;
        }
        ++sizes[entry.target];
      } else {
        float dist = 0;
        uint32_t target = pick_open_target(point, centroids, sizes, dist);
        if (target == entry.target)
          MSG_INTERNAL_ERROR::report(
              vesk_format("Tried to assign block %s to cluster %d (size=%u, max_size=%d) twice; "
                          "formerly dist=%.3f now dist=%.3f",
                          point.to_string().c_str(), static_cast<int>(target), sizes[target],
                          m_max_size, entry.dist, dist)
                  .c_str(),
              "VESK", __FILE__, __LINE__);
        heap.push({entry.point, target, dist});
      }
      // The pop follows the push but still removes the handled entry. The open set only shrinks,
      // so the new distance is never below the top's, and rise never moves an equal entry above
      // it.
      heap.pop();
    }
    update_clusters();
    echo(vesk_format("PASS %d: nc=%u nk=%u cost=", pass, moves, num_nonempty()) +
         cost_text(total_cost()));
    if (moves == 0) break;
  }
}

// Each empty cluster pulls points from the costliest donors in turn until one gives some. Popped
// donors go back with their new cost, and the refilled cluster joins the heap so it can donate to
// later empty ones. If no donor can give, the cluster stays empty.
void VESK_KCLUSTER::redistribute_empty(const std::vector<uint32_t>& empty) {
  // Donors by cost, the larger index first on equal cost.
  auto less = [](const std::pair<uint32_t, float>& a, const std::pair<uint32_t, float>& b) {
    return a.second < b.second || (a.second == b.second && a.first < b.first);
  };
  std::vector<std::pair<uint32_t, float>> heap;
  for (uint32_t c = 0; c < m_k_clusters; ++c)
    if (m_clusters[c].n > 0) heap.emplace_back(c, m_clusters[c].cost());
  std::make_heap(heap.begin(), heap.end(), less);
  for (uint32_t t : empty) {
    std::vector<uint32_t> donors;
    while (!heap.empty() && heap.front().first != t) {
      uint32_t g = heap.front().first;
      std::pop_heap(heap.begin(), heap.end(), less);
      heap.pop_back();
      donors.push_back(g);
      std::string before = m_clusters[g].to_string();
      if (m_clusters[g].give_points(m_clusters[t])) {
        echo(vesk_format("REDIST FROM:%u ", g) + before + vesk_format(" TO:%u => ", t) +
             m_clusters[g].to_string() + m_clusters[t].to_string());
        heap.emplace_back(t, m_clusters[t].cost());
        std::push_heap(heap.begin(), heap.end(), less);
        break;
      }
    }
    for (uint32_t g : donors) {
      heap.emplace_back(g, m_clusters[g].cost());
      std::push_heap(heap.begin(), heap.end(), less);
    }
  }
}

// Clusters are rebuilt from scratch, so n, sums and members always match each point's cluster
// field.
void VESK_KCLUSTER::update_clusters() {
  m_clusters.assign(m_k_clusters, VESK_KCLUSTER_CLUSTER{});
  for (const VESK_KCLUSTER_POINT& point : m_points) m_clusters[point.cluster].add(point);
  if (!m_dump_echo) return;
  for (uint32_t c = 0; c < m_k_clusters; ++c) {
    std::string line = vesk_format("UPDATE %u ", c) + m_clusters[c].to_string() + ":";
    for (size_t p = 0; p < m_points.size(); ++p)
      if (m_points[p].cluster == c) line += vesk_format(" %zu", p);
    echo(line);
  }
}

// Sum of each non-empty cluster's Manhattan spread around its centroid.
float VESK_KCLUSTER::total_cost() const {
  float cost = 0;
  for (const VESK_KCLUSTER_CLUSTER& c : m_clusters)
    if (c.n > 0) cost += c.cost();
  return cost;
}

uint32_t VESK_KCLUSTER::num_nonempty() const {
  uint32_t count = 0;
  for (const VESK_KCLUSTER_CLUSTER& c : m_clusters) count += c.n > 0;
  return count;
}

// One cluster index per point, in m_points order, used to save and restore a clustering.
std::vector<uint32_t> VESK_KCLUSTER::get_assignment() const {
  std::vector<uint32_t> fields;
  fields.reserve(m_points.size());
  for (const VESK_KCLUSTER_POINT& point : m_points) fields.push_back(point.cluster);
  return fields;
}

void VESK_KCLUSTER::set_assignment(const std::vector<uint32_t>& clusters) {
  VESK_ASSERT(clusters.size() == m_points.size());
  for (size_t i = 0; i < m_points.size(); ++i) m_points[i].cluster = clusters[i];
  update_clusters();
}
