#include "skew/vesk_racad.h"

bool vesk_racad_applied = false;

// The RACAD manager joins with useful skew; until then nothing is applied.
void vesk_remove_racad() {}
