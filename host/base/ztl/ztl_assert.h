// Checks inside the template library. A failed check calls
// ztl_assertion_failed, which hands it to the installed handler; a loaded
// module installs its own so that the report carries its tag. Without one the
// check is an internal error of the "ZTL" module.
#pragma once

using ZTL_ASSERTION_HANDLER = void (*)(const char* expression, const char* function,
                                       const char* file, long line);

// Never returns: a handler that comes back is followed by the default report.
[[noreturn]] void ztl_assertion_failed(const char* expression, const char* function,
                                       const char* file, long line);

// Installs `handler` (null restores the default report); returns the previous one.
ZTL_ASSERTION_HANDLER ztl_set_assertion_handler(ZTL_ASSERTION_HANDLER handler);

#define ZTL_ASSERT(expr) \
  ((expr) ? static_cast<void>(0) : ztl_assertion_failed(#expr, __func__, __FILE__, __LINE__))
