/*
 * Keeps process settings as key->text pairs in one mutex-guarded static store. Alongside them it
 * keeps the keys ever read, the last value warned about per key, and a change counter. Every typed
 * reader goes through cfg_get_value, so reading any setting marks its key as read. Readers return
 * the caller's default on empty or unparsable text and warn once per key and value. Ini files and
 * command-line assignments share one key=value splitter, and a file is parsed in full before any
 * of its values are applied.
 */
#include "cfg/cfg.h"

#include <algorithm>
#include <cstdint>
#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "fio/fio.h"
#include "host_test/host_test.h"
#include "msg/msg.h"

namespace {

struct CFG_STORE {
  std::mutex lock;
  std::unordered_map<std::string, std::string> values;
  // Entries are never removed except by host_test::reset_configuration.
  std::unordered_set<std::string> read;  // keys some code asked for
  // Holds the store's value at the time of the warning, not the warning text.
  std::unordered_map<std::string, std::string> warned;  // key -> the value warned about
  unsigned long generation = 0;
};

CFG_STORE& store() {
  // A function-local static is built on first use, and C++ makes that initialization thread-safe.
  static CFG_STORE s;
  return s;
}

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

void cfg_warn_setting(const char* tag, const std::string& key, const std::string& text) {
  // Read before taking the lock: cfg_get_value locks the same non-recursive mutex, so calling it
  // while holding guard would deadlock.
  const std::string value = cfg_get_value(key);
  {
    CFG_STORE& s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    const auto [it, fresh] = s.warned.emplace(key, value);
    // After a warning about x=abc, reading abc again stays silent. Setting xyz warns and records
    // xyz; going back to abc warns again, because only the last value is kept.
    if (!fresh && it->second == value) return;
    it->second = value;
  }
  // Printed after the lock is released.
  msg_warning(tag, text.c_str());
}

std::string cfg_get_value(const std::string& key) {
  CFG_STORE& s = store();
  std::lock_guard<std::mutex> guard(s.lock);
  s.read.insert(key);
  auto it = s.values.find(key);
  return it == s.values.end() ? std::string() : it->second;
}

void cfg_set_value(const std::string& key, const std::string& value) {
  CFG_STORE& s = store();
  std::lock_guard<std::mutex> guard(s.lock);
  // Erasing on empty keeps "unset" and "" identical, so cfg_keys_with_prefix never lists a key set
  // to "".
  if (value.empty())
    s.values.erase(key);
  else
    s.values[key] = value;
  // Bumped even when the value is unchanged or an absent key is erased.
  ++s.generation;
}

std::vector<std::string> cfg_keys_with_prefix(const std::string& prefix) {
  CFG_STORE& s = store();
  std::lock_guard<std::mutex> guard(s.lock);
  std::vector<std::string> keys;
  for (const auto& entry : s.values)
    if (entry.first.compare(0, prefix.size(), prefix) == 0) keys.push_back(entry.first);
  std::sort(keys.begin(), keys.end());
  return keys;
}

bool cfg_was_read(const std::string& key) {
  CFG_STORE& s = store();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.read.count(key) != 0;
}

unsigned long cfg_generation() {
  CFG_STORE& s = store();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.generation;
}

bool cfg_is_on(const std::string& key, bool def) {
  // Lowering first makes "ON" or "True" count; the warning quotes the lowered text.
  const std::string text = lowered(cfg_get_value(key));
  if (text.empty()) return def;
  if (text == "on" || text == "true" || text == "1") return true;
  if (text == "off" || text == "false" || text == "0") return false;
  cfg_warn_setting("CFG", key, "Setting " + key + "=" + text + " is not on/off; using the default");
  return def;
}

int cfg_get_int_value(const std::string& key, int def) {
  const std::string text = cfg_get_value(key);
  if (text.empty()) return def;
  errno = 0;
  char* end = nullptr;
  // Base 0 also takes hex and octal ("0x10" is 16, "010" is 8). The bounds are checked against
  // INT32 because long may be wider than int.
  const long value = std::strtol(text.c_str(), &end, 0);
  // *end must be the terminator, so "12abc" is rejected. "99999999999" passes errno with a 64-bit
  // long but fails the bounds.
  if (errno != 0 || *end != '\0' || value < INT32_MIN || value > INT32_MAX) {
    cfg_warn_setting("CFG", key, "Setting " + key + "=" + text + " is not an integer; using the default");
    return def;
  }
  return static_cast<int>(value);
}

double cfg_get_double_value(const std::string& key, double def) {
  const std::string text = cfg_get_value(key);
  if (text.empty()) return def;
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // Unlike vesk_rate_setting, trailing text fails here. Overflow sets ERANGE and also falls back
  // to the default.
  if (errno != 0 || *end != '\0') {
    cfg_warn_setting("CFG", key, "Setting " + key + "=" + text + " is not a number; using the default");
    return def;
  }
  return value;
}

namespace {

bool split_assignment(const std::string& text, std::string& key, std::string& value) {
  const auto eq = text.find('=');
  if (eq == std::string::npos) return false;
  // Trims spaces, tabs and CR; an all-blank part becomes empty.
  auto trim = [](std::string s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return std::string();
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
  };
  key = trim(text.substr(0, eq));
  // Only the first '=' splits, so "a=b=c" gives key a and value "b=c". An empty value later erases
  // the key.
  value = trim(text.substr(eq + 1));
  return !key.empty();
}

}  // namespace

bool cfg_set_assignment(const std::string& assignment) {
  std::string key, value;
  if (!split_assignment(assignment, key, value)) return false;
  cfg_set_value(key, value);
  return true;
}

namespace {

// Settings files are short; a longer one is a wrong name (a device, a design).
constexpr size_t MAX_INI_BYTES = size_t{1} << 20;
// A malformed line is quoted up to this length.
constexpr size_t MAX_QUOTED_LINE = 120;

std::string quoted_line(const std::string& line) {
  return line.size() <= MAX_QUOTED_LINE ? line : line.substr(0, MAX_QUOTED_LINE) + "...";
}

}  // namespace

bool cfg_load_ini_file(const std::string& path, std::string& error) {
  std::string text;
  if (!fio_read_file(path, text, error, MAX_INI_BYTES)) {
    error = path + ": " + error;
    return false;
  }
  std::istringstream in(text);
  std::vector<std::pair<std::string, std::string>> pairs;
  std::string line;
  // Blank and comment lines are counted too, so error positions match the file's real lines.
  for (int number = 1; std::getline(in, line); ++number) {
    const auto first = line.find_first_not_of(" \t\r");
    // '#' starts a comment only as the first non-blank character; a later '#' stays in the value.
    if (first == std::string::npos || line[first] == '#') continue;
    std::string key, value;
    if (!split_assignment(line, key, value)) {
      error = path + ":" + std::to_string(number) + ": expected key=value, got '" + quoted_line(line) + "'";
      return false;
    }
    pairs.emplace_back(std::move(key), std::move(value));
  }
  // Values are applied only after every line has parsed, so a malformed file changes nothing.
  // Applying in order lets a repeated key keep its last value.
  for (const auto& [key, value] : pairs) cfg_set_value(key, value);
  return true;
}

CFG_INI_BOOL::CFG_INI_BOOL(const char* name, bool def) : m_name(name), m_default(def) {}

// Consults the store on each call, so later changes are seen.
bool CFG_INI_BOOL::value() const { return cfg_is_on(m_name, m_default); }

namespace host_test {

void reset_configuration() {
  CFG_STORE& s = store();
  std::lock_guard<std::mutex> guard(s.lock);
  s.values.clear();
  s.read.clear();
  s.warned.clear();
  // The counter is bumped rather than reset, so values cached before the reset still see a change.
  ++s.generation;
}

}  // namespace host_test
