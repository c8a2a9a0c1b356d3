/*
 * Defines the skew flop-mode switch that the header declares, which starts false.
 */
#include "skew/vesk_skew_flags.h"

bool s_skew_flop_mode = false;
