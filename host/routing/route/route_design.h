// Routing a placed design: the clock network by assignment, everything else
// by the negotiated-congestion, timing-driven router, nets in id order. On
// success the routing database, the hops and the routed edge delays are
// installed, a full timing update runs and the design is routed. On failure
// nothing of the routing is kept: the design stays placed and unrouted, its
// edges keep their estimates.
#pragma once

#include <string>
#include <vector>

class HOST_DESIGN;

// A routing resource still overused when routing gave up.
struct ROUTE_OVERUSE {
  std::string name;    // with its tile, as "LEIM33_X9_Y6"
  int x, y;            // the element's tile
  int end_x, end_y;    // a wire's far end, else the tile again
  int nets;            // nets on it
};

// The tiles the overused resources touch (their box), empty when none.
struct ROUTE_REGION {
  int x_low = 0, y_low = 0, x_high = -1, y_high = -1;
  bool empty() const { return x_high < x_low; }
  bool contains(int x, int y) const { return x >= x_low && x <= x_high && y >= y_low && y <= y_high; }
};

struct ROUTE_REPORT {
  bool routed = false;
  std::string error;            // why routing failed
  std::vector<int> overused;    // overused resources after each iteration
  int rerouted_critical = 0;    // critical connections rerouted after convergence (kept rounds)
  double seconds = 0;
  long wirelength = 0;          // tiles spanned by the wires of all nets
  long bounding_box_length = 0;  // sum over nets of the half perimeter of their fabric terminals
  int critical_path_ps = 0;      // after routing (all loaded corners)
  int estimated_critical_path_ps = 0;  // before, from the estimates
  int connections = 0;           // routed connections on the fabric
  double mean_delay_ratio = 0;   // mean routed / estimated delay of those
  std::vector<ROUTE_OVERUSE> congestion;  // after a failed negotiation: every resource still overused
  int iterations() const { return static_cast<int>(overused.size()); }
  ROUTE_REGION congested_region() const;
};

// Routes the design (which must be placed and not routed), creating its
// timing netlist when there is none.
ROUTE_REPORT route_design(HOST_DESIGN& design);
// The report as the host program prints it.
std::string route_report_text(const ROUTE_REPORT& report);
