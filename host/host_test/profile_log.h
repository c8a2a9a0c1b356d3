// Test view of the profiler (gen/gen_profile.h): what was opened and closed.
#pragma once

#include <string>
#include <vector>

namespace host_test {

struct PROFILE_EVENT {
  enum KIND { OPEN, CLOSE, UNMATCHED_CLOSE };
  KIND kind;
  std::string module;
  std::string title;  // for UNMATCHED_CLOSE the title asked for ("" for null)
  std::string tag;    // of the opening; "" for none
  int limit;
  bool profiling_on;  // at the opening
  size_t depth;       // open bins after the event
};

// Every open and close since the last reset, in order.
std::vector<PROFILE_EVENT> profile_log();
// Titles of the open bins, outermost first.
std::vector<std::string> open_profile_bins();

}  // namespace host_test
