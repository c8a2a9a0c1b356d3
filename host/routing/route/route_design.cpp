#include "route/route_design.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <numeric>

#include "cdb/cdb_atom_node.h"
#include "design/host_design.h"
#include "dev/dev_device.h"
#include "pti/pti_connection.h"
#include "route/route_clock.h"
#include "route/route_install.h"
#include "route/route_limits.h"
#include "route/route_pathfinder.h"
#include "sta/sta.h"
#include "sta/sta_critical_path.h"
#include "tdb/tdb_netlist.h"
#include "tdc/tdc_accessories.h"

namespace {

// Negotiation: the present factor starts low and grows each iteration
// (route_next_present_factor); every iteration adds each overused
// resource's overuse to its history.
constexpr float FIRST_PRESENT_FACTOR = 0.5f;
constexpr float HISTORY_FACTOR = 1.0f;
// No connection is routed for delay alone: congestion always counts a little.
constexpr float MAX_CRITICALITY = 0.99f;
// After convergence, connections at least this critical that are slower
// than their estimate (detours taken while they had slack) are rerouted
// with their present criticality, in at most this many rounds.
constexpr float REROUTE_CRITICALITY = 0.9f * MAX_CRITICALITY;
constexpr int REROUTE_ROUNDS = 3;
constexpr size_t OVERUSED_NAMED = 5;
// The routing report names this many of the overused resources.
constexpr size_t CONGESTION_NAMED = 20;
constexpr int NO_SLACK = 0x7fffffff;


std::string sink_text(const CDB_ATOM_ITERM* iterm) {
  return fmt::format("'{}'.{}", iterm->get_my_node()->get_name(), iterm->get_wysiwyg_port_name());
}

class ROUTER {
 public:
  ROUTER(HOST_DESIGN& design, ROUTE_REPORT& report)
      : m_design(design),
        m_device(*design.device()),
        m_report(report),
        m_pathfinder(m_device) {}

  bool run() {
    std::string error;
    if (m_design.is_routed()) return fail("the design is routed already");
    if (!route_collect_nets(*m_design.netlist(), m_device, m_nets, error)) return fail(error);
    std::vector<ROUTE_TREE> clock_check(m_nets.size());
    if (!route_assign_clocks(m_device, m_nets, clock_check, error)) return fail(error);
    TDC_ACCESSORIES* accessories = tdc_get_accessories();
    if (!accessories || accessories->get_atom_netlist() != m_design.netlist()) {
      tdc_create_timing_netlist(m_design);
      accessories = tdc_get_accessories();
    }
    m_tdb = accessories->get_tdb_netlist();
    m_builder = &accessories->builder();
    // Read once: routing changes delays, never the timing netlist's shape.
    m_timing.resize(m_nets.size());
    for (size_t i = 0; i < m_nets.size(); ++i)
      for (const ROUTE_SINK& sink : m_nets[i].sinks)
        m_timing[i].push_back({m_tdb->get_tdb_node_from_iterm(sink.iterm), m_tdb->get_ic_edge_to_iterm(sink.iterm)});
    m_delays_stale.assign(m_nets.size(), false);
    m_slacks.resize(m_nets.size());
    m_report.estimated_critical_path_ps = sta_critical_path_delay_all_corners(m_tdb);
    m_trees.assign(m_nets.size(), {});
    update_criticality();
    std::vector<size_t> all(m_nets.size());
    std::iota(all.begin(), all.end(), size_t{0});
    const NEGOTIATION negotiation = negotiate(all, route_limits().max_iterations, m_report.overused, false);
    if (negotiation.unreachable >= 0) return unreachable(size_t(negotiation.unreachable));
    if (!negotiation.overused.empty()) return congested(negotiation.overused);
    reroute_critical();
    install();
    return true;
  }

 private:
  struct NEGOTIATION {
    int unreachable = -1;       // a net with a sink no search reaches
    std::vector<int> overused;  // resources overused at the end
  };

  // Routes `nets` anew, then reroutes the nets on overused resources (and
  // with `revisit` those with critical connections slower than their
  // estimate) until none is overused, for at most `limit` iterations in
  // all; the overuse after each iteration goes to `counts`. Criticalities
  // follow the routed delays between iterations.
  NEGOTIATION negotiate(const std::vector<size_t>& nets, int limit, std::vector<int>& counts, bool revisit) {
    NEGOTIATION result;
    float present = FIRST_PRESENT_FACTOR;
    auto reroute = [&](size_t i) {
      m_delays_stale[i] = true;
      m_pathfinder.rip_up(m_trees[i]);
      if (m_pathfinder.route_net(m_nets[i], m_criticality[i], m_trees[i])) return true;
      result.unreachable = static_cast<int>(i);
      return false;
    };
    for (int iteration = 1; iteration <= limit; ++iteration) {
      m_pathfinder.set_present_factor(present);
      if (iteration == 1) {
        for (size_t i : nets)
          if (!reroute(i)) return result;
      } else {
        for (size_t i = 0; i < m_nets.size(); ++i)
          if ((m_pathfinder.touches_overuse(m_trees[i]) || (revisit && slow_critical_sinks(i) > 0)) && !reroute(i))
            return result;
      }
      result.overused = m_pathfinder.overused_elements();
      counts.push_back(static_cast<int>(result.overused.size()));
      if (result.overused.empty()) break;
      m_pathfinder.add_history(HISTORY_FACTOR);
      present = route_next_present_factor(present);
      update_timing();
    }
    return result;
  }

  // A converged routing routes a connection only once: one that detoured
  // while it had slack keeps its detour once it has become critical. The
  // nets of such connections are routed again with the present
  // criticalities, the negotiation starting over (present factor back at
  // its start) so that they may take resources back, and revisited at every
  // iteration until nothing is overused. A round that does not converge within the
  // iteration limit or does not shorten the critical path is taken back,
  // and ends the rerouting.
  void reroute_critical() {
    for (int round = 0; round < REROUTE_ROUNDS; ++round) {
      update_timing();
      const int before = sta_critical_path_delay(m_tdb);
      std::vector<size_t> nets;
      int connections = 0;
      for (size_t i = 0; i < m_nets.size(); ++i) {
        const int slow = slow_critical_sinks(i);
        connections += slow;
        if (slow) nets.push_back(i);
      }
      if (nets.empty()) return;
      const std::vector<ROUTE_NET_TREE> kept = m_trees;
      std::vector<int> counts;
      const NEGOTIATION negotiation = negotiate(nets, route_limits().max_iterations, counts, true);
      bool shorter = false;
      if (negotiation.unreachable < 0 && negotiation.overused.empty()) {
        update_timing();
        shorter = sta_critical_path_delay(m_tdb) < before;
      }
      if (!shorter) {
        restore(kept);
        return;
      }
      m_report.rerouted_critical += connections;
    }
  }

  // Connections of the net at least REROUTE_CRITICALITY critical and slower than their estimate.
  int slow_critical_sinks(size_t net) const {
    int count = 0;
    for (size_t s = 0; s < m_nets[net].sinks.size(); ++s) {
      const ROUTE_SINK& sink = m_nets[net].sinks[s];
      if (sink.kind != ROUTE_SINK_KIND::FABRIC || m_trees[net].sink_nodes[s] < 0 ||
          m_criticality[net][s] < REROUTE_CRITICALITY)
        continue;
      count += m_pathfinder.sink_delay(m_nets[net], m_trees[net], int(s)) > estimate(m_nets[net], sink);
    }
    return count;
  }

  int estimate(const ROUTE_NET& net, const ROUTE_SINK& sink) const {
    return pti_connection_max_delay(m_device.get_family(), pti_describe_connection(net.source, sink.iterm));
  }

  void restore(const std::vector<ROUTE_NET_TREE>& kept) {
    for (ROUTE_NET_TREE& tree : m_trees) m_pathfinder.rip_up(tree);
    m_trees = kept;
    m_delays_stale.assign(m_nets.size(), true);
    for (const ROUTE_NET_TREE& tree : m_trees)
      for (int element : tree.elements) m_pathfinder.add_occupancy(element, 1);
  }

  void update_timing() {
    write_routed_delays();
    sta_increm_update_timing();
    update_criticality();
  }

  bool fail(std::string error) {
    m_report.error = std::move(error);
    return false;
  }

  // The edges take their estimates back: nothing of the routing stays.
  bool give_up(std::string error) {
    for (size_t i = 0; i < m_nets.size(); ++i)
      for (size_t s = 0; s < m_nets[i].sinks.size(); ++s)
        if (TDB_EDGE* edge = m_timing[i][s].edge) m_builder->write_ic_delays(edge, m_nets[i].source, m_nets[i].sinks[s].iterm);
    sta_increm_update_timing();
    return fail(std::move(error));
  }

  bool unreachable(size_t net) {
    for (size_t s = 0; s < m_nets[net].sinks.size(); ++s)
      if (m_nets[net].sinks[s].kind == ROUTE_SINK_KIND::FABRIC && m_trees[net].sink_nodes[s] < 0)
        return give_up(fmt::format("no route from '{}' to {}", m_nets[net].source->get_my_node()->get_name(),
                                   sink_text(m_nets[net].sinks[s].iterm)));
    return give_up("a net could not be routed");
  }

  bool congested(const std::vector<int>& overused) {
    const DYGR_ROUTE_INFO& routes = *m_device.get_die_info()->get_route_info();
    for (int index : overused) {
      const DYGR_ROUTE_ELEMENT& element = *routes.get_route_element(DYGR_ROUTE_INFO::gid_of_index(size_t(index)));
      m_report.congestion.push_back({element.get_location_name(), element.get_x(), element.get_y(), element.get_end_x(),
                                     element.get_end_y(), m_pathfinder.get_occupancy(index)});
    }
    std::string names;
    for (size_t k = 0; k < std::min(m_report.congestion.size(), OVERUSED_NAMED); ++k)
      names += fmt::format("{}{} ({} nets)", k ? ", " : "", m_report.congestion[k].name, m_report.congestion[k].nets);
    return give_up(fmt::format("routing failed after {} iterations: {} resources still overused: {}{}",
                               m_report.iterations(), overused.size(), names,
                               overused.size() > OVERUSED_NAMED ? ", ..." : ""));
  }

  // Criticality of each connection: 1 on the worst path, falling with the
  // sink's slack over the critical path delay.
  void update_criticality() {
    const int cpd = std::max(1, sta_critical_path_delay(m_tdb));
    m_criticality.resize(m_nets.size());
    int worst = NO_SLACK;
    for (size_t i = 0; i < m_nets.size(); ++i) {
      m_slacks[i].clear();
      for (const SINK_TIMING& timing : m_timing[i]) {
        m_slacks[i].push_back(timing.node ? sta_get_node_worst_setup_slack(timing.node) : NO_SLACK);
        worst = std::min(worst, m_slacks[i].back());
      }
    }
    for (size_t i = 0; i < m_nets.size(); ++i) {
      m_criticality[i].clear();
      for (int slack : m_slacks[i]) {
        const double criticality =
            slack == NO_SLACK ? 0.0 : std::clamp(1.0 - double(slack - worst) / double(cpd), 0.0, 1.0);
        m_criticality[i].push_back(static_cast<float>(criticality) * MAX_CRITICALITY);
      }
    }
  }

  // The delays of the nets routed since the last write.
  void write_routed_delays() {
    for (size_t i = 0; i < m_nets.size(); ++i) {
      if (!m_delays_stale[i]) continue;
      m_delays_stale[i] = false;
      for (size_t s = 0; s < m_nets[i].sinks.size(); ++s) {
        const ROUTE_SINK& sink = m_nets[i].sinks[s];
        TDB_EDGE* edge = m_timing[i][s].edge;
        if (!edge || sink.kind != ROUTE_SINK_KIND::FABRIC || m_trees[i].sink_nodes[s] < 0) continue;
        const int delay = m_pathfinder.sink_delay(m_nets[i], m_trees[i], int(s));
        m_builder->write_delays(edge, delay, pti_min_of_max(delay));
      }
    }
  }

  void install() {
    std::vector<ROUTE_TREE> trees(m_nets.size());
    long ratio_count = 0;
    double ratio_sum = 0;
    for (size_t i = 0; i < m_nets.size(); ++i) {
      const ROUTE_NET& net = m_nets[i];
      const ROUTE_NET_TREE& fabric = m_trees[i];
      ROUTE_TREE& tree = trees[i];
      tree.source = net.source;
      int left = net.x, right = net.x, bottom = net.y, top = net.y;  // of the fabric's terminals
      for (size_t k = 0; k < fabric.elements.size(); ++k) {
        const unsigned gid = DYGR_ROUTE_INFO::gid_of_index(size_t(fabric.elements[k]));
        tree.gids.push_back(gid);
        tree.parents.push_back(fabric.parents[k]);
        const DYGR_ROUTE_ELEMENT& element = *m_device.get_die_info()->get_route_info()->get_route_element(gid);
        if (dev_is_wire(element.get_element_enum())) m_report.wirelength += element.get_span();
      }
      for (size_t s = 0; s < net.sinks.size(); ++s) {
        const ROUTE_SINK& sink = net.sinks[s];
        if (sink.kind != ROUTE_SINK_KIND::FABRIC) continue;
        left = std::min(left, sink.x), right = std::max(right, sink.x);
        bottom = std::min(bottom, sink.y), top = std::max(top, sink.y);
        tree.sinks.emplace_back(sink.iterm, fabric.sink_nodes[s]);
        const int estimated = estimate(net, sink);
        if (estimated > 0) {
          ratio_sum += double(m_pathfinder.sink_delay(net, fabric, int(s))) / estimated;
          ++ratio_count;
        }
      }
      m_report.bounding_box_length += (right - left) + (top - bottom);
    }
    std::string error;
    route_assign_clocks(m_device, m_nets, trees, error);
    m_report.connections = static_cast<int>(ratio_count);
    m_report.mean_delay_ratio = ratio_count ? ratio_sum / double(ratio_count) : 0.0;
    route_set_routing(m_design, route_build_database(m_design, trees));
    route_install_timing(m_design, *m_tdb);
    m_report.critical_path_ps = sta_critical_path_delay_all_corners(m_tdb);
    m_report.routed = true;
  }

  HOST_DESIGN& m_design;
  const DEV_DEVICE& m_device;
  ROUTE_REPORT& m_report;
  ROUTE_PATHFINDER m_pathfinder;
  std::vector<ROUTE_NET> m_nets;
  std::vector<ROUTE_NET_TREE> m_trees;
  std::vector<std::vector<float>> m_criticality;
  std::vector<std::vector<int>> m_slacks;  // per net and sink, kept to save allocations
  TDB_NETLIST* m_tdb = nullptr;
  TDC_BUILDER* m_builder = nullptr;
  struct SINK_TIMING {
    TDB_NODE* node;
    TDB_EDGE* edge;  // the interconnect edge into it
  };
  std::vector<std::vector<SINK_TIMING>> m_timing;  // per net and sink
  std::vector<bool> m_delays_stale;                // per net: routed since its delays were written
};

}  // namespace

ROUTE_REPORT route_design(HOST_DESIGN& design) {
  ROUTE_REPORT report;
  const auto start = std::chrono::steady_clock::now();
  ROUTER(design, report).run();
  report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return report;
}

ROUTE_REGION ROUTE_REPORT::congested_region() const {
  ROUTE_REGION region;
  for (const ROUTE_OVERUSE& o : congestion) {
    const int xl = std::min(o.x, o.end_x), xh = std::max(o.x, o.end_x);
    const int yl = std::min(o.y, o.end_y), yh = std::max(o.y, o.end_y);
    if (region.empty()) {
      region = {xl, yl, xh, yh};
      continue;
    }
    region = {std::min(region.x_low, xl), std::min(region.y_low, yl), std::max(region.x_high, xh),
              std::max(region.y_high, yh)};
  }
  return region;
}

std::string route_report_text(const ROUTE_REPORT& report) {
  std::string overuse;
  for (int count : report.overused) overuse += fmt::format("{}{}", overuse.empty() ? "" : " ", count);
  if (!report.routed) {
    std::string text = fmt::format("routing failed in {:.3f} s: {}\n", report.seconds, report.error);
    const ROUTE_REGION region = report.congested_region();
    if (region.empty()) return text;
    text += fmt::format("  congested region: tiles x {}..{}, y {}..{}; overused:", region.x_low, region.x_high,
                        region.y_low, region.y_high);
    for (size_t k = 0; k < std::min(report.congestion.size(), CONGESTION_NAMED); ++k)
      text += fmt::format(" {} ({} nets)", report.congestion[k].name, report.congestion[k].nets);
    if (report.congestion.size() > CONGESTION_NAMED)
      text += fmt::format(" and {} more", report.congestion.size() - CONGESTION_NAMED);
    return text + "\n";
  }
  const std::string rerouted =
      report.rerouted_critical ? fmt::format(", {} critical connections rerouted", report.rerouted_critical) : "";
  return fmt::format(
      "routing: routed in {} iterations (overused resources after each: {}{}), {:.3f} s\n"
      "  wirelength {} (net bounding boxes {}), critical path {} ps routed, {} ps estimated\n",
      report.iterations(), overuse, rerouted, report.seconds, report.wirelength, report.bounding_box_length,
      report.critical_path_ps, report.estimated_critical_path_ps);
}
