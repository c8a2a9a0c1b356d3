// The files vesk_fit writes: the design (-o) and the metrics (--metrics).
#pragma once

#include <string>

// Before the long work: each given file can be written, and the two are not
// one file. False with `error` naming the file.
bool vesk_fit_check_outputs(const std::string& design, const std::string& metrics, std::string& error);

// Writes the current design as a design file, only once the text has been
// read back as the loader reads it: a design that would not load again is
// reported and nothing is written. The current design and its timing are
// released first (the copy is read alone in the process), so this is the
// last thing done with them.
bool vesk_fit_write_design(const std::string& path, std::string& error);
