// The moves of the retiming step. They are not built yet: every move answers
// false, so a run tries its candidates and changes nothing.
#include "retime/vesk_retime.h"

bool VESK_RETIME::fwd_comb(CDB_ATOM_OTERM*, VESK_RTM_FLOP*) { return false; }
bool VESK_RETIME::fwd_cc(CDB_ATOM_OTERM*, VESK_RTM_FLOP*) { return false; }
bool VESK_RETIME::bwd_comb(CDB_ATOM_OTERM*, VESK_RTM_FLOP*) { return false; }
bool VESK_RETIME::bwd_cc(CDB_ATOM_OTERM*, VESK_RTM_FLOP*) { return false; }
void VESK_RETIME::retime_along_wire(bool) {}
