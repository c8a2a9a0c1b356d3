// Refusal of an edit that exists in one mode of the modification context
// only; `text` is the internal error's.
#pragma once

#include "util/vesk_message.h"

#define VESK_AMU_DIRECT_ONLY(text)                                      \
  do {                                                                  \
    if (m_vcm) MSG_INTERNAL_ERROR::report(text, "VESK", __FILE__, __LINE__); \
  } while (0)
