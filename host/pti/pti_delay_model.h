// The host's delay model: cell-arc delays per family, the one interconnect
// distance formula shared by the estimator, the annotator and the router, and
// the clock-edge delays of the clock-delay settings. All values are the slow
// corner's, in picoseconds; a corner scales them (see docs/timing.md).
#pragma once

#include "tdb/tdb_types.h"

struct PTI_FAMILY_DELAYS {
  int family;
  int lut_input[8];     // LUT input pin i to output; pin A (0) slowest
  int tco;              // register clock to output
  int tsu;              // register setup
  int th;               // register hold
  int carry_in_out;     // carry-in to carry-out of a chain
  int dsp_arc;          // DSP input to output
  int ram_tco;          // RAM/MLAB registered output
  int ram_tsu;          // RAM/MLAB registered input setup
  int ram_th;
  int ic_base;          // interconnect: base + per_hop * (|dx| + |dy|)
  int ic_per_hop;
  int intra_lab;        // a connection inside one LAB
  int dedicated;        // a dedicated connection inside one ALE
  int clkbuf;           // clock buffer input to output
  int io;               // IO pad through path
};

// The table of `family`; unknown families use the generic table.
const PTI_FAMILY_DELAYS& pti_family_delays(int family);

// The slow-corner maximum interconnect delay between two positions.
int pti_distance_delay(const PTI_FAMILY_DELAYS& d, int x1, int y1, int x2, int y2);
// Extra delay of entering a LUT on data input `index` (0..5) from the LAB's
// local lines; 0 for other inputs.
int pti_lut_pin_entry_delay(int index);
// Minimum delays are this fraction of the maximum ones.
int pti_min_of_max(int max_delay);
// Scales a slow-corner delay to a corner with factor `scale` (rounded).
int pti_scale_delay(int delay, double scale);

// Clock-delay setting (atom datum 72, values 0..5; 0,1,2,4,5 are indices 0..4,
// 3 reads as index 0) to the extra clock-edge delay of a register.
int pti_clock_delay_index(int datum72);
int pti_register_clock_delay(int datum72, bool four_value, bool dim_ff);
// Row-clock delay setting (0 = none) to its delay.
int pti_row_clock_delay(int setting);

// What decides a sequential atom's clock-edge delay. The atom-parameter
// store answers through the reader it installs.
struct PTI_CLOCK_SETTINGS {
  int datum72 = 0;
  int row_clock = 0;
  bool four_value = false;  // the device has four-value register delays
  bool dim_ff = false;      // an in-routing register on a row clock
};
using PTI_CLOCK_SETTINGS_READER = bool (*)(const CDB_ATOM_NODE* atom, PTI_CLOCK_SETTINGS& out);
void pti_set_clock_settings_reader(PTI_CLOCK_SETTINGS_READER reader);
// The atom's clock-edge delay (slow corner): register delay plus row clock;
// 0 without a reader or an answer.
int pti_clock_edge_delay(const CDB_ATOM_NODE* atom);
