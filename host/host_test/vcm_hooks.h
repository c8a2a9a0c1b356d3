// Test control of the change manager (host/routing/vcm).
#pragma once

namespace host_test {

// The next VCM::implement returns `status` (0 to 11) without changing
// anything, as a failed check does; -1 clears it.
void vcm_force_next_implement_status(int status);
// The change manager's LAB sub-location table leaves out the entry of z,
// and its LAB Vimo-slot table the entry of (ALE, half, type), until
// vcm_restore_lab_tables (or a process reset).
void vcm_drop_lab_sublocation(int z);
void vcm_drop_lab_vimo_slot(int ale, int half, int type);
void vcm_restore_lab_tables();

}  // namespace host_test
