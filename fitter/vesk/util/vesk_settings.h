// Settings read with a check of their own beyond the configuration store's.
#pragma once

// A setting that sizes work or memory (a count, a copy number, a queue):
// a value outside min..max is reported as a warning (once per key and
// value) and read as the default.
int vesk_range_setting(const char* key, int def, int min, int max);
// A count or percentage that must not be negative (used unsigned, it would
// wrap): a negative value is reported (once per key and value) and read as
// the default.
int vesk_non_negative_setting(const char* key, int def);
// A rate: the standard conversion reads the leading number and ignores what
// follows ("0.5x" is 0.5); an empty text is the default, and a text without
// a number in float range is reported (debug message) and read as the
// default, so that a typo in the setting cannot abort the stage.
float vesk_rate_setting(const char* key, float def);
