/*
 * Wraps configuration readers with range checks and a parse that never throws, falling back to the
 * default.
 */
#include "util/vesk_settings.h"

#include <climits>
#include <stdexcept>
#include <string>

#include "cfg/cfg.h"
#include "util/vesk_message.h"

int vesk_range_setting(const char* key, int def, int min, int max) {
  const int value = cfg_get_int_value(key, def);
  if (value >= min && value <= max) return value;
  // For the range 0..INT_MAX the only possible miss is a negative value, so -3 reads "is
  // negative".
  const std::string what = min == 0 && max == INT_MAX ? std::string("is negative")
                                                      : vesk_format("is outside %d..%d", min, max);
  cfg_warn_setting("VESK", key, vesk_format("%s=%d %s and ignored; the default %d is used", key, value, what.c_str(), def));
  return def;
}

int vesk_non_negative_setting(const char* key, int def) { return vesk_range_setting(key, def, 0, INT_MAX); }

float vesk_rate_setting(const char* key, float def) {
  const std::string text = cfg_get_value(key);
  if (text.empty()) return def;
  try {
    return std::stof(text);
  } catch (const std::logic_error&) {
  }
  vesk_print_message(2, "Invalid %s '%s'; using %g", key, text.c_str(), def);
  return def;
}
