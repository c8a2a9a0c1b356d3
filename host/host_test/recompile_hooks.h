// Test control of a fast recompile (host/lesto): which locations' routing the
// previous compile left to preserve, the vetoes issued since, and the
// previous compile's atom-to-cell directives.
#pragma once

#include <set>
#include <vector>

class A2C_DIRECTIVES;

namespace host_test {

void set_routing_preservation_candidates(std::set<unsigned> gids);
// Every veto in order, also of locations that were no candidates.
const std::vector<unsigned>& routing_preservation_vetoes();
// Creates empty previous directives, replacing any, for the test to fill.
A2C_DIRECTIVES& set_previous_a2c_directives();

}  // namespace host_test
