// The fmax report that passes print before and after their work, and its
// developer export.
#pragma once

#include "h/vesk_export.h"

class VESK_TDB_API;

// The fmax of every loaded corner under `title` ("VESK" when null), then the
// critical path when `vesk_fmax_show_crit_path` is on. Printed only while
// debug messages of "VESK" are enabled and the timing interface reports fmax
// per phase; `vesk_no_show_fmax` keeps the table back.
void vesk_print_fmax(const VESK_TDB_API* tdb, const char* title);

// The report titled "debug" for the running call; nothing outside a call.
VESK_EXPORT void vesk_show_fmax();
