#include "lblk/lblk_limits.h"

#include "dev/dmgr_utility.h"

namespace {
const LBLK_LIMITS* g_override = nullptr;
}

LBLK_LIMITS lblk_limits_for_family(int family) {
  if (g_override) return *g_override;
  LBLK_LIMITS limits;
  const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
  if (family == -1 && device) family = device->get_family();
  if (family == 28 || family == 48) limits.m_ale_input_sources = 6;
  return limits;
}

namespace host_test {

LBLK_LIMITS_OVERRIDE::LBLK_LIMITS_OVERRIDE(const LBLK_LIMITS& limits)
    : m_previous(g_override), m_limits(limits) {
  g_override = &m_limits;
}

LBLK_LIMITS_OVERRIDE::~LBLK_LIMITS_OVERRIDE() { g_override = m_previous; }

}  // namespace host_test
