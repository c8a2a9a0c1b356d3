/*
 * Builds timing models from a fixed three-entry table and owns the loaded corners. The manager
 * switches the current corner by name equality and calls the netlist's corner-change notification
 * only when the current index actually moves.
 */
#include "tdb/tdb_corner.h"

#include "msg/msg.h"
#include "tdb/tdb_netlist.h"

namespace {
const TDB_TIMING_MODEL k_standard_models[] = {
    {"slow_85c", 1.0}, {"fast_0c", 0.6}, {"typ_25c", 0.8}};
}

// Ignores all three arguments and returns a new copy of the first table entry.
std::shared_ptr<TDB_TIMING_MODEL> TDB_TIMING_MODEL::create_default_timing_model(CMP_FACADE*, int,
                                                                               bool) {
  return std::make_shared<TDB_TIMING_MODEL>(k_standard_models[0]);
}

std::string TDB_TIMING_MODEL::get_debug_string() const { return "Timing model " + m_name; }

// Takes a prefix of the table: for example, count 2 yields its first two entries in table order.
std::vector<TDB_TIMING_MODEL> tdb_standard_timing_models(int count) {
  MSG_ASSERT(count >= 1 && count <= TDB_MAX_CORNERS, "TDB");
  return {k_standard_models, k_standard_models + count};
}

TDB_CORNER_MANAGER::TDB_CORNER_MANAGER(TDB_NETLIST* netlist, std::vector<TDB_TIMING_MODEL> models)
    : m_netlist(netlist), m_models(std::move(models)) {
  MSG_ASSERT(!m_models.empty() && m_models.size() <= TDB_MAX_CORNERS, "TDB");
  // The pairs point into m_models, which is filled only here, so the pointers stay valid while the
  // manager lives.
  for (int i = 0; i < static_cast<int>(m_models.size()); ++i)
    m_models_and_corners.emplace_back(&m_models[i], i);
}

std::vector<const TDB_TIMING_MODEL*> TDB_CORNER_MANAGER::get_loaded_timing_models() const {
  std::vector<const TDB_TIMING_MODEL*> out;
  for (const auto& m : m_models) out.push_back(&m);
  return out;
}

// Linear search by name. It returns true without notifying when the model is already current.
bool TDB_CORNER_MANAGER::change_corner(const TDB_TIMING_MODEL& model) {
  for (int i = 0; i < static_cast<int>(m_models.size()); ++i) {
    if (!(m_models[i] == model)) continue;
    if (i != m_current) {
      m_current = i;
      m_netlist->notify_corner_change();
    }
    return true;
  }
  return false;
}
