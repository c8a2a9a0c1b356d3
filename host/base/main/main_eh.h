// Process-level exception-handling switches and fatal-error callbacks of the host.
#pragma once

#include <atomic>

bool main_eh_enabled();
void main_set_eh_enabled(bool enabled);

// With claim=false: whether termination is under way. With claim=true: marks
// termination as started and returns whether it had been requested before.
bool main_terminate_called(bool claim);

using MAIN_SEH_CALLBACK = long (*)(void* exception_pointers);
using MAIN_TERMINATOR_CALLBACK = void (*)();
extern std::atomic<MAIN_SEH_CALLBACK> main_seh_callback;
extern std::atomic<MAIN_TERMINATOR_CALLBACK> main_terminator_callback;
