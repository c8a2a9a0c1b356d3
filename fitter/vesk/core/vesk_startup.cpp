/*
 * Holds the module's load-time state. Three globals start at the same defaults the configuration
 * reads use. vesk_read_load_time_values overwrites them and has the other subsystems read their
 * options. vesk_load_time_init then registers the memory tag, a host option and the assertion
 * handler, keeping the handler it replaced so that vesk_release_host_hooks can put it back.
 */
#include "core/vesk_startup.h"

#include <optional>

#include "apply/vesk_apply.h"
#include "cfg/cfg.h"
#include "core/vesk_fatal_exit.h"
#include "dup/vesk_convex_hull.h"
#include "dup/vesk_dup_soln.h"
#include "dup/vesk_loc_eval.h"
#include "legal/vesk_blegal.h"
#include "mem/mem.h"
#include "postroute/vesk_incr_route_trick.h"
#include "resyn/vesk_res.h"
#include "retime/vesk_retime.h"
#include "retime/vesk_rtm_flop_mgr.h"
#include "skew/vesk_skew_core.h"
#include "util/vesk_message.h"
#include "ztl/ztl_assert.h"

// Each initial value equals the default passed to its configuration read, so code that runs before
// the read sees the same value as a run with the key unset.
int vesk_bdup_allow_margin = 200;
bool vesk_post_route_skip_sta_update = true;
bool vesk_skip_global_signal_driven_lut = true;

namespace {
// Alive until unload.
std::optional<MEM_INITIALIZER> g_memory_tag;
// Both stay empty until vesk_load_time_init emplaces them; a second init call would destroy each
// object and build it again.
std::optional<CFG_INI_BOOL> g_sta_allow_hidden_speedgrades;
ZTL_ASSERTION_HANDLER g_previous_ztl_handler = nullptr;
}  // namespace

void vesk_read_load_time_values() {
  vesk_bdup_allow_margin = cfg_get_int_value("vesk_bdup_allow_margin", 200);
  vesk_post_route_skip_sta_update = cfg_is_on("vesk_post_route_skip_sta_update", true);
  vesk_skip_global_signal_driven_lut = cfg_is_on("vesk_skip_global_signal_driven_lut", true);
  vesk_rtm_ignore_initial_state = cfg_is_on("vesk_rtm_ignore_initial_state", false);
  vesk_cache_flop_domain = cfg_is_on("vesk_cache_flop_domain", true);
  vesk_read_packer_options();
  vesk_read_legal_options();
  vesk_read_loc_eval_options();
  vesk_read_apply_options();
  vesk_read_dup_options();
  vesk_read_convex_hull_options();
  vesk_read_resyn_options();
  vesk_read_incr_route_options();
  vesk_read_skew_options();
}

void vesk_load_time_init() {
  vesk_read_load_time_values();
  g_memory_tag.emplace("VESK");
  g_sta_allow_hidden_speedgrades.emplace("sta_allow_hidden_speedgrades", false);
  g_previous_ztl_handler = ztl_set_assertion_handler(vesk_assertion_failed);
  vesk_install_process_se_translator();
  vesk_install_thread_handlers();
}

void vesk_release_host_hooks() {
  vesk_remove_fatal_exit_handlers();
  // Setting a handler returns whichever one was installed at that moment. If some other code
  // replaced our handler after load, that handler is reinstalled; only our own is swapped for the
  // saved previous one.
  const ZTL_ASSERTION_HANDLER current = ztl_set_assertion_handler(g_previous_ztl_handler);
  if (current != vesk_assertion_failed) ztl_set_assertion_handler(current);  // not ours any more
}
