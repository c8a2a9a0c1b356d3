/*
 * Defines the don't-touch reason texts declared in the header, one constant per reason.
 */
#include "rdb/rdb_dup_reasons.h"

const char* const RDB_DUP_DT_REASON_NODE = "Node cannot be modified";
const char* const RDB_DUP_DT_REASON_OTERM = "Output cannot be modified";
const char* const RDB_DUP_DT_REASON_TIMING = "Node is timing-critical don't-touch";
const char* const RDB_DUP_DT_REASON_LOCKED = "Node is locked";
