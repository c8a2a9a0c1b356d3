// Moving in-routing registers along their routed nets after routing, for the
// reschedule solutions: backward to the slot above a register (merging the
// compatible registers below it) or into the driver's ALM register, forward
// past the net's first branching into a slot of each branch or across the
// LUTs of one ALE into ALM registers. Every edit is a pending change of the
// change manager; the solution implements and judges them.
#pragma once

#include <vector>

#include "irtm/vesk_re_tree.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;

class VESK_VIMO_SCHEDULING {
 public:
  explicit VESK_VIMO_SCHEDULING(int msg_level);

  // The register at `sink` (its data input) one slot closer to its driver,
  // the compatible registers below that slot merged into it; with no slot
  // between, into the driver's ALM register. False with nothing changed.
  bool reschedule_backward(CDB_ATOM_ITERM* sink);
  // The registers on the net of `sink`'s driver merged into the driver's ALM
  // register (a bypassed one re-enabled, or a new one beside a driving LUT).
  // False with nothing changed (a late failure restores the checkpoint).
  bool reschedule_backward_to_alm_ff(CDB_ATOM_ITERM* sink);
  // The register behind `q` past the first branching of its net, one register
  // at the first slot of each branch; a sink without a slot in front hands
  // the move to vesk_reschedule_forward_to_alm_ff. Created (or moved)
  // registers go to `created` when given. False with nothing changed.
  bool reschedule_forward(CDB_ATOM_OTERM* q, std::vector<CDB_ATOM_NODE*>* created);

  VESK_RE_TREE m_tree;
  int m_msg_level;

 private:
  // One register for the root child `hop`, feeding every leaf below it.
  void schedule_into_child(int hop);

  // The forward move under way.
  CDB_ATOM_NODE* m_reg = nullptr;
  CDB_ATOM_OTERM* m_crit = nullptr;      // the register's Q
  CDB_ATOM_OTERM* m_data_src = nullptr;  // what the new registers take in
  bool m_high = false;
  bool m_dont_care = false;
  std::vector<CDB_ATOM_NODE*>* m_created = nullptr;
};

// A copy of `model` (clock only) placed at the in-routing slot `gid`; its Q.
// The caller connects its data input and sets its power-up.
CDB_ATOM_OTERM* vesk_create_vimo_register_at(CDB_ATOM_NODE* model, unsigned gid);
// An unplaced copy of `reg` fed by `reg`'s data source, powering up low or
// don't care; its Q.
CDB_ATOM_OTERM* vesk_dup_ff_with_same_input(CDB_ATOM_NODE* reg, bool dont_care);
// A free register location in the LUT's ALM (and ALE half for a fractured
// LUT); -1 when none.
int vesk_find_ff_location_near_lut(const CDB_ATOM_NODE* lut, const CDB_ATOM_NODE* reg);
// Forward across the LUTs of one ALE: the in-routing registers feeding them
// (the register behind `q` among them) go, and registers behind the LUTs
// take their place. Registers must power up don't care. False with the
// netlist as it was.
bool vesk_reschedule_forward_to_alm_ff(CDB_ATOM_OTERM* q, std::vector<CDB_ATOM_NODE*>* created);
// A LUT (not arithmetic) or a bypassed register on `reg`'s clock, that may be modified.
bool vesk_is_alm_ff_forward_sink(const CDB_ATOM_NODE* reg, CDB_ATOM_NODE* atom);
// Read once per process in each of its two places (backward, forward); on
// by default on family 28.
bool vesk_backward_to_alm_ff_enabled();
bool vesk_forward_to_alm_ff_enabled();
// Forgets both readings (tests).
void vesk_reset_reschedule_to_alm_ff();
// The free slot may take a register on `reg`'s clock.
bool vesk_slot_takes_register(const CDB_ATOM_NODE* reg, unsigned gid);
// Deletes a register taken away; it must drive nothing any more.
void vesk_delete_unloaded_register(CDB_ATOM_NODE* reg);
// Takes `load` off its source and feeds it from `q`, inversion kept unless
// `q` carries it already.
void vesk_move_load(CDB_ATOM_ITERM* load, CDB_ATOM_OTERM* q, bool keep_inversion = true);
