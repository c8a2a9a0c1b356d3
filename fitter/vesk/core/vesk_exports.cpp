/*
 * Exports the destructors of the device graph's forward iterators and two host entry points.
 * vesk_racad runs the skew-based RACAD stage through vesk and hands the skews left in
 * VESK_SKEW_CORE's static map to the caller. vesk_netlist_statistics walks the compile netlist
 * during a stage to count registers and check terminal hold slack.
 */
#include "core/vesk_exports.h"

#include "cdb/cdb_atom_netlist.h"
#include "core/vesk_entry.h"
#include "design/vesk_debug.h"
#include "dev/dygr_forward_iterator.h"
#include "timing/vesk_tdb_api.h"
#include "h/vesk_design.h"
#include "skew/vesk_skew_core.h"
#include "sta/sta.h"
#include "tdb/tdb_netlist.h"
#include "util/vesk_message.h"
#include "zcu/zcu_framework.h"

// The device graph's iterators own their walk; the host's header leaves their
// destructors to the module, which exports them for the host's use.
template VESK_EXPORT DYGR_FORWARD_ITERATOR<const DYGR_BLK_PHYSICAL_IMPLEMENTATION*>::~DYGR_FORWARD_ITERATOR();
template VESK_EXPORT DYGR_FORWARD_ITERATOR<const DYGR_BLK_PORT_INFO*>::~DYGR_FORWARD_ITERATOR();
template VESK_EXPORT DYGR_FORWARD_ITERATOR<const DYGR_BLK_SUBBLOCK_INFO*>::~DYGR_FORWARD_ITERATOR();
template VESK_EXPORT DYGR_FORWARD_ITERATOR<const DYGR_BLK_TYPE_INFO*>::~DYGR_FORWARD_ITERATOR();
template VESK_EXPORT DYGR_FORWARD_ITERATOR<const DYGR_PLACE_BLOCK*>::~DYGR_FORWARD_ITERATOR();

bool vesk_racad(ZTL_HASH_LITE<TDB_EDGE*, int>& tdb_edge_to_skew_map, bool flag) {
  VESK_OPTIONS options;
  // Only options.strategy depends on the flag; the stage passed to vesk is always the skew-based
  // RACAD one, and vesk prints that option as unused.
  options.strategy = flag ? VESK_SKEW_BASED_RACAD : VESK_POST_QUENCH;
  const bool result = vesk(VESK_SKEW_BASED_RACAD, options);
  VESK_ASSERT(tdb_edge_to_skew_map.empty());
  // The static map is copied out and then cleared, so skews do not carry over into a later call.
  ZTL_HASH_LITE<TDB_EDGE*, int>& skews = VESK_SKEW_CORE::m_tdb_edge_skew_map;
  for (const auto& [edge, skew] : skews) tdb_edge_to_skew_map.insert(edge, skew);
  skews.clear();
  return result;
}

namespace {

CDB_ATOM_NETLIST* compile_netlist() {
  ZCU_FRAMEWORK* framework = ZCU_FRAMEWORK::get_zcu_instance();
  if (!framework) return nullptr;
  // Null only when there is no framework; the rest of the chain is followed without checks.
  return framework->get_facade()
      ->get_current_namespace()
      ->get_db_entries()
      ->get_chip_db_entry()
      ->get_atom_netlist();
}

// Reports a negative hold slack at the terminal's timing node; true when met.
bool hold_met(TDB_NODE* node, const char* format, const std::string& name, unsigned atom_id) {
  const int hold = sta_get_node_worst_hold_slack(node, true);
  // Zero slack counts as met; the format receives the name, atom id and the negative slack.
  if (hold >= 0) return true;
  vesk_print_message(2, format, name.c_str(), static_cast<int>(atom_id), hold);
  return false;
}

}  // namespace

bool vesk_netlist_statistics(bool print_names, bool check_hold) {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  CDB_ATOM_NETLIST* netlist = compile_netlist();
  // VESK_DESIGN exists only between singleton creation and teardown, so outside a stage this
  // returns false without counting.
  if (!design || !netlist) {
    vesk_print_message(2, "vesk_netlist_statistics needs a running stage; nothing counted");
    return false;
  }
  const VESK_TDB_API* tdb_api = design->m_tdb_api.get();
  bool result = true;
  int count = 0;
  for (const CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
    // A register counts when the design's node kind for it is anything other than ALM_FF.
    if (atom->is_ff() && design->get_node_kind(atom) != ALM_FF) {
      ++count;
      if (print_names) vesk_print_message(2, "Vimo-flop-name: %s", atom->get_string_hpath().c_str());
    }
    // Hold is checked only with a timing API; terminals whose timing node is null are skipped.
    if (!check_hold || !tdb_api) continue;
    for (const CDB_ATOM_OTERM* oterm : atom->oterms()) {
      TDB_NODE* node = tdb_api->m_tdb_netlist->get_tdb_node_from_oterm(oterm);
      // A violation clears the result, but the walk continues, so every violating terminal is
      // printed.
      if (node && !hold_met(node, "Oterm %s violated hold, atom_id: %d, hold: %d",
                            vesk_oterm_full_name(oterm, true), atom->get_id()))
        result = false;
    }
    for (const CDB_ATOM_ITERM* iterm : atom->iterms()) {
      TDB_NODE* node = tdb_api->get_iterm_node(iterm);
      // Input terminals in the clock network are exempt; output terminals are not filtered this
      // way.
      if (node && !sta_is_node_in_clock_network(node) &&
          !hold_met(node, "Iterm %s violated hold, atom_id: %d, hold: %d",
                    vesk_iterm_full_name(iterm, true), atom->get_id()))
        result = false;
    }
  }
  vesk_print_message(2, "VESK-vimo-flop count: %d", count);
  return result;
}
