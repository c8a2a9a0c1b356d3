// Test-only control of port mapping. The module never calls this.
#pragma once

namespace host_test {
// While set, every port-mapping run fails (maps nothing, answers false).
void u2b2_force_failure(bool on);
}  // namespace host_test
