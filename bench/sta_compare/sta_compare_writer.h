// A timing netlist written for an outside static timing analyser: one cell
// library (Liberty) whose cells have the shapes of the timing cells, the
// netlist (Verilog), per loaded corner the delays of every arc and
// connection (SDF, min::max) and the clocks and I/O delays (SDC). Cells
// without arcs (I/O pads) and nodes outside cells become ports. The outside
// timer then times the same graph with the same delays.
#pragma once

#include <filesystem>
#include <string>

#include "tdb/tdb_netlist.h"

// Writes "cells.lib", "top.v", "c<k>.sdf" per corner and "top.sdc" into
// `dir`; false with `error` set for a graph it cannot express (a cell with
// two keepers, an I/O delay on a node inside a cell, a driver of two outputs).
bool sta_compare_write(const TDB_NETLIST& tdb, const std::filesystem::path& dir, std::string& error);
