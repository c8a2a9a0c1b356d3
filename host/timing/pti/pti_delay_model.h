// The host's delay model: cell-arc delays per family, the one interconnect
// distance formula shared by the estimator, the annotator and the router. All
// values are the slow corner's, in picoseconds; a corner scales them (see docs/timing.md).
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

// A DSP block's register levels (0 the input registers, 1 and 2 the
// pipeline, 3 the output registers) and the arithmetic between them. Segment
// k leads into level k, segment 4 from the output registers to the outputs;
// together they are the family's `dsp_arc`, the unregistered block.
struct PTI_DSP_DELAYS {
  int family;
  int segment[5];
  int tco;  // a level's register clock to its next segment
  int tsu;
  int th;
};
inline constexpr int PTI_DSP_OUTPUT_LEVEL = 4;  // the outputs, past the last segment

// The DSP table of `family`; unknown families use the generic one.
const PTI_DSP_DELAYS& pti_dsp_delays(int family);
// The arithmetic from level `from` (-1: the block's inputs) to level `to`
// (PTI_DSP_OUTPUT_LEVEL: its outputs).
int pti_dsp_span(const PTI_DSP_DELAYS& d, int from, int to);

// Clock to output (slow corner) of a register: `tco` of its family on an ALM
// site, the slot kind's own value on an in-routing register slot (the slots
// of the routing lines, of the wires and of the write-back line, and the
// LAB-level clear and enable slots).
int pti_register_tco(const PTI_FAMILY_DELAYS& d, const CDB_ATOM_NODE* reg);
// The slot kind's clock to output on `family` (slow corner): `kind` the
// element kind of the slot, `lab_type` its LAB-vimo type for a LAB-level
// slot (element kind 643); 0 for a kind that is no slot or a family without
// slots.
int pti_slot_tco(int family, int kind, int lab_type);

// The slow-corner maximum interconnect delay between two positions.
int pti_distance_delay(const PTI_FAMILY_DELAYS& d, int x1, int y1, int x2, int y2);
// Extra delay of entering a LUT on data input `index` (0..5) from the LAB's
// local lines; 0 for other inputs.
int pti_lut_pin_entry_delay(int index);
// Minimum delays are this fraction of the maximum ones.
int pti_min_of_max(int max_delay);
// Scales a slow-corner delay to a corner with factor `scale` (rounded).
int pti_scale_delay(int delay, double scale);

namespace host_test {

// While alive: every register of an ALM site is timed with `alm_tco` and
// every register on an in-routing slot with `slot_tco` (slow corner, ps; 0
// keeps the model's value).
class REGISTER_TCO_OVERRIDE {
 public:
  REGISTER_TCO_OVERRIDE(int alm_tco, int slot_tco);
  ~REGISTER_TCO_OVERRIDE();
  REGISTER_TCO_OVERRIDE(const REGISTER_TCO_OVERRIDE&) = delete;
  REGISTER_TCO_OVERRIDE& operator=(const REGISTER_TCO_OVERRIDE&) = delete;

 private:
  int m_previous_alm;
  int m_previous_slot;
};

}  // namespace host_test
