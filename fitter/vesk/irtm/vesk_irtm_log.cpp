/*
 * Turns retiming moves and their failures into level-2 debug text. Move kinds and failure reasons
 * come from fixed name tables. irtm_report_move_failure resolves the failing logical port back to
 * its terminal and location when it can still be found. IRTM_DOMAIN::log_move prints one line per
 * move and records the reference cost and slack at the start of a hold-repair sequence.
 */
#include "irtm/vesk_irtm_log.h"

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "h/vesk_design.h"
#include "irtm/vesk_irtm_domain.h"
#include "irtm/vesk_irtm_move.h"
#include "irtm/vesk_irtm_obj.h"
#include "irtm/vesk_irtm_util.h"
#include "timing/vesk_tdb_api.h"
#include "zsym/zsym.h"

const char* irtm_move_kind_name(int kind) {
  static const char* const names[] = {"None", "Forward", "Backward", "Wirelut", "Reroute"};
  // Kinds outside 0 to 4 print as "None".
  return kind >= 0 && kind < 5 ? names[kind] : "None";
}

std::string IRTM_OBJ::move_kind_text() const {
  // An object without a chosen kind is named after its worse side.
  std::string text = irtm_move_kind_name(m_kind != IRTM_NONE ? m_kind : worse_side());
  if (is_hold_repair()) text += " (HOLD)";
  return text;
}

const char* irtm_failure_reason_text(int reason) {
  static const char* const texts[] = {"unknown",           "no register", "incompatible register", "secsig legality",
                                      "bad fanout",        "no slot",     "incompatible vimo",     "power-up voilation",
                                      "secsig unsupported", "dont touch", "lab timing_dont_touch", "opposite move"};
  // Index 0 reads "unknown", and so does any value outside 1 to 11.
  return reason > 0 && reason < 12 ? texts[reason] : "unknown";
}

void irtm_report_move_failure(const IRTM_MOVE& move) {
  const char* reason = irtm_failure_reason_text(move.m_fail_reason);
  const CDB_ATOM_LOGICAL_PORT& port = move.m_fail_port;
  if (port.is_null()) {
    irtm_print("    Failed reason: %s", reason);
    return;
  }
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  const CDB_ATOM_NODE* atom = nullptr;
  std::string terminal;
  // Input-port names resolve to an iterm and output-port names to an oterm; any other namespace
  // leaves atom null.
  if (port.get_port().get_namespace() == ZSYM::INPUT_PORT_NAMESPACE) {
    if (const CDB_ATOM_ITERM* iterm = design->get_iterm_of_logical_port(port)) {
      atom = iterm->get_my_node();
      terminal = IRTM_UTIL::iterm_text(iterm, true);
    }
  } else if (port.get_port().get_namespace() == ZSYM::OUTPUT_PORT_NAMESPACE) {
    if (const CDB_ATOM_OTERM* oterm = design->get_oterm_of_logical_port(port)) {
      atom = oterm->get_my_node();
      terminal = IRTM_UTIL::oterm_text(oterm, true);
    }
  }
  // When no terminal is found, only the port's atom id is printed.
  if (!atom) {
    irtm_print("    Failed reason: %s at atom_id %d", reason, port.get_atom_id());
    return;
  }
  irtm_print("    Failed reason: %s at %s -- (%d) %s", reason, util()->location_text(atom->get_location_index()).c_str(),
             atom->get_id(), terminal.c_str());
}

void IRTM_DOMAIN::log_move(const IRTM_OBJ* obj) {
  const CDB_ATOM_NODE* atom = obj->get_atom();
  // Without an atom, the location is printed as IRTM_NO_GID and the id as -1.
  const unsigned location = atom ? atom->get_location_index() : IRTM_NO_GID;
  irtm_print("%s Rtm[%d] %s: input = %d q = %d -- (%u) [%s] (%d)  %s", m_log_prefix.c_str(), m_move_counter,
             obj->move_kind_text().c_str(), obj->get_input_slack(), obj->get_q_slack(), location,
             util()->location_text(location).c_str(), atom ? int(atom->get_id()) : -1,
             atom ? atom->get_string_hpath().c_str() : "");
  if (obj->is_hold_repair()) {
    // A repair sequence is judged against the state before its first repair.
    if (m_repair_count == 0) {
      m_ref_cost = m_current_cost;
      m_ref_min_slack = domain_wns();
    }
    ++m_repair_count;
  }
  // The counter advances after printing, so each move is logged with the count before it.
  ++m_move_counter;
}
