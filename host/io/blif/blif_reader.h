// Reads the BLIF dialect of the public benchmark suites and of open synthesis
// tools: .model, .inputs, .outputs, .names (on-set or off-set covers), .latch,
// .subckt, .end, '\' continuations and '#' comments. Timing and wire-load
// annotations are accepted and ignored. Any other directive, a malformed line
// or a cover wider than the device's LUTs throws BLIF_ERROR naming file and
// line; nothing is returned half-read.
#pragma once

#include <string>

#include "blif/blif_model.h"

// `file` only names the text in error messages.
BLIF_DESIGN blif_read_text(const std::string& text, const std::string& file, int max_lut_inputs);
BLIF_DESIGN blif_read_file(const std::string& path, int max_lut_inputs);
