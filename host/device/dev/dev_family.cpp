/*
 * Keeps a fixed table of the six families this host knows and finds a family by its numeric code.
 * The trait test looks the family up and reads one of its two trait flags.
 */
#include "dev/dev_family.h"

#include <array>

namespace {

// Columns follow DEV_FAMILY_INFO's field order; only families 28 and 48 have Vimo slots.
const std::array<DEV_FAMILY_INFO, 6> g_families = {{
    {DEV_FAMILY_GENERIC_8, "GENERIC8", false, 6, 6, false, false},
    {DEV_FAMILY_BRENLOW20KT, "BRENLOW20KT", false, 8, 7, false, true},
    {DEV_FAMILY_MORROWDALE, "MORROWDALE", true, 6, 8, true, false},
    {DEV_FAMILY_VARNEL, "VARNEL", true, 6, 8, true, false},
    {DEV_FAMILY_SOLBRIGHT, "SOLBRIGHT", false, 8, 7, false, true},
    {DEV_FAMILY_GENERIC_61, "GENERIC61", false, 6, 6, false, false},
}};

}  // namespace

// Linear scan of the table; an unknown code gives null.
const DEV_FAMILY_INFO* dev_find_family(int code) {
  for (const auto& family : g_families) {
    if (family.code == code) return &family;
  }
  return nullptr;
}

// False when the family is unknown or the trait is not one of the two flags.
bool DEV_FAMILY_MANAGER::test_trait_of(DEV_FAMILY_ENUM family, DEV_FAMILY_TRAIT_ENUM trait) const {
  const DEV_FAMILY_INFO* info = dev_find_family(family);
  if (!info) return false;
  switch (trait) {
    case DEV_FAMILY_TRAIT_CCYCLE_REPORT: return info->ccycle_report;
    case DEV_FAMILY_TRAIT_REGISTER_PRIMITIVE: return info->register_primitive;
  }
  return false;
}
