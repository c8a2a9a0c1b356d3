// VESK_KCLUSTER: splits 2-D load locations into k groups of nearby points
// by Manhattan distance, optionally capping the points per group. Each pass
// serves the points through one distance heap, so when a point's nearest
// cluster is full it goes to the nearest one with room; empty clusters are
// refilled from the most spread-out one. Modes 2 and 3 compare 40 seeded
// starts and are repeatable; mode 3 then splits the largest clusters until k
// are non-empty.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "fio/fio_stream.h"

// A float box of load locations; the first point sets all four bounds.
struct VESK_QDUP_BBOX {
  float max_x = 0;
  float max_y = 0;
  float min_x = 0;
  float min_y = 0;
  int count = 0;

  void add_point(float x, float y);
  float width() const { return max_x - min_x; }
  float height() const { return max_y - min_y; }
  float spread() const { return width() + height(); }
};

struct VESK_KCLUSTER_POINT {
  float x = 0;
  float y = 0;
  uint32_t cluster = 0;
  std::string to_string() const;
};

struct VESK_KCLUSTER_CLUSTER {
  float sum_x = 0;
  float sum_y = 0;
  uint64_t n = 0;
  std::vector<VESK_KCLUSTER_POINT> members;

  // (-1, -1) when empty.
  std::pair<float, float> centroid() const;
  float cost() const;
  std::string to_string() const;
  void add(const VESK_KCLUSTER_POINT& point);
  // Moves the first member at exactly (x, y) to `to`.
  void move_point(VESK_KCLUSTER_CLUSTER& to, float x, float y);
  // Moves members that lie nearer `to`'s centroid; false when none moved.
  bool give_points(VESK_KCLUSTER_CLUSTER& to);
};

class VESK_KCLUSTER {
 public:
  using LOCATIONS = std::vector<std::pair<float, float>>;

  VESK_KCLUSTER();
  ~VESK_KCLUSTER();
  VESK_KCLUSTER(const VESK_KCLUSTER&) = delete;
  VESK_KCLUSTER& operator=(const VESK_KCLUSTER&) = delete;

  // Mode 1: one start from the process-wide rand(); 2: 40 seeded starts;
  // 3: as 2, then refinement to k non-empty clusters; other: quadrants
  // (indices 0 to 3 whatever k is). max_size below 1 means no cap.
  bool cluster(int mode, const LOCATIONS* locations, std::vector<int>* assignment, uint32_t k,
               int max_size);

  const std::vector<VESK_KCLUSTER_POINT>& points() const { return m_points; }
  const std::vector<VESK_KCLUSTER_CLUSTER>& clusters() const { return m_clusters; }
  float total_cost() const;
  uint32_t num_nonempty() const;

 private:
  // A source of random words: an mt19937, or rand() when null.
  struct RANDOM_SOURCE {
    std::mt19937* engine = nullptr;
    uint64_t next();
    int bits() const;
  };
  uint32_t draw_uniform(RANDOM_SOURCE& source, uint32_t i);

  void reset();
  uint32_t make_points(const LOCATIONS& locations, uint32_t k, std::vector<uint32_t>& point_of);
  void add_point(float x, float y);
  void seed_random(uint32_t k, int max_size, std::mt19937* engine);
  void run_core();
  uint32_t pick_open_target(const VESK_KCLUSTER_POINT& point,
                            const std::vector<std::pair<float, float>>& centroids,
                            const std::vector<uint32_t>& sizes, float& dist) const;
  void redistribute_empty(const std::vector<uint32_t>& empty);
  void cluster_with_restarts(uint32_t k, int max_size);
  void refine_by_bipartition(uint32_t target);
  bool split_quadrants();
  bool split_at_mid_x();
  bool split_at_mid_y();
  void fill_split(uint32_t k, int kind);
  void update_clusters();
  void compact_clusters();
  std::vector<uint32_t> get_assignment() const;
  void set_assignment(const std::vector<uint32_t>& fields);
  void print_summary();
  void echo(const std::string& line);
  std::string cost_text(float cost) const;

  uint32_t m_k_clusters = 4;
  int m_max_size = -1;
  bool m_dump_echo = false;
  bool m_uniquify_locations = true;
  std::tavrin_ofstream m_echo;
  std::vector<VESK_KCLUSTER_POINT> m_points;
  std::vector<VESK_KCLUSTER_CLUSTER> m_clusters;
  VESK_QDUP_BBOX m_bbox;
};
