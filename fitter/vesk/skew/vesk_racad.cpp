#include "skew/vesk_racad.h"

#include "util/vesk_message.h"

bool vesk_racad_applied = false;

// The module builds no RACAD manager yet: every caller finds none.
VESK_RACAD_MGR* vesk_racad_mgr() { return nullptr; }

void vesk_apply_racad(VESK_RACAD_MODE mode, bool set_settings) {
  if (vesk_racad_applied) {
    vesk_print_message(3, "RACAD mode %d not applied: RACAD is applied already", mode);
    return;
  }
  if (!vesk_racad_mgr()) {
    vesk_print_message(3, "RACAD mode %d (%s settings) not applied: no RACAD manager", mode,
                       set_settings ? "fixed" : "current");
    return;
  }
}

void vesk_remove_racad() {
  if (!vesk_racad_applied) {
    vesk_print_message(3, "No RACAD to remove");
    return;
  }
  if (!vesk_racad_mgr()) {
    vesk_print_message(3, "RACAD not removed: no RACAD manager");
    return;
  }
}
