/*
 * Defines the shared base of the register-moving steps. Its constructor reads the cfg switches
 * once, and the two outcome hooks are empty defaults that a derived step overrides. Each run
 * zeroes the move counters through reset_counters, and the class is instantiated for both subject
 * types.
 */
#include "retime/vesk_retime_base.h"

#include <ostream>

#include "cfg/cfg.h"

// Prints as {margin, gain, fwd|bwd} with ", failed" before the brace for a failed move, e.g.
// {-120, 35, bwd, failed}.
std::ostream& operator<<(std::ostream& out, const RTM_LUT_INFO& info) {
  return out << '{' << info.m_margin << ", " << info.m_gain << ", " << (info.m_forward ? "fwd" : "bwd")
             << (info.m_failed_move ? ", failed}" : "}");
}

template <class T>
VESK_RETIME_BASE<T>::VESK_RETIME_BASE()
    : m_cost_check(cfg_is_on("vesk_rtm_cost_check", false)),
      m_disable_demux(cfg_is_on("vesk_rtm_disable_demux", false)),
      m_dump_verilog(cfg_is_on("vesk_rtm_dump_verilog", false)),
      m_fanout_threshold(cfg_get_int_value("vesk_retime_fanout_threshold", 100)),
      m_limited_moves(cfg_get_int_value("vesk_rtm_limited_moves", 0)) {}

template <class T>
void VESK_RETIME_BASE<T>::record_retimed_lut(T, bool) {}

template <class T>
void VESK_RETIME_BASE<T>::mark_failed_move(T, bool) {}

template <class T>
void VESK_RETIME_BASE<T>::reset_counters() {
  m_num_non_crit_accepts = 0;
  m_num_succeeded = 0;
  m_num_fwd_wire_moves = 0;
  m_num_bwd_wire_moves = 0;
  m_num_fmax_moves = 0;
  m_num_tried = 0;
  m_num_flops_added = 0;
  m_num_luts_added = 0;
}

template class VESK_RETIME_BASE<CDB_ATOM_NODE*>;
template class VESK_RETIME_BASE<long long>;
