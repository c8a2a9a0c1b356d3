// The dispatcher's early duplication stage in distance mode.
#include "cfg/cfg.h"
#include "diag/vesk_fmax.h"
#include "h/vesk_design.h"
#include "qdup/vesk_qdup.h"

// Returns false and leaves the design alone when the setting is off; otherwise runs one
// duplication pass between two fmax reports and returns true.
bool vesk_run_early_qdup(VESK_FLOW* flow) {
  if (!cfg_is_on("vesk_early_rdup_use_qdup", false)) return false;
  const VESK_TDB_API* tdb = VESK_DESIGN::Get()->m_tdb_api.get();
  vesk_print_fmax(tdb, "Before early qdup");
  {
    // The inner block ends the duplicator's lifetime before the closing fmax report is printed.
    VESK_QDUP qdup(flow, TDC_INCR_WNS_DOMAIN());
    qdup.duplicate_candidates(0, false, false);
  }
  vesk_print_fmax(tdb, "After early qdup");
  return true;
}
