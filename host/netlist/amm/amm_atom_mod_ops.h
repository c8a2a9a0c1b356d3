// Kinds of atom modification that the modification rules judge, and the
// rule flags a refusal reports (one bit per rule).
#pragma once

#include <cstdint>

enum e_AMM_ATOM_MOD_OPS : int {
  AMM_OP_RETIME = 5,
  AMM_OP_DUPLICATE = 7,
  AMM_OP_MERGE = 8,
  AMM_OP_RESYNTHESIS = 10,
  AMM_OP_DSP_REGISTER_PACKING = 39,
  AMM_OP_LUT_REWRITE = 41,
  AMM_OP_ALM_CHANGE = 42,
};

enum AMM_FLAG_BIT : int {
  AMM_FLAG_NOT_MODIFIABLE = 0,
  AMM_FLAG_GLOBAL_LOADS = 7,
  AMM_FLAG_CLOCK_LOADS = 8,
  AMM_FLAG_ASYNC_LOADS = 17,
};

constexpr uint64_t amm_flag(int bit) { return uint64_t{1} << bit; }

// The user text of a rule flag; null for bits of 40 and above.
const char* amm_get_flag_user_str(int bit);
