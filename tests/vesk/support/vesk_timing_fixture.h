// A hand-timed design for the timing-interface tests: an atom netlist from
// the design builder, its timing netlist from the host's builder, and round
// delays written over the model's so every slack can be worked out on paper.
//
//   clk_a 1000 ps: ra1 -> lut1 -> ra2, ra1 -> ra3         (setup slacks 450, 750)
//   clk_b  800 ps: rb1 -> lut2 (slow) -> rb2, rb1 -> rb3  (rb2 fails setup by 250;
//                  rb3's clock edge is 300 ps late, so its hold fails by 170)
//
// Delays (max/min): interconnect 100/80, tco 100/80, lut1 200/160, lut2
// 700/560, setup 50, hold 30, clock edges 0 except rb3's 300.
//
// Atoms are unplaced but have estimated positions, (0, 0) except rb1 (2, 0),
// rb2 (3, 0) and rb3 (2, 1), so an estimate between rb1 and rb2 or rb3 is
// 60 + 42 ps on this family. Without hand timing every delay is the host
// model's.
#pragma once

#include <memory>

#include "cdb/cdb_atom_node.h"
#include "design_builder.h"
#include "tdb/tdb_netlist.h"

class VESK_TDB_API;
class HOST_DESIGN;

// Clears the process's host state before the builder makes its device.
struct VESK_PROCESS_RESET {
  VESK_PROCESS_RESET();
};

struct VESK_TIMING_FIXTURE : VESK_PROCESS_RESET {
  explicit VESK_TIMING_FIXTURE(bool hand_timed = true);
  ~VESK_TIMING_FIXTURE();

  // Writes the round delays over every edge and runs a full update.
  void hand_time();
  TDB_NODE* node_of(const CDB_ATOM_ITERM* iterm) const { return tdb->get_tdb_node_from_iterm(iterm); }
  TDB_NODE* node_of(const CDB_ATOM_OTERM* oterm) const { return tdb->get_tdb_node_from_oterm(oterm); }
  TDB_NODE* q_node(const CDB_ATOM_NODE* reg) const { return node_of(reg->get_output_term_by_type(DB_REG_OUT)); }
  TDB_NODE* d_node(const CDB_ATOM_NODE* reg) const { return node_of(reg->get_input_term_by_type(DB_DATA_IN)); }
  TDB_NODE* keeper(const CDB_ATOM_NODE* reg) const;
  TDB_EDGE* clock_edge(const CDB_ATOM_NODE* reg) const;
  // Every loaded corner gets (max, min) for rise and fall.
  static void set_delay(TDB_EDGE* edge, int max, int min);
  // A LUT created after the timing netlist, not connected yet.
  CDB_ATOM_NODE* new_lut();
  // The design context of a call at `strategy` (the change manager is used
  // after routing when `use_vcm`) and the timing interface it owns; a
  // previous design goes first.
  VESK_TDB_API* make_api(int strategy = 2, bool use_vcm = false);

  DESIGN_BUILDER builder;
  TDB_NETLIST* tdb = nullptr;  // the timing accessories' netlist
  HOST_DESIGN* design = nullptr;
  CDB_ATOM_OTERM* clk_a = nullptr;
  CDB_ATOM_OTERM* clk_b = nullptr;
  CDB_ATOM_NODE *in_a = nullptr, *in_b = nullptr;
  CDB_ATOM_NODE *ra1 = nullptr, *ra2 = nullptr, *ra3 = nullptr, *lut1 = nullptr;
  CDB_ATOM_NODE *rb1 = nullptr, *rb2 = nullptr, *rb3 = nullptr, *lut2 = nullptr;
};
