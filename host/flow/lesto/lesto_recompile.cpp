/*
 * Defines the director's setters, which store one flag per trait or optimization. Also defines the
 * three flow tests of LESTO_RECOMPILE_OP, which read one process-wide record that
 * set_current_flows replaces as a whole.
 */
#include "lesto/lesto_recompile.h"

#include "host_test/host_test.h"

namespace {

struct CURRENT_FLOWS {
  bool place_fixup = false;
  bool place_fixup_vesk = false;
  bool hold_fixup = false;
};
CURRENT_FLOWS g_flows;

// The test reset hook sets all three flags back to false.
host_test::RESET_HOOK g_reset_lesto_recompile([] { g_flows = CURRENT_FLOWS(); });

}  // namespace

void LESTO_RECOMPILE_DIRECTOR::set_recompile_trait(LESTO_RECOMPILE_TRAIT_ENUM trait, bool on) {
  // trait indexes m_traits directly, so it must be below TRAIT_COUNT. The same holds for op and
  // OP_COUNT below.
  m_traits[trait] = on;
}

void LESTO_RECOMPILE_DIRECTOR::set_optimization_enabled(LESTO_RECOMPILE_OP_ENUM op, bool on) {
  m_optimizations[op] = on;
}

bool LESTO_RECOMPILE_OP::is_recompile_place_fixup_flow() { return g_flows.place_fixup; }
bool LESTO_RECOMPILE_OP::is_recompile_place_fixup_vesk() { return g_flows.place_fixup_vesk; }
bool LESTO_RECOMPILE_OP::is_recompile_hold_fixup_flow() { return g_flows.hold_fixup; }

void LESTO_RECOMPILE_OP::set_current_flows(bool place_fixup, bool place_fixup_vesk,
                                           bool hold_fixup) {
  g_flows = CURRENT_FLOWS{place_fixup, place_fixup_vesk, hold_fixup};
}
