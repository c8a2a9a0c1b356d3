// The host's profiler: named bins opened and closed around phases of work,
// kept on a stack so that nesting and balance can be checked.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

class GEN_PROFILE_BIN {
 public:
  // Wall-clock seconds of the bin's latest opening: up to now while it is
  // open, up to its close afterwards. Every kind and flag measures wall clock.
  double get_elapsed_time(int kind, int flags) const;

  const std::string& get_module() const { return m_module; }
  const std::string& get_title() const { return m_title; }
  bool is_open() const { return m_open_count > 0; }

 private:
  friend struct GEN_PROFILE_STATE;
  using CLOCK = std::chrono::steady_clock;

  std::string m_module;
  std::string m_title;
  int m_open_count = 0;
  CLOCK::time_point m_last_start{};
  double m_last_seconds = 0.0;
};

class GEN_PROFILE_BINS {
 public:
  // Opens the bin `title` of `module` (one bin per module and title, kept for
  // the life of the process) and makes it the innermost open bin. `limit`
  // and `tag` are recorded with the opening; a null tag is none.
  static GEN_PROFILE_BIN* open_with_tag(const char* module, const char* title, int limit,
                                        const char* tag);
  static GEN_PROFILE_BIN* open(const char* module, const char* title, int limit);
  // Closes the innermost open bin named `title`, or the innermost bin for
  // null. A close that matches no open bin is logged and warned about.
  static void close(const char* title);
  static bool profiling_on();

 private:
  friend class GEN_PROFILE_PROFILING_ON_OFF;
  friend class GEN_PROFILER;
  static uint64_t open_entry(const char* module, const char* title, int limit, const char* tag,
                             GEN_PROFILE_BIN** bin);
  static void close_entry(uint64_t serial);
  static bool set_profiling_on(bool on);
};

// Switches profiling on or off for the life of the object.
class GEN_PROFILE_PROFILING_ON_OFF {
 public:
  explicit GEN_PROFILE_PROFILING_ON_OFF(bool on);
  ~GEN_PROFILE_PROFILING_ON_OFF();
  GEN_PROFILE_PROFILING_ON_OFF(const GEN_PROFILE_PROFILING_ON_OFF&) = delete;
  GEN_PROFILE_PROFILING_ON_OFF& operator=(const GEN_PROFILE_PROFILING_ON_OFF&) = delete;

 private:
  bool m_previous;
};

// Opens a bin for the life of the object. Closing the bin by title before the
// object dies is allowed; the object then closes nothing.
class GEN_PROFILER {
 public:
  GEN_PROFILER(const char* module, const char* title, int limit);
  ~GEN_PROFILER();
  GEN_PROFILER(const GEN_PROFILER&) = delete;
  GEN_PROFILER& operator=(const GEN_PROFILER&) = delete;
  GEN_PROFILE_BIN* get_bin() const { return m_bin; }

 private:
  GEN_PROFILE_BIN* m_bin;
  uint64_t m_serial;
};
