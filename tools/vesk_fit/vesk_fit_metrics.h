// The optional metrics file: the design summary and each stage's report as
// JSON, for scripts that compare runs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "design/design_load.h"
#include "vesk_fit_flow.h"

// On failure returns false and sets `error` naming the file.
// The host steps, the routing report, when the design was routed in this
// run, and the critical path after the last stage go in too.
bool vesk_fit_write_metrics(const std::string& path, const DESIGN_SUMMARY& design,
                            const VESK_FIT_ENDPOINTS& endpoints, const VESK_FIT_FLOW& flow, std::string& error);
