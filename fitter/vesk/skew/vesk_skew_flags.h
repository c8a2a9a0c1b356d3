// Process-wide switches of useful skew that other passes read as well.
#pragma once

// Set while a skew step or the in-routing retimer runs: register records then
// validate registers by the skew rule (in-routing and location-constrained
// registers count, an asynchronous clear does not refuse a register).
extern bool s_skew_flop_mode;
