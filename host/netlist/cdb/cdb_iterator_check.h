// The check of the inline hierarchy iterators: an internal error under the
// tag of the code they are compiled into.
#pragma once

#include "msg/msg.h"

#define CDB_ITERATOR_CHECK(expr) \
  ((expr) ? (void)0 : MSG_INTERNAL_ERROR::report(#expr, "VESK", __FILE__, __LINE__))
