// "Rotate and Reroute": a critical connection into a LUT moves onto another
// input port of the same LUT, trading places with the connection there (or
// alone onto a free port); the mask is rewritten so the LUT computes the
// same function, and the router reroutes both with budgets that follow the
// signals.
#pragma once

#include <cstdint>
#include <vector>

#include "apply/vesk_apply_post_route.h"
#include "orvik/orvik_delay_budget.h"

class CDB_ATOM_NODE;

// How a LUT reads its mask: extended (inputs A to H in two halves),
// arithmetic (two 4-input quarters), or normal (six inputs).
enum class VESK_LUT_MODE { NORMAL, ARITH, EXTENDED };
VESK_LUT_MODE vesk_lut_mode(const CDB_ATOM_NODE* lut);
// The mask with the signals of ports `a` and `b` (12 to 18) exchanged, in
// the LUT mode's layout; a pair the mode cannot exchange is an internal error.
uint64_t vesk_rotate_lutmask(uint64_t mask, VESK_LUT_MODE mode, int a, int b);
// The ports a connection on `port` is tried on, in order; in normal mode port
// F is free to take only while the partner half is empty.
std::vector<int> vesk_rotation_targets(VESK_LUT_MODE mode, int port, bool partner_occupied);

class VESK_ROTATE_AND_REROUTE_SOLN : public VESK_APPLY_POST_ROUTE_SOLN {
 public:
  explicit VESK_ROTATE_AND_REROUTE_SOLN(int msg_level) : m_msg_level(msg_level) {}
  const char* name() const override { return "Rotate and Reroute"; }
  VESK_SOLN_KIND kind() const override { return VESK_SOLN_KIND::ROTATE_AND_REROUTE; }
  // One checkpoint; the targets are tried in order until one passes.
  bool implement() override;
  // Moves the connection on port `from` of `lut` onto port `to` (and the one
  // there onto `from`) into a fresh `request`, with the budgets following
  // their signals and the mask rewritten.
  VCM_IMPLEMENT_ARGS& rotate_inputs(VCM_IMPLEMENT_ARGS& request, CDB_ATOM_NODE* lut, int from, int to);
  // The connection's present budget per segment, each moved by the setup
  // margin and hold slack of the terminal ending its segment.
  std::vector<ORVIK::DELAY_BUDGET> get_connection_budget(CDB_ATOM_ITERM* iterm) const;

  int m_msg_level;  // 2 also dumps the LUT's inputs

 private:
  void dump_inputs(const CDB_ATOM_NODE* lut) const;
};
