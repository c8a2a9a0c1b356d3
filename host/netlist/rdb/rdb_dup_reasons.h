// Reasons the report database gives for an atom that duplication and the
// other modifications leave alone.
#pragma once

extern const char* const RDB_DUP_DT_REASON_NODE;
extern const char* const RDB_DUP_DT_REASON_OTERM;
extern const char* const RDB_DUP_DT_REASON_TIMING;
extern const char* const RDB_DUP_DT_REASON_LOCKED;
