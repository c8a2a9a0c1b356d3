// The optional metrics file: the design summary and each stage's report as
// JSON, for scripts that compare runs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "design/design_load.h"
#include "route/route_design.h"
#include "vesk_fit_stages.h"

// On failure returns false and sets `error` naming the file.
// The routing report, when the design was routed in this run, goes in too.
bool vesk_fit_write_metrics(const std::string& path, const DESIGN_SUMMARY& design,
                            const VESK_FIT_ENDPOINTS& endpoints,
                            const std::vector<VESK_FIT_STAGE_REPORT>& stages,
                            const std::optional<ROUTE_REPORT>& routing, std::string& error);
