// A LUT cone as plain data and its BLIF text, for the comparison of the
// "resyn" trick with an outside LUT mapper: the cone as the design holds it
// and the network the trick priced, each written so that berkeley-abc reads
// it, maps it again and writes it back.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// One LUT input: a signal of the cone (its inputs first, then one per LUT in
// order), an input tied to 0 or 1, or nothing.
struct CONE_PIN {
  enum KIND { NONE, SIGNAL, TIED_LOW, TIED_HIGH };
  KIND kind = NONE;
  int signal = -1;
};

struct CONE_LUT {
  std::vector<CONE_PIN> pins;  // LUT input k is pins[k]
  uint64_t mask = 0;           // in the project's mask convention, over pins.size() inputs
};

struct CONE {
  std::vector<std::string> input_names;
  std::vector<long long> arrivals;  // ps, one per input
  std::vector<CONE_LUT> luts;       // LUT i drives signal inputs + i; the last one drives the output
  // The mask index reads a set bit as a LOW input (the project's
  // convention), else as a HIGH one.
  bool active_low = true;

  int signal_count() const { return static_cast<int>(input_names.size() + luts.size()); }
};

// The output of `lut` for the values of its pins' signals (`values[s]` for
// signal s). An unconnected pin reads either value: the output is the OR
// over both, as the resynthesis reads a LUT's mask.
bool cone_lut_output(const CONE_LUT& lut, const std::vector<bool>& values, bool active_low);

// The cone as one BLIF model: its inputs with their arrival times
// (".input_arrival"), one ".names" per LUT over its distinct signals, the
// output "out".
void write_cone_blif(std::ostream& out, const CONE& cone, const std::string& model);

// An outside mapper's LUT library: one line per LUT size k = 1..6, area 1,
// the k fastest of the six input delays (`delays`, input 0 first), fastest
// pin first.
void write_lut_library(std::ostream& out, std::vector<int> delays);
