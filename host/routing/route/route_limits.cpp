/*
 * Supplies the router's iteration limit. A positive file-level value replaces the built-in limit.
 * host_test::ROUTING_OVERRIDE sets that value and the default track count on construction and
 * restores both on destruction.
 */
#include "route/route_limits.h"

#include <utility>

#include "dev/dev_description.h"

namespace {
int g_max_iterations = 0;  // 0: the built-in limit
}  // namespace

ROUTE_LIMITS route_limits() {
  ROUTE_LIMITS limits;
  if (g_max_iterations > 0) limits.max_iterations = g_max_iterations;
  return limits;
}

namespace host_test {

ROUTING_OVERRIDE::ROUTING_OVERRIDE(int tracks, int max_iterations)
    : m_previous_tracks(set_default_tracks(tracks)),
      m_previous_iterations(std::exchange(g_max_iterations, max_iterations)) {}

ROUTING_OVERRIDE::~ROUTING_OVERRIDE() {
  set_default_tracks(m_previous_tracks);
  g_max_iterations = m_previous_iterations;
}

}  // namespace host_test
