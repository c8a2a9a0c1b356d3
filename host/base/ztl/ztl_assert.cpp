#include "ztl/ztl_assert.h"

#include <atomic>

#include "msg/msg.h"

namespace {
// Not cleared by host_test::reset_process: the handler belongs to whoever
// loaded, and a module installs it once at load.
std::atomic<ZTL_ASSERTION_HANDLER> g_handler{nullptr};
}  // namespace

void ztl_assertion_failed(const char* expression, const char* function, const char* file,
                          long line) {
  if (ZTL_ASSERTION_HANDLER handler = g_handler.load()) handler(expression, function, file, line);
  MSG_INTERNAL_ERROR::report(expression, "ZTL", file, static_cast<int>(line));
}

ZTL_ASSERTION_HANDLER ztl_set_assertion_handler(ZTL_ASSERTION_HANDLER handler) {
  return g_handler.exchange(handler);
}
