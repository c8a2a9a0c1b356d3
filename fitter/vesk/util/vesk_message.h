// Debug-message layer: printf-style prints under the tag "VESK", level tests,
// a formatter that never throws, and named log channels ("VESK::<name>").
#pragma once

#include <fmt/format.h>
#include <fmt/printf.h>

#include <string>

#include "msg/msg.h"

bool vesk_print_message(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool vesk_debug_msg_enabled(int level);

// Replaces `out` with a report of a format that does not fit its arguments.
void vesk_format_args_error(std::string& out, const char* format, size_t count,
                            fmt::format_args args);

namespace vesk_detail {
// The default presentation shows any pointer as an address.
template <typename T>
const T& presentable(const T& value) {
  return value;
}
template <typename T>
const void* presentable(T* value) {
  return value;
}
inline const char* presentable(const char* value) { return value; }
inline const char* presentable(char* value) { return value; }
}  // namespace vesk_detail

template <typename... ARGS>
bool vesk_try_format(std::string& out, const char* format, const ARGS&... args) {
  try {
    out = fmt::sprintf(format, args...);
    return true;
  } catch (...) {
    out = "(unprintable)";
    return false;
  }
}

// Formats printf-style; a mismatch yields the arguments-error report instead.
template <typename... ARGS>
std::string vesk_format(const char* format, const ARGS&... args) {
  std::string out;
  if (!vesk_try_format(out, format, args...))
    vesk_format_args_error(out, format, sizeof...(ARGS),
                           fmt::make_format_args(vesk_detail::presentable(args)...));
  return out;
}

struct VESK_LOG_CHANNEL {
  explicit VESK_LOG_CHANNEL(const char* channel_name);
  bool print(const char* format, ...) __attribute__((format(printf, 2, 3)));

  int level;  // highest accepted level, -1 when off
  std::string name;
};

VESK_LOG_CHANNEL& vesk_get_rtm_log_channel();
bool vesk_print_rtm_message(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
VESK_LOG_CHANNEL& vesk_verify_msg_channel();
VESK_LOG_CHANNEL& vesk_lutopt_msg_channel();

[[noreturn]] void vesk_assertion_failed(const char* expression, const char* function,
                                        const char* file, long line);

// Internal error with the module tag; never returns.
#define VESK_ASSERT(expr)                                                   \
  do {                                                                      \
    if (!(expr)) MSG_INTERNAL_ERROR::report(#expr, "VESK", __FILE__, __LINE__); \
  } while (0)
