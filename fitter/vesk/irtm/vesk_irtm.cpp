#include "irtm/vesk_irtm.h"

#include "cfg/cfg.h"
#include "dev/dev_family.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "irtm/vesk_irtm_engine.h"
#include "util/vesk_message.h"
#include "util/vesk_profile.h"

namespace {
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
    vesk_print_message(2, "vesk_irtm needs the change manager (vesk_use_vcm); nothing retimed");
    return true;
  }
  VESK_PROFILE_SCOPE bin("Post-Route Incremental Retimer", nullptr);
  IRTM_ENGINE engine(&m_tried);
  engine.load_corners();
  engine.finalize(engine.retime_all_domains());
  return true;
}
