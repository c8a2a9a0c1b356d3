/*
 * Runs the in-routing retimer as one flow algorithm. The constructor reads the vesk_irtm setting,
 * on by default for two device families. run() needs the change manager, then has an IRTM_ENGINE
 * load its corners, retime every domain and finalize, and reports either why nothing was done or
 * the queued, tried and kept counts. It returns true in every case, so the retimer never fails the
 * stage.
 */
#include "irtm/vesk_irtm.h"

#include "cfg/cfg.h"
#include "dev/dev_family.h"
#include "fitapi/fitapi_msgs.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "irtm/vesk_irtm_engine.h"
#include "util/vesk_profile.h"

namespace {
constexpr const char* TITLE = "In-routing retiming";

bool on_by_default() {
  const int family = VESK_DESIGN::Get()->get_family();
  return family == DEV_FAMILY_MORROWDALE || family == DEV_FAMILY_VARNEL;
}
}  // namespace

VESK_IRTM::VESK_IRTM(VESK_FLOW* flow, const TDC_INCR_WNS_DOMAIN& domain)
    : VESK_ALGORITHM_BASE(flow, domain, "vesk_irtm"), m_enabled(cfg_is_on("vesk_irtm", on_by_default())) {}

bool VESK_IRTM::run() {
  if (!m_enabled) return true;
  // Every move is a change-manager transaction.
  if (!VESK_AMU::Get() || !VESK_AMU::Get()->m_vcm) {
    FITAPI_MSGS_COMMON::FITAPI_FITTER_VESK_RTM_NOTHING_DONE(TITLE, "it needs the change manager (vesk_use_vcm)");
    return true;
  }
  VESK_PROFILE_SCOPE bin("Post-Route Incremental Retimer", nullptr);
  IRTM_ENGINE engine(&m_tried);
  engine.load_corners();
  // finalize takes the result of retime_all_domains, so all domains are retimed before the engine
  // finalizes, and the totals are read only after both.
  engine.finalize(engine.retime_all_domains());
  const IRTM_ENGINE::TOTALS& totals = engine.totals();
  if (totals.tried == 0)
    FITAPI_MSGS_COMMON::FITAPI_FITTER_VESK_RTM_NOTHING_DONE(TITLE, "no register on a failing path to move");
  else
    FITAPI_MSGS_COMMON::FITAPI_FITTER_VESK_RTM_SUMMARY(TITLE, totals.queued, totals.tried, totals.kept);
  return true;
}
