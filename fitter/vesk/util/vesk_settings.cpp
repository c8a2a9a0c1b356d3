#include "util/vesk_settings.h"

#include <stdexcept>
#include <string>

#include "cfg/cfg.h"
#include "msg/msg.h"
#include "util/vesk_message.h"

int vesk_non_negative_setting(const char* key, int def) {
  const int value = cfg_get_int_value(key, def);
  if (value >= 0) return value;
  msg_warning("VESK", vesk_format("%s=%d is negative and ignored; the default %d is used", key, value, def).c_str());
  return def;
}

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
