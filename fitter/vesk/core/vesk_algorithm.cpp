/*
 * The default prelude and postlude only log the pass name and accept. execute runs a pass through
 * them and combines the outcomes.
 */
#include "core/vesk_algorithm.h"

#include "util/vesk_message.h"

VESK_ALGORITHM_BASE::VESK_ALGORITHM_BASE(VESK_FLOW* flow, const TDC_INCR_WNS_DOMAIN& domain,
                                         const char* name)
    : m_flow(flow), m_domain(domain), m_name(name) {}

bool VESK_ALGORITHM_BASE::prelude() {
  vesk_print_message(2, "Starting %s", m_name);
  return true;
}

bool VESK_ALGORITHM_BASE::postlude() {
  vesk_print_message(2, "Done running %s", m_name);
  return true;
}

bool VESK_ALGORITHM_BASE::execute() {
  if (!prelude()) {
    vesk_print_message(2, "Skipping Algorithm - %s", m_name);
    // A refused prelude is not a failure: neither run nor postlude is called.
    return true;
  }
  const bool ran = run();
  // Postlude is called even after a failed run, so the done step follows every started run.
  const bool finished = postlude();
  return ran && finished;
}

void vesk_report_skipped_algorithm(const char* name, int index, int domain_word0,
                                   int domain_word1) {
  vesk_print_message(2, "Skipping VESK algorithm %s @ %d dom={%d,%d} because of INI settings",
                     name, index, domain_word0, domain_word1);
}
