// Test control of the change manager (host/routing/vcm).
#pragma once

namespace host_test {

// The next VCM::implement returns `status` (0 to 11) without changing
// anything, as a failed check does; -1 clears it.
void vcm_force_next_implement_status(int status);

}  // namespace host_test
