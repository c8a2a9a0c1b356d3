// Shared values of the in-routing retimer: slack markers, move kinds and the
// reasons a move could not be planned.
#pragma once

#include <unordered_map>

// A slack nobody has computed yet; below every computed value.
constexpr int IRTM_NOT_SET = static_cast<int>(0x80000001);
// A terminal without a timing value.
constexpr int IRTM_NO_TIMING = 0x7fffffff;
// A location that names nothing (the device's illegal global id).
constexpr unsigned IRTM_NO_GID = 0xffffffffu;

enum IRTM_MOVE_KIND : int {
  IRTM_NONE = 0,
  IRTM_FORWARD = 1,
  IRTM_BACKWARD = 2,
  IRTM_WIRELUT = 3,
  IRTM_REROUTE = 4,
};
// Every kind's bit of a tried mask: a register that can never move.
constexpr int IRTM_ALL_KINDS_MASK = 31;

enum IRTM_FAIL_REASON : int {
  IRTM_NO_FAILURE = 0,
  IRTM_NO_REGISTER = 1,
  IRTM_INCOMPATIBLE_REGISTER = 2,
  IRTM_SECSIG_LEGALITY = 3,
  IRTM_BAD_FANOUT = 4,
  IRTM_NO_SLOT = 5,
  IRTM_INCOMPATIBLE_VIMO = 6,
  IRTM_POWER_UP_VIOLATION = 7,
  IRTM_SECSIG_UNSUPPORTED = 8,
  IRTM_DONT_TOUCH = 9,
  IRTM_LAB_DONT_TOUCH = 10,
  IRTM_OPPOSITE_MOVE = 11,
};

// The smaller of two slacks that is set; not set when neither is.
inline int irtm_worse_of(int a, int b) {
  if (a == IRTM_NOT_SET) return b;
  if (b == IRTM_NOT_SET) return a;
  return a < b ? a : b;
}

// The kinds of move that failed per register atom id, kept by the step for
// the whole call: a later run of the step does not repeat what failed.
using IRTM_TRIED_MASKS = std::unordered_map<unsigned, int>;
