// RACAD: timing with clock-edge skews in the timing netlist. A pass that
// judges timing as if useful skew were in place applies RACAD before its work
// and removes it afterwards:
//
//   vesk_apply_racad(mode, set_settings);
//   ... work with the skewed timing ...
//   vesk_remove_racad();
//
// A pass that finds RACAD applied already works with the RACAD in place, and
// its removal removes that one. The skews are computed and written by the
// RACAD manager of the call (skew/vesk_racad_mgr.h); while none exists both
// calls do nothing and say so at debug level. A manager that is applying
// refuses a nested apply.
#pragma once

class VESK_RACAD_MGR;

// The ways of computing the skews.
enum VESK_RACAD_MODE : int {
  VESK_RACAD_INVALID_MODE = 0,
  VESK_RACAD_RTM_UTILITY = 1,  // the timing library's retiming utility
  VESK_RACAD_GLOBAL_SKEW = 2,  // a global-skew flow inside the stage
  VESK_RACAD_SKEW_BASED = 3,   // a skew-based RACAD flow inside the stage
};

// Set while RACAD delays are applied; false at load, cleared by
// `vesk_remove_racad`.
extern bool vesk_racad_applied;

// The RACAD manager of the running call: null outside a call and for
// strategy 1024.
VESK_RACAD_MGR* vesk_racad_mgr();

// Applies RACAD in `mode` unless it is applied already or there is no
// manager, and notes it applied. `set_settings` makes the retiming utility
// use fixed options (clock-solution scaling 1.0) instead of the timing
// library's current ones.
void vesk_apply_racad(VESK_RACAD_MODE mode, bool set_settings);

// Puts the delays from before RACAD back and clears the note; nothing while
// RACAD is not applied, or without a manager (the note then stays).
void vesk_remove_racad();
