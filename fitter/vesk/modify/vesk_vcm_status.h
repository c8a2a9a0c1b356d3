// The texts of the change manager's implement statuses, one table for every
// pass that reports a failed implementation.
#pragma once

// 0 to 11 the failures, 12 success; "unknown status" for any other value.
const char* vesk_vcm_status_text(int status);
