/*
 * Runs the registered reset hooks, in registration order, after clearing the configuration.
 */
#include "host_test/host_test.h"

#include <vector>

namespace host_test {

namespace {
// A function-local static exists before any static RESET_HOOK in another file registers into it.
std::vector<void (*)()>& hooks() {
  static std::vector<void (*)()> h;
  return h;
}
}  // namespace

RESET_HOOK::RESET_HOOK(void (*hook)()) { hooks().push_back(hook); }

void reset_process() {
  reset_configuration();
  for (auto hook : hooks()) hook();
}

}  // namespace host_test
