// Entry guard of the shared library. Linked only into the library, after the
// module's objects, so that their static objects exist before it runs.
#include "core/vesk_fatal_exit.h"
#include "core/vesk_startup.h"

namespace {

__attribute__((constructor)) void vesk_library_load() { vesk_run_guarded(vesk_load_time_init); }

__attribute__((destructor)) void vesk_library_unload() {
  vesk_run_guarded(vesk_release_host_hooks);
}

}  // namespace
