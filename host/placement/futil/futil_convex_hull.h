// A weighted convex hull of grid points: where the connections of an atom
// pull it. Points are stored scaled (x by the x scale, y by the y scale), so
// distances inside the hull are estimated routing delays.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

class FUTIL_CONVEX_HULL {
 public:
  FUTIL_CONVEX_HULL(double x_scale, double y_scale);

  // Adds grid point (x, y) with a weight to point set 1 or 2. Weights may be
  // negative: only their differences matter (the lightest point counts 1).
  void add_point(int set, int x, int y, double weight);
  // Weighted mean of both sets, rounded to the grid; (-1, -1) when empty.
  void get_centroid(int& x, int& y) const;
  // Scaled Manhattan distance between two grid points.
  int routing_delay(int x1, int y1, int x2, int y2) const;
  // Corners of the hull of both sets, in grid units, counter-clockwise.
  std::vector<std::pair<int, int>> get_hull_points() const;
  // Walks the grid points inside the hull, nearest to the centroid first;
  // false when none is left. Adding a point starts the walk again.
  bool get_next_point(int& x, int& y);

 private:
  struct POINT {
    int m_x;
    int m_y;
    double m_weight;
  };
  void build_walk();

  double m_x_scale;
  double m_y_scale;
  std::vector<POINT> m_points[2];
  std::vector<std::pair<int, int>> m_walk;
  std::size_t m_next = 0;
  bool m_walk_built = false;
};
