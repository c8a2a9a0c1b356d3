/*
 * Breakpoint helpers. Each looks up the running design, its LAB manager or the timing accessories,
 * prints one line through `vesk_show_line` when something is missing, and otherwise passes the
 * request on. The requests are LAB legality checks, a report command, a corner change and an
 * incremental-timing set-up. No helper keeps state between calls.
 */
#include "diag/vesk_debug_control.h"

#include <string>

#include "diag/vesk_lookup.h"
#include "diag/vesk_show_common.h"
#include "fitcc/fitcc_env.h"
#include "h/vesk_design.h"
#include "place/lab_manager.h"
#include "tdb/tdb_netlist.h"
#include "tdc/tdc_accessories.h"

namespace {

// The design of the running call, else "No design".
VESK_DESIGN* design_or_say_so() {
  VESK_DESIGN* design = VESK_DESIGN::Get();
  // The missing design is reported here once, so callers only need to test the pointer.
  if (!design) vesk_show_line("No design");
  return design;
}

}  // namespace

bool vesk_is_ble_netlist_legal() {
  VESK_DESIGN* design = design_or_say_so();
  if (!design) return false;
  const FMAIN_LAB_MANAGER* lab_mgr = vesk_placer_lab_mgr();
  // Short-circuits: the per-LAB design check runs only when a placer LAB manager exists and its
  // `verify` passes.
  return lab_mgr && lab_mgr->verify() && design->check_all_labs_legal();
}

bool vesk_is_lab_legal(int lab) {
  VESK_DESIGN* design = design_or_say_so();
  if (!design) return false;
  if (!design->m_lab_mgr) {
    vesk_show_line("No lab_mgr");
    return false;
  }
  // Bounds are checked against the design's own LAB manager, not the placer one used above.
  if (lab < 0 || lab >= design->m_lab_mgr->num_labs()) {
    vesk_show_line("No LAB %d", lab);
    return false;
  }
  return design->check_lab_legality(lab, 2);
}

void vesk_run_sta_tcl_cmd(const char* command) {
  // A null command becomes empty text and is still handed on.
  const std::string text = command ? command : "";
  TDC_ACCESSORIES* accessories = tdc_get_accessories();
  if (!accessories) {
    vesk_show_line("No timing netlist");
    return;
  }
  // A full update is prepared before every command.
  accessories->prepare_full_update();
  if (!accessories->run_tcl_command(text)) vesk_show_line("Command not known: %s", text);
}

void vesk_debug_set_corner(const char* name) {
  TDB_NETLIST* tdb = vesk_accessories_tdb_netlist();
  if (!tdb) return;
  const std::string wanted = name ? name : "";
  TDB_CORNER_MANAGER& corners = tdb->get_corner_manager();
  // An already current corner is reported as such and not changed again.
  if (corners.get_current_corner()->get_debug_string() == wanted) {
    vesk_show_line("Current corner already set to %s", wanted);
    return;
  }
  for (const auto& [model, corner] : corners.models_and_corners()) {
    if (model->get_debug_string() != wanted) continue;
    // Only the first model with a matching name is tried. A negative corner or a failed change
    // falls through to "not found" without trying later matches.
    if (corner >= 0 && corners.change_corner(*model)) {
      vesk_show_line("Changed corner to %s", wanted);
      return;
    }
    break;
  }
  vesk_show_line("Corner %s not found", wanted);
}

void vesk_debug_run_post_fit_dat() {
  FITCC_ENV* env = FITAPI_FITCC::get_ptr_to_fitcc_env();
  if (!env) return;
  // The netlist is marked modified before the utility is requested.
  env->indicate_that_atom_netlist_is_modified();
  const TDB_NETLIST* tdb = vesk_accessories_tdb_netlist();
  std::vector<const TDB_TIMING_MODEL*> models;
  // Without a timing netlist the model list stays empty.
  if (tdb) models = tdb->get_corner_manager().get_loaded_timing_models();
  env->get_tdc_utility_or_create_if_necessary(0, 3, models, false, false, false, false, nullptr, true, false);
}
