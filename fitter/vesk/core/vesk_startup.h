// Values the module sets up when it is loaded, before the host can call an
// entry point, and the host hooks it hands back when it is unloaded.
#pragma once

// Fan-in margin up to which the duplication solutions work, in ps.
extern int vesk_bdup_allow_margin;
// The modification context skips its timing refresh on the post-route stages
// of families without in-routing registers.
extern bool vesk_post_route_skip_sta_update;
// LUTs fed by a global signal count as unmodifiable after placement.
extern bool vesk_skip_global_signal_driven_lut;

// The load-time initialisers in their fixed order: values read once from the
// configuration store, then the registrations with the host (memory tag,
// host option, template-library check handler), then the fatal-exit handlers.
void vesk_load_time_init();
// The configuration values read once for the life of the process.
void vesk_read_load_time_values();
// Puts back the host hooks the load replaced, so that none points into the
// unloaded library.
void vesk_release_host_hooks();
