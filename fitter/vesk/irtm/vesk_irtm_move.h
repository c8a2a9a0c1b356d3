// One planned in-routing move (IRTM_MOVE): what the planner decided, what the
// change manager then created and deleted, and the checkpoint an undo goes
// back to. The engine keeps them on its move stack while a transaction runs.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "cdb/cdb_atom_logical_port.h"
#include "irtm/vesk_irtm_types.h"
#include "ztl/ztl_hash_set_lite.h"

class CDB_ATOM_NODE;
class VESK_VERILOG;

struct IRTM_MOVE {
  explicit IRTM_MOVE(uint64_t checkpoint_id) : m_checkpoint_id(checkpoint_id) {}
  // Everything but the checkpoint back to its start; the dumper goes, its
  // files stay.
  void clear();
  size_t num_bypassed_ff() const { return m_bypassed_ffs.size(); }
  bool has_failure() const { return m_fail_reason != IRTM_NO_FAILURE; }
  // Records the failure; a later one replaces it.
  void fail(int reason, const CDB_ATOM_LOGICAL_PORT& port) {
    m_fail_reason = reason;
    m_fail_port = port;
  }
  // The move's neighbourhood as one Verilog module "irtm_<tag>" (the atoms
  // are collected once, at the first dump).
  void dump_verilog(const char* tag);

  std::vector<unsigned> m_bypassed_ffs;  // locations of the registers taken away
  std::vector<unsigned> m_enabled_ffs;   // locations of bypassed registers switched on
  std::vector<unsigned> m_new_slots;     // slots that receive a new register
  ZTL_HASH_SET_LITE<unsigned> m_created_atoms;
  ZTL_HASH_SET_LITE<unsigned> m_deleted_atoms;
  std::vector<CDB_ATOM_LOGICAL_PORT> m_changed_pins;
  int m_kind = IRTM_NONE;
  std::vector<CDB_ATOM_NODE*> m_luts;  // crossed, in planning order
  unsigned m_qfbk_gid = IRTM_NO_GID;   // the partner feeding a Q-feedback move
  CDB_ATOM_LOGICAL_PORT m_fail_port;
  int m_fail_reason = IRTM_NO_FAILURE;
  uint64_t m_checkpoint_id;
  std::shared_ptr<VESK_VERILOG> m_verilog;
  int m_max_ccycle = 0;
};
