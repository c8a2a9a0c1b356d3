// The register solutions of "pr_mdup": duplicate the driving register into
// an in-routing register slot (the copy takes the critical load and the
// loads on its routed pin), move a self-feeding register into such a slot,
// or duplicate it into an ALM register near its fan-in and its load. Each
// keeps its change only when the WNS cost does not fall and no changed
// register gets negative hold slack, if need be after rerouting the copy's
// data input, and goes back to its checkpoint otherwise.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "apply/vesk_apply_soln.h"
#include "cdb/cdb_atom_logical_port.h"
#include "timing/vesk_timing_types.h"

class CDB_ATOM_NODE;

// A copy of `reg` (in an in-routing slot when `in_routing`: the change
// manager places it at implement) that takes over `sink` and the loads on
// its routed pin; `reg` goes when it has no load left.
CDB_ATOM_NODE* vesk_pr_duplicate_register(CDB_ATOM_NODE* reg, CDB_ATOM_ITERM* sink, bool in_routing);
// A copy of `reg` in an in-routing slot that takes every load of `reg`,
// its own data input included (so a self-feeding register stays one), and
// `reg` deleted.
CDB_ATOM_NODE* vesk_pr_move_register_to_vimo(CDB_ATOM_NODE* reg);

// What the three solutions share: the register and input tests, and the
// acceptance of an implemented copy.
class VESK_PR_REG_SOLN_BASE : public VESK_APPLY_SOLN {
 public:
  VESK_PR_REG_SOLN_BASE(VESK_WNS_MAP* wns_map, int msg_level) : m_msg_level(msg_level), m_wns_map(wns_map) {}
  // A movable, unbypassed, modifiable register driven from its register output.
  bool passes_register_test() const;
  // Its only connected inputs are a data input from a flat source and a global clock.
  bool passes_input_test() const;

  int m_msg_level;
  VESK_WNS_MAP* m_wns_map;

 protected:
  // On family 28 only a register with a don't-care power-up may take a slot.
  bool power_up_allows_vimo() const;
  // The sink comes from the driver and lies in the driver's netlist.
  bool sink_is_driven_here() const;
  // Status 12, then the WNS cost not below `baseline` and no changed
  // register with negative hold slack, else the same after rerouting the
  // copy's data input (`data`) under `sink_slack`. Prints `success` (with
  // `reroute_success` after the reroute) when it accepts.
  bool accept(int status, int baseline, int sink_slack, const std::vector<CDB_ATOM_LOGICAL_PORT>& data,
              const std::string& success, const std::string& reroute_success) const;
  // The in-routing copy or move: checkpoint, `change`, implement, accept or
  // go back; the disconnect flag and tracking as they were.
  bool try_vimo(CDB_ATOM_NODE* (*change)(CDB_ATOM_NODE*, CDB_ATOM_ITERM*), const char* success, const char* failure);
};

class VESK_PR_VIMO_DUP_SOLN : public VESK_PR_REG_SOLN_BASE {
 public:
  VESK_PR_VIMO_DUP_SOLN(int msg_level, VESK_WNS_MAP* wns_map) : VESK_PR_REG_SOLN_BASE(wns_map, msg_level) {}
  const char* name() const override { return "Post-Route Duplication to ViMo"; }
  VESK_SOLN_KIND kind() const override { return VESK_SOLN_KIND::PR_VIMO_DUP; }
  bool implement() override;
};

class VESK_PR_VIMO_MOVE_SOLN : public VESK_PR_REG_SOLN_BASE {
 public:
  VESK_PR_VIMO_MOVE_SOLN(int msg_level, VESK_WNS_MAP* wns_map, int fanout_limit)
      : VESK_PR_REG_SOLN_BASE(wns_map, msg_level), m_fanout_limit(fanout_limit) {}
  const char* name() const override { return "Post-Route Move to ViMo"; }
  VESK_SOLN_KIND kind() const override { return VESK_SOLN_KIND::PR_VIMO_MOVE; }
  bool implement() override;

  int m_fanout_limit;  // 0 or less: no limit
};

class VESK_PR_REG_DUP_SOLN : public VESK_PR_REG_SOLN_BASE {
 public:
  VESK_PR_REG_DUP_SOLN(VESK_WNS_MAP* wns_map, int msg_level);
  const char* name() const override { return "Post-Route Dup to ALM register"; }
  VESK_SOLN_KIND kind() const override { return VESK_SOLN_KIND::PR_REG_DUP; }
  bool implement() override;

  // Register sites near the centre of the register's fan-in and the sink,
  // the preferred one per ring point, at most m_max_locations_try.
  std::vector<unsigned> collect_alm_register_locations(const CDB_ATOM_NODE* reg, const CDB_ATOM_NODE* copy,
                                                       const CDB_ATOM_ITERM* sink) const;
  // The places of the sources of the register's non-global inputs.
  std::vector<std::pair<int, int>> collect_fanin_locations(const CDB_ATOM_NODE* reg) const;

  int m_dist_try;
  int m_max_locations_try;
  bool m_dst_ram_lutram;
};
