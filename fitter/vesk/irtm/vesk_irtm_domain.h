// IRTM_DOMAIN: the in-routing retimer's record of the clock domain it works
// on: costs and slacks a move is judged against, the pass's counters and stop
// values, the repair lists and the change manager's implement request.
#pragma once

#include <string>
#include <vector>

#include "cdb/cdb_atom_logical_port.h"
#include "irtm/vesk_irtm_types.h"
#include "sta/sta_types.h"
#include "vcm/vcm_types.h"
#include "ztl/ztl_hash_set_lite.h"

class IRTM_OBJ;

struct IRTM_DOMAIN {
  // Reads the six limits.
  IRTM_DOMAIN();

  // The domain's WNS in the timing interface's map; not set when absent.
  int domain_wns() const;
  // The pass's start: costs, slacks and counters for the domain's first object.
  void start_pass(const TDC_INCR_WNS_DOMAIN* key, int pass, int cost, int worst_slack);
  // One log line per tried object; a queued hold repair starts or continues
  // the repair reference.
  void log_move(const IRTM_OBJ* obj);
  std::vector<CDB_ATOM_LOGICAL_PORT>* hold_failures() { return &m_hold_failures; }
  // The implement request back to empty.
  void reset_implement_args();

  const TDC_INCR_WNS_DOMAIN* m_domain = nullptr;
  int m_current_cost = IRTM_NOT_SET;
  int m_move_min_slack = IRTM_NOT_SET;
  int m_ref_cost = IRTM_NOT_SET;
  int m_ref_min_slack = IRTM_NOT_SET;
  int m_start_slack = IRTM_NOT_SET;
  int m_domain_wns = IRTM_NOT_SET;
  int m_prev_domain_wns = IRTM_NOT_SET;
  int m_spread = 0;
  bool m_critical = true;
  int m_repair_count = 0;
  int m_non_critical_count = 0;
  int m_critical_count = 0;
  int m_move_counter = 0;
  int m_accepted_count = 0;
  std::vector<CDB_ATOM_LOGICAL_PORT> m_setup_degraded;
  std::vector<CDB_ATOM_LOGICAL_PORT> m_hold_failures;
  std::string m_log_prefix;
  int m_max_non_crit_iterations;
  int m_crit_iterations;
  int m_setup_iterations;
  int m_hold_iterations;
  int m_max_batch_size;
  int m_crit_range;
  VCM_IMPLEMENT_ARGS m_implement_args;
  ZTL_HASH_SET_LITE<unsigned> m_touched_ffs;
};
