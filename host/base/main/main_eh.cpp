/*
 * Keeps the process-wide exception-handling switch, the termination flag and both fatal-error
 * callbacks as atomics. A test reset hook clears the termination flag and both callbacks but
 * leaves the switch as it is.
 */
#include "main/main_eh.h"

#include "host_test/host_test.h"

std::atomic<MAIN_SEH_CALLBACK> main_seh_callback{nullptr};
std::atomic<MAIN_TERMINATOR_CALLBACK> main_terminator_callback{nullptr};

namespace {
std::atomic<bool> g_eh_enabled{true};
std::atomic<bool> g_terminate_called{false};

host_test::RESET_HOOK g_reset_main_eh([] {
  g_terminate_called = false;
  main_seh_callback = nullptr;
  main_terminator_callback = nullptr;
});
}  // namespace

bool main_eh_enabled() { return g_eh_enabled; }
void main_set_eh_enabled(bool enabled) { g_eh_enabled = enabled; }

bool main_terminate_called(bool claim) {
  if (!claim) return g_terminate_called;
  return g_terminate_called.exchange(true);
}
