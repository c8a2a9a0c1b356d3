// RACAD: clock-edge skews written into the timing graph while a pass judges
// timing. A pass applies it only while `vesk_racad_applied` is clear.
#pragma once

// Set by whoever applies RACAD, cleared by vesk_remove_racad.
extern bool vesk_racad_applied;
// Writes the saved clock-edge delays back and clears the flag; nothing while
// the flag is clear or no RACAD manager exists.
void vesk_remove_racad();
