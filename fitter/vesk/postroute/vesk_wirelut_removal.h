// VESK_WIRELUT_REMOVAL ("vesk_wirelut_removal"): after routing, an input of a
// periphery atom (I/O pad, clock buffer) fed straight by a wire LUT whose
// output fails hold or setup. The wire LUT's input is first rerouted under a
// budget that adds delay where hold fails and removes it where setup fails;
// when that fails, the periphery input takes the wire LUT's own driver and
// the wire LUT goes once nothing else reads it. Every edit runs through the
// change manager's checkpoints, and a bypass that leaves a changed register
// failing hold is undone.
#pragma once

#include <vector>

#include "core/vesk_algorithm.h"
#include "orvik/orvik_delay_budget.h"
#include "ztl/ztl_hash_set_lite.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;

class VESK_WIRELUT_REMOVAL : public VESK_ALGORITHM_BASE {
 public:
  // Always for the whole design, whatever domain the flow names.
  VESK_WIRELUT_REMOVAL(VESK_FLOW* flow, const TDC_INCR_WNS_DOMAIN& domain);
  VESK_ALGORITHM_KIND kind() const override { return VESK_ALGORITHM_KIND::WIRELUT_REMOVAL; }
  // True when some input was fixed; true at once with vesk_wirelut_removal off.
  bool run() override;

  void collect_candidates(std::vector<CDB_ATOM_ITERM*>& out) const;
  // The input is fed by a modifiable wire LUT whose output fails hold or setup.
  bool needs_fix(CDB_ATOM_ITERM* periphery_input) const;
  bool fix_chain(CDB_ATOM_ITERM* periphery_input);
  // Once per wire LUT and run; false when no budget can be set or the
  // change manager does not implement the reroute.
  bool reroute_with_budget(CDB_ATOM_ITERM* wirelut_input);
  bool bypass_wirelut(CDB_ATOM_OTERM* driver, CDB_ATOM_ITERM* wirelut_input, CDB_ATOM_ITERM* periphery_input);
  // The routed {min, max} of a one-connection, one-segment route into the
  // iterm; both left as they are otherwise.
  void get_delay_info(CDB_ATOM_ITERM* iterm, int& min, int& max) const;
  // The design refuses an ALM change of the atom; rule reasons 2 and 3 are
  // tolerated for wire LUTs only.
  bool is_locked(CDB_ATOM_NODE* atom) const;
  bool is_locked_wirelut(CDB_ATOM_NODE* atom) const;
  // The budget of one segment: the minimum grows by the hold guard minus the
  // hold slack, the maximum shrinks by the setup guard minus the setup slack.
  // False, the budget untouched, when both slacks are non-negative.
  bool budget_rule(CDB_ATOM_ITERM* iterm, ORVIK::DELAY_BUDGET& budget) const;

  CDB_ATOM_NETLIST* m_netlist;
  ZTL_HASH_SET_LITE<unsigned> m_tried_wireluts;  // atom ids whose input was rerouted
  int m_setup_guard;
  int m_hold_guard;
  int m_msg_level;

 private:
  bool locked_for_alm_change(CDB_ATOM_NODE* atom, bool tolerate_rules) const;
};

// The budget rule's arithmetic on a routed segment {min, max}: the maximum
// moves by the setup slack less the setup guard, the minimum by the hold
// guard less the hold slack (not below 0), and a maximum below the minimum
// becomes the minimum plus 50. A segment or slack not set (0x80000001) hands
// the routed values on.
ORVIK::DELAY_BUDGET vesk_wirelut_budget(ORVIK::DELAY_BUDGET routed, int slack, int hold, int setup_guard,
                                        int hold_guard);
