// Process-wide configuration store: key -> text. An unset key and the empty
// text are the same thing, so restoring "" gives the caller's default back.
#pragma once

#include <string>
#include <vector>

bool cfg_is_on(const std::string& key, bool def);
int cfg_get_int_value(const std::string& key, int def);
double cfg_get_double_value(const std::string& key, double def);
std::string cfg_get_value(const std::string& key);
void cfg_set_value(const std::string& key, const std::string& value);

// A warning (`tag`) about the value of setting `key` that a reader cannot
// use: printed once per key and value for the process, however often the
// setting is read; a new value of the key is warned about again.
void cfg_warn_setting(const char* tag, const std::string& key, const std::string& text);

// Keys currently set that start with `prefix`, sorted.
std::vector<std::string> cfg_keys_with_prefix(const std::string& prefix);

// True once some code asked for the key's value (set or not) in this process.
bool cfg_was_read(const std::string& key);

// Bumped on every change; lets readers cache values derived from the store.
unsigned long cfg_generation();

// Reads "key=value" lines ('#' starts a comment line, blank lines are skipped).
// Returns false with "FILE:LINE: reason" in `error` and changes nothing when
// any line is malformed.
bool cfg_load_ini_file(const std::string& path, std::string& error);

// Applies one "key=value" text (as given on a command line); false when there
// is no '=' or the key is empty.
bool cfg_set_assignment(const std::string& assignment);

// A host option registered at load with its default; reading it consults the
// store each time.
class CFG_INI_BOOL {
 public:
  CFG_INI_BOOL(const char* name, bool def);
  bool value() const;
  const std::string& name() const { return m_name; }

 private:
  std::string m_name;
  bool m_default;
};
