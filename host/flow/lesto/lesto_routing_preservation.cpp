// Routing preservation and previous-compile directives of a fast recompile.
#include <memory>
#include <set>
#include <vector>

#include "a2c/a2c.h"
#include "host_test/host_test.h"
#include "host_test/recompile_hooks.h"
#include "lesto/lesto_recompile.h"

namespace {

// candidates holds each gid once. vetoes keeps every veto in call order, including repeats and
// gids that were never candidates.
struct PRESERVATION {
  std::set<unsigned> candidates;
  std::vector<unsigned> vetoes;
  std::unique_ptr<A2C_DIRECTIVES> previous_directives;
};

// A function-local static, created on first use and shared by every caller.
PRESERVATION& preservation() {
  static PRESERVATION p;
  return p;
}

// The reset replaces all three parts and destroys any previous directives.
const host_test::RESET_HOOK reset_preservation([] { preservation() = PRESERVATION{}; });

}  // namespace

bool LESTO_RECOMPILE_OP::is_candidate_for_routing_preservation(unsigned gid) {
  return preservation().candidates.count(gid) != 0;
}

void LESTO_RECOMPILE_OP::set_veto_routing_preservation(unsigned gid) {
  // A vetoed gid stops being a candidate until the candidates are set again. Erasing a gid that is
  // absent changes nothing.
  preservation().candidates.erase(gid);
  preservation().vetoes.push_back(gid);
}

// Null until the directives are set. The record owns the object, and the next set or reset frees
// it.
A2C_DIRECTIVES* LESTO_RECOMPILE_OP::get_previous_a2c_directives() {
  return preservation().previous_directives.get();
}

namespace host_test {

void set_routing_preservation_candidates(std::set<unsigned> gids) {
  preservation().candidates = std::move(gids);
}

const std::vector<unsigned>& routing_preservation_vetoes() { return preservation().vetoes; }

A2C_DIRECTIVES& set_previous_a2c_directives() {
  // Each call replaces any earlier directives with fresh default ones, so references returned by
  // earlier calls no longer hold.
  preservation().previous_directives = std::make_unique<A2C_DIRECTIVES>();
  return *preservation().previous_directives;
}

}  // namespace host_test
