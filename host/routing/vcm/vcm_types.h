// The change manager's requests and results.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "cdb/cdb_atom_logical_port.h"
#include "cdb/cdb_types.h"
#include "orvik/orvik_delay_budget.h"
#include "orvik/orvik_incremental_router.h"
#include "ztl/ztl_dense_hash.h"

namespace LAB {
// One sub-location of a LAB: its slot type, ALE half, z, ALE, fragment
// (-1 for LAB-level slots) and whether it holds an in-routing register.
struct LAB_SUBLOCATION_INFO {
  int type;
  int half;
  int z;
  int index;
  int position;
  bool is_vimo;
};
}  // namespace LAB

// The device's clock-skew limits, as the clock readers check moves against
// them: clock lines per LAB, global clocks, row clocks per half-sector
// region, and the delay (ps) of each row-clock delay setting (0 none; a
// device with four register delay values has a fifth setting, 800 ps here).
struct VCM_CLOCK_SKEW_LEGALITY {
  int lab_clock_lines = 2;
  int global_clocks = 0;
  int row_clocks_per_region = 0;
  std::vector<int> rowclock_delay_ps;
};

// A half-ALE and the kind of LAB-level in-routing register slot (clear or
// clock enable) that serves it.
struct VCM_LAB_VIMO_KEY {
  int ale;
  int half;
  int type;  // DYGR_LAB_SLOT_VIMO_SCLR or DYGR_LAB_SLOT_VIMO_CEN
  bool operator==(const VCM_LAB_VIMO_KEY&) const = default;
};
template <>
struct ZTL_OPS<VCM_LAB_VIMO_KEY> {
  static uint32_t hash(const VCM_LAB_VIMO_KEY& k) {
    return (static_cast<uint32_t>(k.ale) * 4u + static_cast<uint32_t>(k.half) * 2u + static_cast<uint32_t>(k.type)) *
           37u;
  }
  static bool equal(const VCM_LAB_VIMO_KEY& a, const VCM_LAB_VIMO_KEY& b) { return a == b; }
};

// The budget table: per final sink, one budget per routing segment of its
// path, in path order (the last one is the segment into the sink). No entry
// or an empty list: no bound.
using VCM_BUDGET_TABLE = ZTL::DENSE_HASH<CDB_ATOM_ITERM*, std::vector<ORVIK::DELAY_BUDGET>>;

struct VCM_IMPLEMENT_ARGS {
  bool options[7] = {false, false, false, false, false, false, false};
  std::function<void()> callbacks[2];
  std::vector<int> reserved;
  VCM_BUDGET_TABLE budgets;
  ZTL::DENSE_HASH<CDB_ATOM_ITERM*, int> reserved_map_a;
  ZTL::DENSE_HASH<CDB_ATOM_ITERM*, int> reserved_map_b;
};

// Implement statuses; the texts are the callers'.
enum VCM_STATUS : uint8_t {
  VCM_STATUS_CLOCK_OVERUSE = 0,
  VCM_STATUS_ALE_ILLEGAL = 1,
  VCM_STATUS_LAB_ILLEGAL = 2,
  VCM_STATUS_UNSUPPORTED_ROUTE = 3,
  VCM_STATUS_NO_ROUTE = 4,
  VCM_STATUS_NON_GLOBAL_VIMO_CLOCK = 5,
  VCM_STATUS_UNROUTED_CLOCK = 6,
  VCM_STATUS_VIMO_UNREACHABLE = 7,
  VCM_STATUS_TIMING_NODE = 8,
  VCM_STATUS_TIMING_ROUTING = 9,
  VCM_STATUS_PERIPHERY = 10,
  VCM_STATUS_UNPLACED = 11,
  VCM_STATUS_SUCCESS = 12,
};

struct VCM_RESULT {
  uint8_t status = VCM_STATUS_SUCCESS;
  uint8_t detail = 0;
  std::unique_ptr<ORVIK::IR_RESULT> router;
  std::vector<unsigned> deleted_atoms;  // ids deleted by the batch
  std::vector<unsigned> created_atoms;  // ids created by the batch
  std::vector<CDB_ATOM_ITERM*> rerouted;
  std::vector<std::string> messages;  // why a check failed
};

struct VCM_RESTORE_RESULT {
  std::vector<unsigned> revived_atoms;  // deleted since the checkpoint, back
  std::vector<unsigned> removed_atoms;  // created since the checkpoint, gone
};

// One connection: a source (or none), a destination by iterm or by atom,
// port type and index, an inversion and a constant kind.
class VCM_CONNECTION {
 public:
  enum CONSTANT { NONE, GND, VCC };
  VCM_CONNECTION() = default;
  VCM_CONNECTION(CDB_ATOM_OTERM* source, CDB_ATOM_ITERM* dest);
  void set_dest(CDB_ATOM_ITERM* dest) { m_dest = dest; }
  void set_dest(CDB_ATOM_NODE* atom, int port_type, unsigned index) {
    m_dest = nullptr;
    m_dest_atom = atom;
    m_port_type = port_type;
    m_port_index = index;
  }
  void set_source(CDB_ATOM_OTERM* source) { m_source = source; }
  void set_inverted(bool inverted) { m_inverted = inverted; }
  void set_constant(CONSTANT constant) { m_constant = constant; }
  bool has_driver() const { return m_source != nullptr; }
  CDB_ATOM_OTERM* get_source() const { return m_source; }
  CDB_ATOM_ITERM* get_dest() const { return m_dest; }
  CDB_ATOM_NODE* get_dest_atom() const { return m_dest_atom; }
  int get_port_type() const { return m_port_type; }
  unsigned get_port_index() const { return m_port_index; }
  bool is_inverted() const { return m_inverted; }
  CONSTANT get_constant() const { return m_constant; }
  // "global" comes from the source.
  bool is_global() const;

 private:
  CDB_ATOM_OTERM* m_source = nullptr;
  CDB_ATOM_ITERM* m_dest = nullptr;
  CDB_ATOM_NODE* m_dest_atom = nullptr;
  int m_port_type = -1;
  unsigned m_port_index = 0;
  bool m_inverted = false;
  CONSTANT m_constant = NONE;
};
