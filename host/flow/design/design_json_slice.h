// The "slice" of an MLAB column's data output in design files (docs/lutram.md).
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "cdb/cdb_ram_slice_info.h"

// Fails (design_fail) naming the place on an unknown field or a bad value.
CDB_RAM_SLICE_INFO design_read_slice(const nlohmann::json& slice, const std::string& place);
nlohmann::json design_write_slice(const CDB_RAM_SLICE_INFO& info);
