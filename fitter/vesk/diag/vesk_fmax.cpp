/*
 * Prints fmax through the timing interface's incremental-timing object, but only when VESK debug
 * messages are on and per-phase reporting is set. `vesk_show_fmax` is the breakpoint entry for the
 * running design.
 */
#include "diag/vesk_fmax.h"

#include "cfg/cfg.h"
#include "h/vesk_design.h"
#include "msg/msg.h"
#include "tdc/tdc_accessories.h"
#include "tdc/tdc_incr.h"
#include "timing/vesk_tdb_api.h"

void vesk_print_fmax(const VESK_TDB_API* tdb, const char* title) {
  if (!tdb || !MSG_D::debug_messages_enabled("VESK") || !tdb->m_report_fmax_per_phase) return;
  if (!tdb->m_no_show_fmax && tdb->m_tdc_incr)
    tdb->m_tdc_incr->print_fmax_across_loaded_corners(title ? title : "VESK", false, false);
  // Once the first gate passes, the critical path is reported whatever `m_no_show_fmax` holds and
  // whether or not `m_tdc_incr` exists.
  if (cfg_is_on("vesk_fmax_show_crit_path", false))
    if (TDC_ACCESSORIES* accessories = tdc_get_accessories()) accessories->report_critical_path("VESK", true);
}

void vesk_show_fmax() {
  if (const VESK_DESIGN* design = VESK_DESIGN::Get()) vesk_print_fmax(design->m_tdb_api.get(), "debug");
}
