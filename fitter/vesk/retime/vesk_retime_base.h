// The second base of the steps that move registers: retiming (the subject of
// a move is the LUT crossed) and useful clock skew (a 64-bit key). It holds
// their shared settings, the WNS cache of the running step and the move
// counters behind success rates and statistics, and the two hooks through
// which a finished move transaction reports its outcome.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "timing/vesk_timing_types.h"

// What a move across one LUT looked like when it was last tried.
struct RTM_LUT_INFO {
  int m_margin = 0x7fffffff;  // worst margin of the move's two sides, ps
  int m_gain = 0x7fffffff;    // margin difference of the two sides, ps
  bool m_forward = false;
  bool m_failed_move = false;
  bool failed_move() const { return m_failed_move; }
};
std::ostream& operator<<(std::ostream& out, const RTM_LUT_INFO& info);

template <class T>
class VESK_RETIME_BASE {
 public:
  // Reads the shared settings; all counters 0, an empty WNS cache.
  VESK_RETIME_BASE();
  virtual ~VESK_RETIME_BASE() = default;

  // A move across `subject` in that direction was kept.
  virtual void record_retimed_lut(T subject, bool forward);
  // A move across `subject` in that direction ended without being finalised.
  virtual void mark_failed_move(T subject, bool forward);

  // At the start of a run.
  void reset_counters();

  bool m_cost_check;      // vesk_rtm_cost_check: re-time after each rollback and compare
  bool m_disable_demux;   // vesk_rtm_disable_demux
  bool m_dump_verilog;    // vesk_rtm_dump_verilog
  int m_fanout_threshold; // vesk_retime_fanout_threshold: fanouts a backward move may demux
  int m_limited_moves;    // vesk_rtm_limited_moves: the skew steps' try limit, 0 for none
  VESK_WNS_MAP m_wns_map; // the domains' timing at the last iteration
  uint32_t m_num_non_crit_accepts = 0;  // consecutive kept moves that left the WNS cost as it was
  uint32_t m_num_succeeded = 0;
  int m_num_fwd_wire_moves = 0;
  int m_num_bwd_wire_moves = 0;
  uint32_t m_num_fmax_moves = 0;  // kept moves that changed the WNS cost
  uint32_t m_num_tried = 0;
  int m_num_flops_added = 0;  // registers created minus deleted during the run
  int m_num_luts_added = 0;   // LUTs created minus deleted during the run
};

class CDB_ATOM_NODE;
extern template class VESK_RETIME_BASE<CDB_ATOM_NODE*>;
extern template class VESK_RETIME_BASE<long long>;
