// VESK_PR_MDUP, the generator of the trick "pr_mdup": after routing, for
// each critical driver it offers, each behind its switch and in this order,
// duplication and a move into an in-routing register slot, placement
// adjustment, duplication into an ALM register, and ALM rotation.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "apply/vesk_apply_soln.h"
#include "roll/vesk_pr_alm_rot.h"

class VESK_PR_MDUP : public VESK_SOLN_GENERATOR {
 public:
  // Reads the switches; the defaults follow the family and the strategy.
  VESK_PR_MDUP();
  // Declines what is no LUT or register, unplaced, arithmetic, don't-touch,
  // an unrouted self-loop no better than its output, and (unless allowed)
  // atoms touching in-routing registers.
  VESK_APPLY_DRIVER* create_driver(VESK_APPLY* engine, CDB_ATOM_OTERM* oterm, CDB_ATOM_ITERM* iterm) override;
  void generate(VESK_APPLY* engine, VESK_APPLY_DRIVER* driver, std::vector<VESK_APPLY_SOLN*>& out) override;

  bool m_allow_vimo_connected_atoms;
  int m_msg_level;          // of the generator and the move and duplicate solutions
  int m_alm_rot_msg_level;  // of the ALM rotations
  bool m_alm_rot;
  bool m_placement_adjustment;
  bool m_reg_dup_to_vimo;
  bool m_reg_move_to_vimo;
  bool m_reg_dup_to_alm_reg;
  int m_reg_dup_fanout_threshold;
  // Lives as long as the trick list: what rotation learned of each atom.
  VESK_ALM_ROT_ATTEMPTS m_alm_rot_attempts;
  int m_max_sesig_fanout;
};
