// VESK_INCR_ROUTE, the generator of the trick "incr_route": for each critical
// routed connection it offers the post-route solutions whose conditions
// hold, in a fixed order (in Vimo mode move the sink register backward or
// the driving register forward along the net, reroute under a delay budget,
// merge the registers of a LAB input port, rotate the sink's inputs,
// rewrite around a late input, move the sink to an equal driver, move an ALM
// register toward its loads).
#pragma once

#include "apply/vesk_apply_soln.h"

// Read once at load: the most final sinks a budget may cover, and the factor
// by which a budget asks for a faster route (a float setting).
extern int vesk_ir_max_fanout;
extern float vesk_ir_stress_factor;
void vesk_read_incr_route_options();

class VESK_INCR_ROUTE : public VESK_SOLN_GENERATOR {
 public:
  // Reads the settings; the Vimo mode defaults on at strategy 32.
  VESK_INCR_ROUTE();
  void generate(VESK_APPLY* engine, VESK_APPLY_DRIVER* driver, std::vector<VESK_APPLY_SOLN*>& out) override;
  // Declines clock and global connections, loops, unmodifiable, Vimo (unless
  // in Vimo mode), unrouted, clock-network, don't-touch and post-route-made
  // ends.
  VESK_APPLY_DRIVER* create_driver(VESK_APPLY* engine, CDB_ATOM_OTERM* oterm, CDB_ATOM_ITERM* iterm) override;

  bool m_vimo;
  bool m_shared_iterms;
  bool m_rotate_and_reroute;
  int m_msg_level;  // of every solution: 2 with vesk_incr_route_debug_msg, else 3
  bool m_resyn_and_reroute;
  bool m_change_driver;
  bool m_alm_ff_only_retime;
};
