// The host's side of skew-based RACAD: asks the module for per-clock-edge
// skews (its export `vesk_racad`), shows them and the timing they would give.
#pragma once

// Calls the export on the current design, prints the skew map (edge count,
// smallest and largest skew), adds the skews to their edges' four delays on
// every loaded corner, re-times and prints the WNS per clock, then puts the
// delays back and re-times. Returns 0, 1 when the export returned false, 2
// when the module cannot be loaded.
int vesk_fit_racad();
