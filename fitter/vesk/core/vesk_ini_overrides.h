// Scoped configuration overrides: each push saves a key's current text and
// sets a new one; popping or destroying the stack puts the saved texts back,
// newest first.
#pragma once

#include <string>
#include <vector>

class VESK_INI_OVERRIDES {
 public:
  VESK_INI_OVERRIDES() = default;
  ~VESK_INI_OVERRIDES();
  VESK_INI_OVERRIDES(VESK_INI_OVERRIDES&& other) noexcept;
  // Restores this stack's keys, then takes over the other's entries.
  VESK_INI_OVERRIDES& operator=(VESK_INI_OVERRIDES&& other) noexcept;
  VESK_INI_OVERRIDES(const VESK_INI_OVERRIDES&) = delete;
  VESK_INI_OVERRIDES& operator=(const VESK_INI_OVERRIDES&) = delete;

  void push(const std::string& key, const std::string& value);
  // Restores the newest entry; the stack must not be empty.
  void pop();
  size_t size() const { return m_entries.size(); }

 private:
  struct ENTRY {
    std::string m_key;
    std::string m_saved_value;
  };
  void restore_all();

  std::vector<ENTRY> m_entries;
};

// "k1=v1;k2=v2", optionally in double quotes, pushed in order. Pieces without
// '=' are ignored; nothing is trimmed.
VESK_INI_OVERRIDES vesk_parse_ini_override_list(const std::string& text);
