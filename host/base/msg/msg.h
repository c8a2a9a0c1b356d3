// The host's message system: debug lines by tag and level, warnings, and the
// internal-error report that ends the process.
//
// Debug levels per tag come from the configuration store: the key
// "msg_debug_level.<TAG>" (for example msg_debug_level.VESK=2) enables the tag
// for levels 0..value. Output goes to stderr, or to the file named by
// msg_set_log_file.
#pragma once

#include <cstdarg>
#include <string>

enum MSG_D_LEVEL { MSG_D_LEVEL_0 = 0, MSG_D_LEVEL_1, MSG_D_LEVEL_2, MSG_D_LEVEL_3, MSG_D_LEVEL_4 };

// Prints the line when `tag` is enabled at `level`; true when it was accepted.
bool msg_local_vdebug(const char* tag, int level, const char* format, va_list args);
bool msg_local_debug(const char* tag, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Prints without a level test.
void msg_local_vdebug_no_checking_impl(const char* tag, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
bool msg_initialized();

// A warning for the user (bad settings, bad input that is worked around).
void msg_warning(const char* tag, const char* text);

// Redirects every message line to `path` (appending); an empty path means stderr.
bool msg_set_log_file(const std::string& path);

class MSG_D {
 public:
  MSG_D() = default;  // a report object "with no report"
  // True when debug output is on for `name` at any level; for null, for any tag.
  static bool debug_messages_enabled(const char* name);
  bool is_enabled(const char* tag, int level) const;
};

bool gen_debug_is_customer_build();

struct MSG_INTERNAL_ERROR {
  // Prints "Internal Error: <expression>" with module, file and line and ends
  // the process; a test handler (host_test) may throw instead.
  [[noreturn]] static void report(const char* expression, const char* module, const char* file,
                                  int line);
};

#define MSG_ASSERT(expr, module)                                           \
  do {                                                                     \
    if (!(expr)) MSG_INTERNAL_ERROR::report(#expr, module, __FILE__, __LINE__); \
  } while (0)
