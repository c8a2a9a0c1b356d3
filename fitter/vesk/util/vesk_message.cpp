/*
 * Routes the module's debug output through the message library under the tag "VESK" or under
 * channel names "VESK::<name>". The free functions print at a level the caller gives. Each
 * VESK_LOG_CHANNEL probes once, when it is built, for the highest level its name accepts, and
 * later prints only at level 2. The retime channel is chosen between two static channels on every
 * call. Format mismatches become a text report that lists each argument and catches every
 * exception the formatting library throws.
 */
#include "util/vesk_message.h"

#include <cstdarg>

#include "msg/msg.h"
#include "skew/vesk_skew_state.h"

namespace {
constexpr const char* TAG = "VESK";
}

bool vesk_print_message(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const bool accepted = msg_local_vdebug(TAG, level, format, args);
  va_end(args);
  return accepted;
}

bool vesk_debug_msg_enabled(int level) {
  // Both checks run before a MSG_D is built, so a query made before the message system is
  // initialized just answers false.
  if (!msg_initialized() || !MSG_D::debug_messages_enabled(nullptr)) return false;
  const MSG_D report;
  return report.is_enabled(TAG, level);
}

void vesk_format_args_error(std::string& out, const char* format, size_t count,
                            fmt::format_args args) {
  out = fmt::format("ERROR: args not compatible with format string\nformat: {}\n", format);
  for (size_t i = 0; i < count; ++i) {
    out += fmt::format("arg[{}]: ", i);
    try {
      // A positional spec is built for each index (i=2 gives "{2}\n"), so an argument that throws
      // marks only its own line unprintable and the other arguments still appear.
      const std::string positional = fmt::sprintf("{%d}\n", static_cast<int>(i));
      out += fmt::vformat(positional, args);
    } catch (...) {
      out += "(unprintable)\n";
    }
  }
}

VESK_LOG_CHANNEL::VESK_LOG_CHANNEL(const char* channel_name)
    : level(-1), name(std::string(TAG) + "::" + channel_name) {
  if (!MSG_D::debug_messages_enabled(name.c_str())) return;
  // Probes from 4 down and keeps the first level that is accepted. With levels up to 3 enabled,
  // the probe at 4 fails and `level` becomes 3; if nothing is accepted it stays -1.
  for (int n = 4; n >= 0; --n) {
    if (msg_local_debug(name.c_str(), n, "LevelDbg")) {
      level = n;
      return;
    }
  }
}

bool VESK_LOG_CHANNEL::print(const char* format, ...) {
  // A channel whose probed level is 0 or 1 drops every print, because print always uses level 2.
  if (level < 2) return false;
  va_list args;
  va_start(args, format);
  const bool accepted = msg_local_vdebug(name.c_str(), 2, format, args);
  va_end(args);
  return accepted;
}

VESK_LOG_CHANNEL& vesk_get_rtm_log_channel() {
  static VESK_LOG_CHANNEL retime("Retime");
  static VESK_LOG_CHANNEL skew("SkewOpt");
  // Both statics are built on the first call whichever is returned; the flag is read on each call,
  // so changing it redirects later messages.
  return s_skew_log_active ? skew : retime;
}

bool vesk_print_rtm_message(int level, const char* format, ...) {
  VESK_LOG_CHANNEL& channel = vesk_get_rtm_log_channel();
  // Comparing with the probed level skips the print when the channel is off (-1) or too low.
  if (channel.level < level) return false;
  va_list args;
  va_start(args, format);
  const bool accepted = msg_local_vdebug(channel.name.c_str(), level, format, args);
  va_end(args);
  return accepted;
}

VESK_LOG_CHANNEL& vesk_verify_msg_channel() {
  static VESK_LOG_CHANNEL channel("Verify");
  return channel;
}

VESK_LOG_CHANNEL& vesk_lutopt_msg_channel() {
  static VESK_LOG_CHANNEL channel("lutopt");
  return channel;
}

void vesk_assertion_failed(const char* expression, const char*, const char* file, long line) {
  MSG_INTERNAL_ERROR::report(expression, TAG, file, static_cast<int>(line));
}
