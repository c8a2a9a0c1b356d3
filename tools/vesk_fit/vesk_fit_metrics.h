// The optional metrics file: the design summary and each stage's report as
// JSON, for scripts that compare runs.
#pragma once

#include <string>
#include <vector>

#include "design/design_load.h"
#include "vesk_fit_stages.h"

// On failure returns false and sets `error` naming the file.
bool vesk_fit_write_metrics(const std::string& path, const DESIGN_SUMMARY& design,
                            const VESK_FIT_ENDPOINTS& endpoints,
                            const std::vector<VESK_FIT_STAGE_REPORT>& stages, std::string& error);
