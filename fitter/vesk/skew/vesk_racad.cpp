/*
 * Guards the single RACAD manager with a process-wide flag. An apply is refused while RACAD is
 * already applied, while there is no manager, or while the manager is itself applying. A remove
 * restores the unskewed delays and clears the flag only when a manager exists.
 */
#include "skew/vesk_racad.h"

#include "skew/vesk_racad_mgr.h"
#include "util/vesk_message.h"

bool vesk_racad_applied = false;

void vesk_apply_racad(VESK_RACAD_MODE mode, bool set_settings) {
  VESK_RACAD_MGR* mgr = vesk_racad_mgr();
  if (vesk_racad_applied) {
    vesk_print_message(3, "RACAD mode %d not applied: RACAD is applied already", mode);
    return;
  }
  if (!mgr) {
    vesk_print_message(3, "RACAD mode %d (%s settings) not applied: no RACAD manager", mode,
                       set_settings ? "fixed" : "current");
    return;
  }
  // A nested flow of a mode-2 or mode-3 RACAD must not start another one.
  if (mgr->is_applying()) {
    vesk_print_message(2, "RACAD mode %d not applied: the RACAD manager is applying mode %d", mode, mgr->mode());
    return;
  }
  mgr->set_mode(mode);
  mgr->apply_racad(set_settings);
  // The flag is set only after the manager's apply returns, so nested calls during the apply are
  // refused by `is_applying`, not by this flag.
  vesk_racad_applied = true;
}

void vesk_remove_racad() {
  if (!vesk_racad_applied) {
    vesk_print_message(3, "No RACAD to remove");
    return;
  }
  VESK_RACAD_MGR* mgr = vesk_racad_mgr();
  if (!mgr) {
    vesk_print_message(3, "RACAD not removed: no RACAD manager");
    return;
  }
  mgr->remove_racad();
  vesk_racad_applied = false;
}
