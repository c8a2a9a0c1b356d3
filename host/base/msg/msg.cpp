/*
 * Implements the message system over one lazily created state, which every public entry point
 * locks with a recursive mutex. Levels are looked up per tag through level_of, which caches
 * configuration values until the store's generation changes. Text is formatted with vsnprintf and
 * handed to emit, which sends it to a capture, the log file or stderr. Capture and throwing modes
 * nest: each guard saves the previous setting when constructed and restores it when destroyed, so
 * guards must end in reverse order of creation.
 */
#include "msg/msg.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <unistd.h>

#include "cfg/cfg.h"
#include "host_test/host_test.h"

namespace {

constexpr const char* LEVEL_KEY_PREFIX = "msg_debug_level.";

struct MSG_STATE {
  std::recursive_mutex lock;
  FILE* log = nullptr;  // null: stderr
  // All ones, so the first lookup normally sees a different generation and starts from an empty
  // cache.
  unsigned long cached_generation = ~0UL;
  // A value of -1 means the tag is disabled. Misses are cached too, so each tag reads the store at
  // most once per generation.
  std::unordered_map<std::string, int> levels;  // tag -> highest enabled level
  bool throw_internal_errors = false;
  host_test::MESSAGE_CAPTURE* capture = nullptr;
};

MSG_STATE& state() {
  static MSG_STATE s;
  return s;
}

// Enabled levels are re-read from the configuration store only when it changed.
void refresh_levels(MSG_STATE& s) {
  const unsigned long generation = cfg_generation();
  if (generation == s.cached_generation) return;
  s.cached_generation = generation;
  // Only empties the cache; level_of reads each tag again on demand.
  s.levels.clear();
}

int level_of(MSG_STATE& s, const std::string& tag) {
  refresh_levels(s);
  auto it = s.levels.find(tag);
  if (it != s.levels.end()) return it->second;
  // A missing key yields -1, which disables every level because accepted levels are at least 0;
  // msg_debug_level.VESK=2 enables levels 0, 1 and 2.
  const int level = cfg_get_int_value(LEVEL_KEY_PREFIX + tag, -1);
  s.levels.emplace(tag, level);
  return level;
}

void emit(MSG_STATE& s, const std::string& tag, int level, const std::string& text) {
  // While a capture is installed, lines go only to it and never reach the log or stderr.
  if (s.capture) {
    host_test::capture_message(tag, level, text);
    return;
  }
  FILE* out = s.log ? s.log : stderr;
  std::fprintf(out, "%s\n", text.c_str());
  // Flushed on every line, so lines already written survive the _exit in an internal-error report,
  // which skips stdio buffers.
  std::fflush(out);
}

std::string vformat_text(const char* format, va_list args) {
  va_list copy;
  // The length pass uses a copy because a va_list can be traversed only once.
  va_copy(copy, args);
  const int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // If formatting fails, the raw format string is returned.
  if (size < 0) return format;
  std::string text(static_cast<size_t>(size), '\0');
  // size + 1 leaves room for the terminator, which vsnprintf writes onto the string's own trailing
  // null.
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}

}  // namespace

bool msg_local_vdebug(const char* tag, int level, const char* format, va_list args) {
  MSG_STATE& s = state();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  // The level is tested before formatting, so calls for disabled tags or levels do no formatting
  // at all.
  if (level < 0 || level > level_of(s, tag)) return false;
  emit(s, tag, level, vformat_text(format, args));
  return true;
}

bool msg_local_debug(const char* tag, int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const bool accepted = msg_local_vdebug(tag, level, format, args);
  va_end(args);
  return accepted;
}

void msg_local_vdebug_no_checking_impl(const char* tag, const char* format, ...) {
  MSG_STATE& s = state();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  va_list args;
  va_start(args, format);
  // Level -1 marks lines sent without a level test, here and in msg_warning.
  emit(s, tag, -1, vformat_text(format, args));
  va_end(args);
}

bool msg_initialized() { return true; }

void msg_warning(const char* tag, const char* text) {
  MSG_STATE& s = state();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  emit(s, tag, -1, std::string("Warning (") + tag + "): " + text);
}

bool msg_set_log_file(const std::string& path) {
  MSG_STATE& s = state();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  FILE* file = nullptr;
  if (!path.empty()) {
    // The new file is opened before the old one is closed, so a failed open leaves the current
    // destination in place.
    file = std::fopen(path.c_str(), "a");
    if (!file) return false;
  }
  if (s.log) std::fclose(s.log);
  s.log = file;
  return true;
}

bool MSG_D::debug_messages_enabled(const char* name) {
  MSG_STATE& s = state();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  if (name) return level_of(s, name) >= 0;
  // With a null name, each configured level key has its prefix stripped to get the tag:
  // msg_debug_level.VESK gives VESK.
  for (const std::string& key : cfg_keys_with_prefix(LEVEL_KEY_PREFIX))
    if (level_of(s, key.substr(std::char_traits<char>::length(LEVEL_KEY_PREFIX))) >= 0) return true;
  return false;
}

bool MSG_D::is_enabled(const char* tag, int level) const {
  MSG_STATE& s = state();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  return level >= 0 && level <= level_of(s, tag);
}

bool gen_debug_is_customer_build() { return false; }

void MSG_INTERNAL_ERROR::report(const char* expression, const char* module, const char* file,
                                int line) {
  const std::string text = std::string("Internal Error: ") + expression + "\nModule: " + module +
                           "\nFile: " + file + "\nLine: " + std::to_string(line);
  // In throwing mode the text becomes an exception. Otherwise stdout is flushed first so earlier
  // output comes before the report, and _exit(3) ends the process without running destructors or
  // atexit handlers.
  if (host_test::internal_errors_throw()) throw host_test::INTERNAL_ERROR(text, expression);
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  _exit(3);
}

namespace host_test {

THROWING_INTERNAL_ERRORS::THROWING_INTERNAL_ERRORS() {
  MSG_STATE& s = state();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  // Saves the outer setting so that nested guards restore it in turn.
  m_previous = s.throw_internal_errors;
  s.throw_internal_errors = true;
}

THROWING_INTERNAL_ERRORS::~THROWING_INTERNAL_ERRORS() {
  MSG_STATE& s = state();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  s.throw_internal_errors = m_previous;
}

bool internal_errors_throw() {
  MSG_STATE& s = state();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  return s.throw_internal_errors;
}

MESSAGE_CAPTURE::MESSAGE_CAPTURE() {
  MSG_STATE& s = state();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  // The newest capture receives every line; its destructor reinstates the outer one.
  m_outer = s.capture;
  s.capture = this;
}

MESSAGE_CAPTURE::~MESSAGE_CAPTURE() {
  MSG_STATE& s = state();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  s.capture = m_outer;
}

// Matches a substring of any captured line.
bool MESSAGE_CAPTURE::contains(const std::string& text) const {
  for (const auto& m : m_messages)
    if (m.text.find(text) != std::string::npos) return true;
  return false;
}

std::vector<std::string> MESSAGE_CAPTURE::texts() const {
  std::vector<std::string> out;
  for (const auto& m : m_messages) out.push_back(m.text);
  return out;
}

void capture_message(const std::string& tag, int level, const std::string& text) {
  MSG_STATE& s = state();
  // Takes no lock of its own; emit calls it while already holding the state lock.
  if (s.capture) s.capture->m_messages.push_back({tag, level, text});
}

}  // namespace host_test
