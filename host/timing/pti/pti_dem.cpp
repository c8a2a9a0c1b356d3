/*
 * Keeps one estimator per device family, made on first request and dropped by the host test reset
 * hook. To estimate a connection, it starts from the netlist's description of the connection. It
 * then replaces the positions, the dedicated flag and the LUT pin with whatever the callbacks
 * answer. The model's maximum delay in picoseconds becomes seconds, and the minimum is four fifths
 * of the maximum.
 */
#include "pti/pti_dem.h"

#include <map>
#include <memory>

#include "cdb/cdb_atom_node.h"
#include "host_test/host_test.h"
#include "pti/pti_connection.h"
#include "pti/pti_delay_model.h"
#include "zcu/zcu_framework.h"

namespace {
std::map<int, std::unique_ptr<PTI_DEM>> g_instances;
const host_test::RESET_HOOK g_reset_pti_dem([] { g_instances.clear(); });
}  // namespace

PTI_DEM* PTI_DEM::get_instance(CMP_FACADE* facade, int) {
  if (!facade) return nullptr;
  // Keyed by family only, so facades of one family share an estimator and the variant is ignored;
  // operator[] inserts an empty slot that the next line fills.
  auto& instance = g_instances[facade->get_family()];
  if (!instance) instance = std::make_unique<PTI_DEM>(facade->get_family());
  return instance.get();
}

bool PTI_DEM::estimate(RESULT& result, const CDB_ATOM_ITERM* sink, CONNECTION_CALLBACKS& callbacks, int) const {
  result = RESULT{};
  if (!sink) return false;
  const CDB_ATOM_OTERM* driver = sink->get_source(CDB_TRAVERSE::FLATTEN);
  PTI_CONNECTION c = pti_describe_connection(driver, sink);
  short x1, y1, z1, x2, y2, z2;
  // Short-circuit: subpositions are asked only when plain positions go unanswered, and the z
  // values are unused.
  bool positioned = callbacks.get_positions(x1, y1, x2, y2) ||
                    callbacks.get_positions_and_subpositions(x1, y1, z1, x2, y2, z2, 0, 0);
  if (positioned) {
    c.x1 = x1, c.y1 = y1, c.x2 = x2, c.y2 = y2;
    c.same_lab = x1 == x2 && y1 == y2;
  } else if (!driver) {
    // With neither callback positions nor a driver there is nothing to measure; the result stays
    // zeroed from the reset above.
    return false;
  }
  bool dedicated;
  if (callbacks.get_is_dedicated(dedicated)) c.dedicated = dedicated;
  // A pin that is no LUT data pin (no saved rotation) leaves the sink on its own pin.
  int port;
  if (callbacks.get_input_pin(port) && pti_lut_pin_of(sink, port) >= 0) c.lut_pin = pti_lut_pin_of(sink, port);
  const int max = pti_connection_max_delay(m_family, c);
  result.max_rise = result.max_fall = static_cast<float>(max * 1e-12);
  // For example, a 500 ps maximum gives 5e-10 s, and its minimum 500 * 4 / 5 = 400 ps gives 4e-10
  // s.
  result.min_rise = result.min_fall = static_cast<float>(pti_min_of_max(max) * 1e-12);
  return true;
}
