/*
 * Collects weighted grid points in two sets, which every query treats alike. Queries work in
 * scaled coordinates (x times x scale, y times y scale), so hull shapes and distances are in delay
 * units. A convex hull of the scaled points bounds a set of grid cells, and these are handed out
 * one by one by distance from the weighted centroid. The walk is built lazily on the first
 * get_next_point and rebuilt after any add_point; m_next is its cursor.
 */
#include "futil/futil_convex_hull.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "msg/msg.h"

namespace {

struct SCALED {
  double x;
  double y;
  // Orders by x, then y. Both the sort and the unique in hull_of need this.
  bool operator<(const SCALED& o) const { return x < o.x || (x == o.x && y < o.y); }
  bool operator==(const SCALED& o) const { return x == o.x && y == o.y; }
};

// Positive when o, a, b turn counter-clockwise, zero when they are collinear.
double cross(const SCALED& o, const SCALED& a, const SCALED& b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Andrew's monotone chain; collinear points are dropped.
std::vector<SCALED> hull_of(std::vector<SCALED> pts) {
  std::sort(pts.begin(), pts.end());
  pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
  // One or two distinct points are returned as a point or a segment; inside handles both shapes.
  if (pts.size() < 3) return pts;
  // Each chain adds at most n points, so 2n slots are enough.
  std::vector<SCALED> hull(2 * pts.size());
  size_t k = 0;
  for (size_t i = 0; i < pts.size(); ++i) {
    while (k >= 2 && cross(hull[k - 2], hull[k - 1], pts[i]) <= 0) --k;
    hull[k++] = pts[i];
  }
  // The upper chain runs from the second-to-last point back to the first. Stopping pops at `lower`
  // protects the finished lower chain.
  for (size_t i = pts.size() - 1, lower = k + 1; i-- > 0;) {
    while (k >= lower && cross(hull[k - 2], hull[k - 1], pts[i]) <= 0) --k;
    hull[k++] = pts[i];
  }
  // The last point pushed repeats the first one. Example: collinear a, b, c end as [a, c, a] and
  // become the segment [a, c].
  hull.resize(k - 1);
  return hull;
}

bool inside(const std::vector<SCALED>& hull, const SCALED& p) {
  constexpr double EPS = 1e-9;
  // A hull of one point contains only that point.
  if (hull.size() == 1) return hull[0] == p;
  if (hull.size() == 2) {
    const SCALED& a = hull[0];
    const SCALED& b = hull[1];
    // On a segment: collinear within EPS and inside its bounding box.
    return std::abs(cross(a, b, p)) < EPS && p.x >= std::min(a.x, b.x) - EPS &&
           p.x <= std::max(a.x, b.x) + EPS && p.y >= std::min(a.y, b.y) - EPS &&
           p.y <= std::max(a.y, b.y) + EPS;
  }
  // The hull is counter-clockwise, so a point is outside only if it lies strictly right of some
  // edge. Points on edges count as inside.
  for (size_t i = 0; i < hull.size(); ++i)
    if (cross(hull[i], hull[(i + 1) % hull.size()], p) < -EPS) return false;
  return true;
}

}  // namespace

FUTIL_CONVEX_HULL::FUTIL_CONVEX_HULL(double x_scale, double y_scale)
    : m_x_scale(x_scale), m_y_scale(y_scale) {}

void FUTIL_CONVEX_HULL::add_point(int set, int x, int y, double weight) {
  MSG_ASSERT(set == 1 || set == 2, "FUTIL");
  m_points[set - 1].push_back({x, y, weight});
  // Invalidates the walk so the next get_next_point rebuilds it with this point.
  m_walk_built = false;
}

void FUTIL_CONVEX_HULL::get_centroid(int& x, int& y) const {
  x = y = -1;
  double lightest = std::numeric_limits<double>::infinity();
  for (const auto& set : m_points)
    for (const POINT& p : set) lightest = std::min(lightest, p.m_weight);
  double sum_w = 0.0, sum_x = 0.0, sum_y = 0.0;
  for (const auto& set : m_points)
    for (const POINT& p : set) {
      // Shifts weights so the lightest counts 1. Example: weights -3 and 2 become 1 and 6, so
      // sum_w is positive whenever a point exists.
      const double w = p.m_weight - lightest + 1.0;
      sum_w += w;
      // The scale cancels in the division below. Example: (0,0) weight 1 and (4,0) weight 3 give x
      // = 12 / 4 = 3.
      sum_x += w * p.m_x * m_x_scale;
      sum_y += w * p.m_y * m_y_scale;
    }
  if (sum_w == 0.0) return;
  x = static_cast<int>(std::lround(sum_x / sum_w / m_x_scale));
  y = static_cast<int>(std::lround(sum_y / sum_w / m_y_scale));
}

int FUTIL_CONVEX_HULL::routing_delay(int x1, int y1, int x2, int y2) const {
  // Example: x scale 2, y scale 3, from (0,0) to (2,1) gives 4 + 3 = 7.
  return static_cast<int>(
      std::lround(std::abs(x1 - x2) * m_x_scale + std::abs(y1 - y2) * m_y_scale));
}

std::vector<std::pair<int, int>> FUTIL_CONVEX_HULL::get_hull_points() const {
  std::vector<SCALED> scaled;
  for (const auto& set : m_points)
    for (const POINT& p : set) scaled.push_back({p.m_x * m_x_scale, p.m_y * m_y_scale});
  std::vector<std::pair<int, int>> corners;
  for (const SCALED& c : hull_of(scaled))
    corners.emplace_back(static_cast<int>(std::lround(c.x / m_x_scale)),
                         static_cast<int>(std::lround(c.y / m_y_scale)));
  return corners;
}

void FUTIL_CONVEX_HULL::build_walk() {
  m_walk.clear();
  m_next = 0;
  m_walk_built = true;
  std::vector<SCALED> scaled;
  // Bounding box in grid units; every cell in it is tested against the hull.
  int x0 = std::numeric_limits<int>::max(), y0 = x0, x1 = std::numeric_limits<int>::min(), y1 = x1;
  for (const auto& set : m_points)
    for (const POINT& p : set) {
      scaled.push_back({p.m_x * m_x_scale, p.m_y * m_y_scale});
      x0 = std::min(x0, p.m_x);
      x1 = std::max(x1, p.m_x);
      y0 = std::min(y0, p.m_y);
      y1 = std::max(y1, p.m_y);
    }
  if (scaled.empty()) return;
  const std::vector<SCALED> hull = hull_of(scaled);
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      if (inside(hull, {x * m_x_scale, y * m_y_scale})) m_walk.emplace_back(x, y);
  // The centroid is in grid units, and distances to it use the same scaled metric as
  // routing_delay.
  int cx, cy;
  get_centroid(cx, cy);
  // Stable: equal distances keep row-major order.
  std::stable_sort(m_walk.begin(), m_walk.end(), [&](const auto& a, const auto& b) {
    return routing_delay(a.first, a.second, cx, cy) < routing_delay(b.first, b.second, cx, cy);
  });
}

bool FUTIL_CONVEX_HULL::get_next_point(int& x, int& y) {
  // Built lazily here, so several add_point calls cost only one rebuild.
  if (!m_walk_built) build_walk();
  if (m_next >= m_walk.size()) return false;
  x = m_walk[m_next].first;
  y = m_walk[m_next].second;
  // The cursor only moves forward; a new add_point resets it through build_walk.
  ++m_next;
  return true;
}
