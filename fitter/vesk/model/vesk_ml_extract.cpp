// The feature row of one candidate: where its driver and sink sit, the
// routed line into the sink and the pin it shares, the connection's delay,
// the routing congestion at both ends and the driver's fanout.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "apply/vesk_apply_soln.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "design/vesk_walks.h"
#include "dev/dev_device.h"
#include "dev/dmgr_utility.h"
#include "dev/dsym_dev_element.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "model/vesk_ml_context.h"
#include "orvik/orvik_incremental_router.h"
#include "redb/cdb_re_routing.h"
#include "tdb/tdb_edge.h"
#include "tdb/tdb_node.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"
#include "vcm/vcm.h"

namespace {

// The routed line into a sink and the atom input ports on the pins it
// passes.
struct VESK_ML_ROUTE {
  int tlp = 0;
  int wire = -1;  // the destination wire's element gid
};

// From the sink's leaf towards the net's source: each pin (element kind 279)
// on the way adds its input-port leaves; the first LAB or I/O input line
// (element data item 20 of 4 or 5) is the destination wire. The walk stops
// there, or at the driver's location.
VESK_ML_ROUTE walk_sink_route(const VESK_DESIGN& design, const CDB_ATOM_ITERM* sink, int src_gid, int dst_gid) {
  VESK_ML_ROUTE route;
  const CDB_RE_ROUTING* routing = design.get_routing();
  const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
  if (!routing || !device) return route;
  const DEV_BASIC_INFO* info = device->get_basic_info();
  for (int index = routing->get_sink_index(sink); index >= 0; index = routing->get_parent(index)) {
    const int id = routing->get_id(index);
    if (id >= -1) continue;
    if (id == src_gid) break;
    const int kind = design.get_gid_element_enum(id);
    if (kind == DEV_ELEMENT_TLP && dst_gid >= 0)
      for (VESK_TREE_ITER it(routing, index); it.m_index != -1; vesk_tree_iter_next_leaf(it)) {
        const int port = routing->get_id(it.m_index);
        route.tlp += port >= 0 && routing->is_input_port(port);
      }
    const DEV_ELEMENT_INFO* element = info->get_element_by_enum(static_cast<DEV_ELEMENT_ENUM>(kind));
    int role = 0;
    if (element && element->get_int_data(DEV_ELEMENT_DATA_WIRE_ROLE, role) && (role == 4 || role == 5)) {
      route.wire = id;
      break;
    }
  }
  return route;
}

// Up to three fan-in edges back from the sink's timing node, stopping at an
// output pin: the larger maximum and the smaller minimum of each summed.
std::pair<int, int> connection_delays(const VESK_DESIGN& design, const CDB_ATOM_ITERM* sink) {
  int max_delay = 0, min_delay = 0;
  const TDB_NODE* node = design.m_tdb_api ? design.m_tdb_api->get_iterm_node(sink) : nullptr;
  for (int step = 0; node && step < 3 && !node->fanin_edges_empty(); ++step) {
    const TDB_EDGE* edge = *node->fanin_edges().begin();
    const TDB_4_DELAYS d = edge->get_4_delays();
    max_delay += std::max(d.max_rise, d.max_fall);
    min_delay += std::min(d.min_rise, d.min_fall);
    node = edge->get_src_node();
    if (node->get_oterm()) break;
  }
  return {max_delay, min_delay};
}

// "None" for no location, or a kind without a symbol.
std::string kind_name(int kind) {
  const ZSYM symbol = dsym_enum_to_symbol(static_cast<DEV_ELEMENT_ENUM>(kind));
  return symbol.is_null() ? "None" : symbol.cname();
}

float ratio(int occupancy, int capacity) {
  return capacity == 0 ? 0.0f : static_cast<float>(occupancy) / static_cast<float>(capacity);
}

}  // namespace

bool VESK_ML_CONTEXT::extract_features(const VESK_APPLY_SOLN* soln) {
  using F = VESK_ML_FEATURE;
  m_input_features.clear();
  if (!soln->m_oterm || !soln->m_iterm) return false;
  const VESK_DESIGN& design = *VESK_DESIGN::Get();
  const int src_gid = static_cast<int>(soln->m_oterm->get_my_node()->get_location_index());
  const int dst_gid = static_cast<int>(soln->m_iterm->get_my_node()->get_location_index());
  if (src_gid == -1 || dst_gid == -1) return false;

  const VESK_ML_ROUTE route = walk_sink_route(design, soln->m_iterm, src_gid, dst_gid);
  const auto [max_delay, min_delay] = connection_delays(design, soln->m_iterm);
  const VESK_LOCATION src =
      vesk_gid_to_location(*design.m_place_info, design.m_route_info, static_cast<unsigned>(src_gid));
  const VESK_LOCATION dst =
      vesk_gid_to_location(*design.m_place_info, design.m_route_info, static_cast<unsigned>(dst_gid));
  int src_capacity = 0, src_occupancy = 0, dst_capacity = 0, dst_occupancy = 0;
  const VESK_AMU* amu = VESK_AMU::Get();
  if (const ORVIK::INCREMENTAL_ROUTER* router = amu && amu->m_vcm ? amu->m_vcm->get_incr_router() : nullptr) {
    src_capacity = router->get_capacity(src.x, src.y);
    src_occupancy = router->get_occupancy(src.x, src.y);
    dst_capacity = router->get_capacity(dst.x, dst.y);
    dst_occupancy = router->get_occupancy(dst.x, dst.y);
  }
  const int src_kind = design.get_gid_element_enum(src_gid);
  const int dst_kind = design.get_gid_element_enum(dst_gid);
  const int wire_kind = route.wire == -1 ? 0 : design.get_gid_element_enum(route.wire);
  const int fanout = soln->m_oterm->count_flatten_fanouts();
  const float src_cong = ratio(src_occupancy, src_capacity);
  const float dst_cong = ratio(dst_occupancy, dst_capacity);

  vesk_print_message(2, "APPLY TRAIN: src_gid     : %s", design.get_location_name(src_gid).c_str());
  vesk_print_message(2, "APPLY TRAIN: src_type    : %s", kind_name(src_kind).c_str());
  vesk_print_message(2, "APPLY TRAIN: dst_gid     : %s", design.get_location_name(dst_gid).c_str());
  vesk_print_message(2, "APPLY TRAIN: dst_type    : %s", kind_name(dst_kind).c_str());
  vesk_print_message(2, "APPLY TRAIN: dst_route   : %s", kind_name(wire_kind).c_str());
  vesk_print_message(2, "APPLY TRAIN: TLP         : %d", route.tlp);
  vesk_print_message(2, "APPLY TRAIN: slack       : %d",
                     design.m_tdb_api ? design.m_tdb_api->get_iterm_worst_slack(soln->m_iterm) : 0);
  vesk_print_message(2, "APPLY TRAIN: min_dly     : %d", min_delay);
  vesk_print_message(2, "APPLY TRAIN: SRC_CONG    : %6.4f (%d / %d)", src_cong, src_occupancy, src_capacity);
  vesk_print_message(2, "APPLY TRAIN: DST_CONG    : %6.4f (%d / %d)", dst_cong, dst_occupancy, dst_capacity);
  vesk_print_message(2, "APPLY TRAIN: Fanout      : %d", fanout);

  auto count = [](int value) { return static_cast<uint64_t>(std::max(value, 0)); };
  m_input_features.set_value(F::MOVE_TYPE, count(static_cast<int>(soln->kind())));
  m_input_features.set_value(F::SRC_CELL_TYPE, count(src_kind));
  m_input_features.set_value(F::SRC_FANOUT,
                             std::min(count(fanout), static_cast<uint64_t>(m_input_features.scale(F::SRC_FANOUT))));
  m_input_features.set_value(F::DST_CELL_TYPE, count(dst_kind));
  m_input_features.set_value(F::DST_WIRE_TYPE, count(wire_kind));
  m_input_features.set_value(F::TLP, count(route.tlp));
  m_input_features.set_value(F::SRC_CONG, src_cong);
  m_input_features.set_value(F::DST_CONG, dst_cong);
  m_input_features.set_value(F::DISTANCE, count(std::abs(src.x - dst.x) + std::abs(src.y - dst.y)));
  const int horizontal = dst.x > src.x ? 1 : dst.x < src.x ? 2 : 0;
  const int vertical = dst.y > src.y ? 4 : dst.y < src.y ? 8 : 0;
  m_input_features.set_value(F::QUADRANT, count(horizontal + vertical));
  m_input_features.set_value(F::MAX_DELAY, count(max_delay));
  m_input_features.dump(0);
  return true;
}
