// Test view of the fitter messages (fitapi/fitapi_msgs.h).
#pragma once

#include <string>
#include <vector>

namespace host_test {

struct FITTER_MESSAGE {
  std::string id;    // the function's name, e.g. "FITAPI_FITTER_VESK_START"
  std::string text;  // the line printed for the user
};

// Every fitter message since the last reset, in order.
std::vector<FITTER_MESSAGE> fitter_messages();

}  // namespace host_test
