#include "route/route_design.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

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

// Negotiation: the present factor starts low and grows each iteration;
// every iteration adds each overused element's overuse to its history.
constexpr float FIRST_PRESENT_FACTOR = 0.5f;
constexpr float PRESENT_GROWTH = 1.5f;
constexpr float HISTORY_FACTOR = 1.0f;
// No connection is routed for delay alone: congestion always counts a little.
constexpr float MAX_CRITICALITY = 0.99f;
constexpr size_t OVERUSED_NAMED = 5;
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
    m_report.estimated_critical_path_ps = sta_critical_path_delay_all_corners(m_tdb);
    m_trees.assign(m_nets.size(), {});
    update_criticality();
    float present = FIRST_PRESENT_FACTOR;
    std::vector<int> overused;
    for (int iteration = 1; iteration <= route_limits().max_iterations; ++iteration) {
      m_pathfinder.set_present_factor(present);
      for (size_t i = 0; i < m_nets.size(); ++i) {
        if (iteration > 1 && !m_pathfinder.touches_overuse(m_trees[i])) continue;
        m_pathfinder.rip_up(m_trees[i]);
        if (!m_pathfinder.route_net(m_nets[i], m_criticality[i], m_trees[i])) return unreachable(i);
      }
      overused = m_pathfinder.overused_elements();
      m_report.overused.push_back(static_cast<int>(overused.size()));
      if (overused.empty()) break;
      m_pathfinder.add_history(HISTORY_FACTOR);
      present *= PRESENT_GROWTH;
      write_routed_delays();
      sta_increm_update_timing();
      update_criticality();
    }
    if (!overused.empty()) return congested(overused);
    install();
    return true;
  }

 private:
  bool fail(std::string error) {
    m_report.error = std::move(error);
    return false;
  }

  // The edges take their estimates back: nothing of the routing stays.
  bool give_up(std::string error) {
    for (const ROUTE_NET& net : m_nets)
      for (const ROUTE_SINK& sink : net.sinks)
        if (TDB_EDGE* edge = m_tdb->get_ic_edge_to_iterm(sink.iterm)) m_builder->write_ic_delays(edge, net.source, sink.iterm);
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
    const DYGR_DIE_INFO* die = m_device.get_die_info();
    std::string names;
    for (size_t k = 0; k < std::min(overused.size(), OVERUSED_NAMED); ++k)
      names += fmt::format("{}{} ({} nets)", k ? ", " : "",
                           die->get_location_name(DYGR_ROUTE_INFO::gid_of_index(size_t(overused[k]))),
                           m_pathfinder.get_occupancy(overused[k]));
    return give_up(fmt::format("routing failed after {} iterations: {} elements still overused: {}{}",
                               m_report.iterations(), overused.size(), names,
                               overused.size() > OVERUSED_NAMED ? ", ..." : ""));
  }

  // Criticality of each connection: 1 on the worst path, falling with the
  // sink's slack over the critical path delay.
  void update_criticality() {
    const int cpd = std::max(1, sta_critical_path_delay(m_tdb));
    std::vector<std::vector<int>> slacks(m_nets.size());
    int worst = NO_SLACK;
    for (size_t i = 0; i < m_nets.size(); ++i)
      for (const ROUTE_SINK& sink : m_nets[i].sinks) {
        TDB_NODE* node = m_tdb->get_tdb_node_from_iterm(sink.iterm);
        slacks[i].push_back(node ? sta_get_node_worst_setup_slack(node) : NO_SLACK);
        worst = std::min(worst, slacks[i].back());
      }
    m_criticality.assign(m_nets.size(), {});
    for (size_t i = 0; i < m_nets.size(); ++i)
      for (int slack : slacks[i]) {
        const double criticality =
            slack == NO_SLACK ? 0.0 : std::clamp(1.0 - double(slack - worst) / double(cpd), 0.0, 1.0);
        m_criticality[i].push_back(static_cast<float>(criticality) * MAX_CRITICALITY);
      }
  }

  void write_routed_delays() {
    for (size_t i = 0; i < m_nets.size(); ++i)
      for (size_t s = 0; s < m_nets[i].sinks.size(); ++s) {
        const ROUTE_SINK& sink = m_nets[i].sinks[s];
        TDB_EDGE* edge = m_tdb->get_ic_edge_to_iterm(sink.iterm);
        if (!edge || sink.kind != ROUTE_SINK_KIND::FABRIC || m_trees[i].sink_nodes[s] < 0) continue;
        const int delay = m_pathfinder.sink_delay(m_nets[i], m_trees[i], int(s));
        m_builder->write_delays(edge, delay, pti_min_of_max(delay));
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
        const int estimate =
            pti_connection_max_delay(m_device.get_family(), pti_describe_connection(net.source, sink.iterm));
        if (estimate > 0) {
          ratio_sum += double(m_pathfinder.sink_delay(net, fabric, int(s))) / estimate;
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
  TDB_NETLIST* m_tdb = nullptr;
  TDC_BUILDER* m_builder = nullptr;
};

}  // namespace

ROUTE_REPORT route_design(HOST_DESIGN& design) {
  ROUTE_REPORT report;
  const auto start = std::chrono::steady_clock::now();
  ROUTER(design, report).run();
  report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return report;
}

std::string route_report_text(const ROUTE_REPORT& report) {
  std::string overuse;
  for (int count : report.overused) overuse += fmt::format("{}{}", overuse.empty() ? "" : " ", count);
  if (!report.routed)
    return fmt::format("routing failed in {:.3f} s: {}\n", report.seconds, report.error);
  return fmt::format(
      "routing: routed in {} iterations (overused elements after each: {}), {:.3f} s\n"
      "  wirelength {} (net bounding boxes {}), critical path {} ps routed, {} ps estimated\n",
      report.iterations(), overuse, report.seconds, report.wirelength, report.bounding_box_length,
      report.critical_path_ps, report.estimated_critical_path_ps);
}
