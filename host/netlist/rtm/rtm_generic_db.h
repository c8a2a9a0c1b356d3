// The generic retiming database: per clock name, the retiming step count that
// the stages of this process have reached so far. It outlives each stage.
#pragma once

#include <string>

#include "ztl/ztl_hash_lite.h"

using RTM_GENERIC_DB = ZTL_HASH_LITE<std::string, int>;

// The process's database; null until one is written.
RTM_GENERIC_DB* rtm_get_generic_rtm_db();
// Keeps a copy of `db` as the process's database; the caller keeps `db`.
void rtm_write_to_generic_rtm_db(const RTM_GENERIC_DB* db);
