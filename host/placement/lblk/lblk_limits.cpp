#include "lblk/lblk_limits.h"

#include "dev/dev_family.h"
#include "dev/dmgr_utility.h"
#include "dev/dygr_route_layout.h"

namespace {
const LBLK_LIMITS* g_override = nullptr;
}

LBLK_LIMITS lblk_limits_for_family(int family) {
  if (g_override) return *g_override;
  LBLK_LIMITS limits;
  const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
  if (family == -1 && device) family = device->get_family();
  // An ALE's outside data sources each take one of its input pins, the count
  // the router has for the family.
  if (const DEV_FAMILY_INFO* info = dev_find_family(family)) limits.m_ale_input_sources = info->ale_input_pins;
  // And its outside signals each take one of the LAB's input lines.
  limits.m_lab_input_lines = DYGR_LAB_LINES;
  limits.m_column_control_sources = 2 * DYGR_CONTROL_PINS_PER_HALF;
  return limits;
}

namespace host_test {

LBLK_LIMITS_OVERRIDE::LBLK_LIMITS_OVERRIDE(const LBLK_LIMITS& limits)
    : m_previous(g_override), m_limits(limits) {
  g_override = &m_limits;
}

LBLK_LIMITS_OVERRIDE::~LBLK_LIMITS_OVERRIDE() { g_override = m_previous; }

}  // namespace host_test
