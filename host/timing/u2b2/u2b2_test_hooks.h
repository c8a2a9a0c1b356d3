// Test-only control of port mapping. The module never calls this.
#pragma once

#include <vector>

struct U2B2_LOGICAL_PORT;

namespace host_test {
// While set, every port-mapping run fails (maps nothing, answers false).
void u2b2_force_failure(bool on);
// The logical port of a mapped atom lands on exactly these device ports.
void u2b2_set_device_ports(const U2B2_LOGICAL_PORT& port, const std::vector<unsigned>& gids);
}  // namespace host_test
