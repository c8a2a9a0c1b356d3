// The outside equivalence check of a design in which registers were copied.
// Both Verilog dumps go to BLIF through yosys; in each, every register copy
// is folded into its original: the copy's latch goes, its output becomes the
// original's, and its next-state function becomes an extra output named
// "<copy>$next" (in a dump without the copy, the original's next-state
// function drives that output). berkeley-abc's `cec` then proves that the
// logic is unchanged and that every copy computes its original's next state,
// which by induction makes each copy equal to its original in every cycle.
// Power-up values must agree, of a copy and its original and of a register
// in both dumps (a don't-care matches any).
#pragma once

#include <map>
#include <string>
#include <vector>

class CDB_ATOM_NETLIST;

// Register copy -> original, by name, chains of copies followed to their root.
using REGISTER_COPY_MAP = std::map<std::string, std::string>;

// From the netlist's duplicate list (register entries; LUT entries are
// ignored), with the pairs of `extra` added; every chain ends at its root.
REGISTER_COPY_MAP register_copy_map(const CDB_ATOM_NETLIST& netlist, const REGISTER_COPY_MAP& extra = {});
// From names alone: a copy is named after its original with "~DUP" (and a
// number when taken) appended, once per generation.
REGISTER_COPY_MAP register_copy_map_from_names(const std::vector<std::string>& registers);
// The latch outputs of a BLIF file's text.
std::vector<std::string> blif_latch_names(const std::string& blif);

// The folded BLIF text; "" with `error` set when a copy's original is in
// neither the dump nor among its copies, or when power-up values differ. A
// copy whose original is gone takes the original's name.
std::string fold_register_copies(const std::string& blif, const REGISTER_COPY_MAP& copies, std::string& error);

struct COPY_EQUIVALENCE {
  bool equivalent = false;
  std::string message;  // what failed, or what berkeley-abc said
  // `dsec` on the unfolded pair: "equivalent", "not equivalent", "timed out",
  // or "" when it was not run.
  std::string dsec;
};

// Module `top` of the two dumps, compared in the working directory (files
// "<stem>_golden.blif", "<stem>_revised.blif" and their folded forms).
// `dsec_seconds` 0 skips the sequential check.
COPY_EQUIVALENCE check_copy_equivalence(const std::vector<std::string>& golden, const std::vector<std::string>& revised,
                                        const std::string& top, const REGISTER_COPY_MAP& copies,
                                        const std::string& stem, int dsec_seconds = 0);
