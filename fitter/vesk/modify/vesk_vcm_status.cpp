/*
 * Turns a change-manager implement status into its text by indexing one fixed table, with a
 * fallback for codes outside it.
 */
#include "modify/vesk_vcm_status.h"

#include <iterator>

namespace {
// The index is the status code, so an entry's position fixes its code; std::size below follows the
// table's length.
constexpr const char* STATUS_TEXTS[] = {
    "rowclock overuse or Vimo-register clock overuse or outside of clock region",
    "ALM legality failure",
    "LAB legality failure (likely due to control signal legality)",
    "the Incremental Router does not support this type of route",
    "no-route",
    "non-global Vimo-register clock not supported",
    "global source was not routed on the clock network",
    "failure to place Vimo-register on existing routing",
    "incremental timing don't touch on an affected node",
    "incremental timing don't touch on affected routing",
    "only connection changes are supported for periphery nodes",
    "incomplete placement",
    "success!",
};
}  // namespace

const char* vesk_vcm_status_text(int status) {
  if (status < 0 || status >= static_cast<int>(std::size(STATUS_TEXTS))) return "unknown status";
  return STATUS_TEXTS[status];
}
