// Builds the atom netlist of a flat, checked BLIF model.
//
// - each `.names` becomes a LUT (type 209) named after its output net, with
//   data inputs 12.. in cover order, output 9 and a six-input 64-bit mask;
// - each `.latch` becomes a register (type 31) named after its output net,
//   with clock 7, D 20 and output 10; a falling-edge latch has its clock
//   input inverted; clock inputs and the outputs that drive them are global;
//   initial value 1 powers up high, 0 low, 2 and 3 mark the power-up value
//   as don't care; a latch fed by a three-input cover of its own output
//   that computes enable ? data : output (or with the enable low) and has
//   no other load (a latch clock or a DSP pin is one) is a register with D
//   from the data net and clock enable 8 from the enable net (inverted for
//   a low enable), and the cover makes no LUT;
// - each port becomes an I/O pad (type 224) named after the port: an input
//   pad drives its net through output 9, an output pad reads its net through
//   input 20.
// Atom names are unique: a cover or latch whose net is an output port leaves
// the name to the port and is named "<net>~lut" or "<net>~reg".
// Latches that name no clock all go on one default clock, an input port named
// BLIF_DEFAULT_CLOCK (or BLIF_DEFAULT_CLOCK_<n> when a net has that name),
// added only when such a latch exists.
// Clocks: a latch clock net driven through LUTs (a gated clock) is timed as
// the clock of an input pad behind those LUTs (one that clocks latches
// directly if any, else the first in input order), so gated and ungated
// registers of one clock are timed together; nets without a pad behind them
// are clocks of their own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "blif/blif_model.h"

class CDB_ATOM_NETLIST;
class CDB_ATOM_OTERM;

inline constexpr const char* BLIF_DEFAULT_CLOCK = "blif_default_clock";

struct BLIF_CLOCK {
  std::string net;  // the source's net
  CDB_ATOM_OTERM* source;
};

struct BLIF_NETLIST {
  std::shared_ptr<CDB_ATOM_NETLIST> netlist;
  std::vector<BLIF_CLOCK> clocks;  // the sources of the latch clock nets, in first-use order
};

BLIF_NETLIST blif_build_netlist(const BLIF_MODEL& model);
