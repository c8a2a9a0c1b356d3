// The forest's one check, kept in its own header so that the report names it.
#pragma once

#include "msg/msg.h"

namespace ZGL::detail {
// Raised from the module's copies of the template, so the report carries
// the module's tag.
[[noreturn]] inline void report_forest_full(int line) {
  MSG_INTERNAL_ERROR::report("new_id != std:: numeric_limits< ID >::max()", "VESK", __FILE__, line);
}
}  // namespace ZGL::detail
