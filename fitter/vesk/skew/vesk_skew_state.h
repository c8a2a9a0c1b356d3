// Process-wide state of useful skew that outlives one skew step: the flags
// the register records' hold fetch, the log channel and the entry's
// repetition loop read, and the registers chosen for a follow-up pass (the
// records' skew rule is in vesk_skew_flags.h). Plain values: the steps run
// one after another on the calling thread.
#pragma once

#include "skew/vesk_skew_flags.h"
#include "ztl/ztl_hash_set_lite.h"

class CDB_ATOM_NODE;

// The next skew step starts a run: set at load, before every run of the
// post-route list and by the postlude that ends a run.
extern bool s_first_skew_step;
// Register records also fetch the worst hold slack at the register output.
extern bool s_skew_hold_tracking;
// Candidate orders compare the smaller of a candidate's two margins.
extern bool s_skew_min_margin_order;
// The shared retime log channel is "VESK::SkewOpt" instead of "VESK::Retime".
extern bool s_skew_log_active;
// A run of global or skew-based RACAD steps is under way.
extern bool s_ideal_clk_skew_flow;
// The RACAD mode of the flow running the skew steps: 0 when no RACAD manager
// runs them, 2 its global-skew flow, 3 its skew-based RACAD flow.
extern int s_racad_mode;
// Registers a try chose for a follow-up pass; while not empty, skew steps
// are follow-up passes over them.
extern ZTL_HASH_SET_LITE<CDB_ATOM_NODE*> s_skew_hold_regs;
