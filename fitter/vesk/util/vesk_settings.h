// Settings read with a check of their own beyond the configuration store's.
#pragma once

// A count or percentage that must not be negative (used unsigned, it would
// wrap): a negative value is reported, each read, and read as the default.
int vesk_non_negative_setting(const char* key, int def);
