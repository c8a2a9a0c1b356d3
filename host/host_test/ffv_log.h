// Test view of the verification calls (host/ffv): every verifier scope and
// hint-manager call in order.
#pragma once

#include <string>
#include <vector>

namespace host_test {

struct FFV_CALL {
  std::string call;                   // member name; "begin"/"end" for verifier scopes
  std::vector<std::string> texts;     // names and stage titles
  std::vector<const void*> objects;   // atoms and terminals
  std::vector<long> numbers;          // levels, bits, pins, flags
};

const std::vector<FFV_CALL>& ffv_calls();
void clear_ffv_calls();
// Hint managers are present and on unless switched off here.
void set_ffv_hints_on(bool on);

}  // namespace host_test
