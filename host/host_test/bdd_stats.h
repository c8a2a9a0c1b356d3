// Test view of the BDD package (bdd/bdd_zbdd.h): the size of its engine.
#pragma once

namespace host_test {

struct BDD_PACKAGE_STATS {
  int engine_vars = 0;    // variables the engine has made
  int node_table = 0;     // node slots allocated
  int live_nodes = 0;     // node slots in use
  int live_managers = 0;
};

// All zero before the first manager starts the engine.
BDD_PACKAGE_STATS bdd_package_stats();
// Runs the engine's garbage collection now.
void bdd_collect_garbage();

}  // namespace host_test
