/*
 * Storage for the process-wide skew state: a run starts pending, every other flag off, the
 * register set empty.
 */
#include "skew/vesk_skew_state.h"

bool s_first_skew_step = true;
bool s_skew_hold_tracking = false;
bool s_skew_min_margin_order = false;
bool s_skew_log_active = false;
bool s_ideal_clk_skew_flow = false;
int s_racad_mode = 0;
ZTL_HASH_SET_LITE<CDB_ATOM_NODE*> s_skew_hold_regs;
