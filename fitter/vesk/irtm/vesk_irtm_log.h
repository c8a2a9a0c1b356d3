// The in-routing retimer's debug lines (level 2) and failure texts.
#pragma once

#include <string>

#include "util/vesk_message.h"

struct IRTM_MOVE;

// One debug line at level 2, formatted only when that level is on.
template <typename... ARGS>
void irtm_print(const char* format, const ARGS&... args) {
  if (!vesk_debug_msg_enabled(2)) return;
  vesk_print_message(2, "%s", vesk_format(format, args...).c_str());
}

const char* irtm_move_kind_name(int kind);
// "unknown" for reason 0 and every value outside the table.
const char* irtm_failure_reason_text(int reason);
// "Failed reason: ..." with the failure's terminal when it still exists.
void irtm_report_move_failure(const IRTM_MOVE& move);
