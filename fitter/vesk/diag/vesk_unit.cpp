#include "diag/vesk_unit.h"

bool VESK_UNIT::s_is_enabled = false;
