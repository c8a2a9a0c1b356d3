// The files vesk_fit writes: the design (-o) and the metrics (--metrics).
#pragma once

#include <string>
#include <vector>

// A unit line that reads a file (load_fdi, load_locs), and the file.
struct VESK_FIT_LINE_FILE {
  std::string line;
  std::string file;
};

// The files a run reads, as given on the command line.
struct VESK_FIT_INPUTS {
  std::string design;
  std::string unit_script;                   // --unit or vesk_run_unit_script; empty without
  std::string unit_option;                   // which of the two named it
  std::vector<std::string> inis;             // --ini, each
  std::vector<VESK_FIT_LINE_FILE> unit_files;  // of the script's lines and the --unit-cmd lines
};

// Before the long work: each given file can be written, the two are not one
// file, and neither is an input of the run, which it would replace (-o may
// name the design it replaces when that is a design file, not a BLIF
// netlist). False with `error` naming the files.
bool vesk_fit_check_outputs(const std::string& design, const std::string& metrics, const VESK_FIT_INPUTS& inputs,
                            std::string& error);

// Writes the current design as a design file, only once the text has been
// read back as the loader reads it: a design that would not load again is
// reported and nothing is written. The current design and its timing are
// released first (the copy is read alone in the process), so this is the
// last thing done with them.
bool vesk_fit_write_design(const std::string& path, std::string& error);
