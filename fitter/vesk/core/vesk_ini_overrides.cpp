/*
 * Keeps a stack of configuration overrides. Each push records a key's current text and then writes
 * the new one; pop, the destructor and move-assignment write the saved texts back newest first, so
 * a key pushed twice ends with the text it had before its first push. A move leaves the source
 * empty so that only one object restores each entry.
 */
#include "core/vesk_ini_overrides.h"

#include "cfg/cfg.h"
#include "util/vesk_message.h"

VESK_INI_OVERRIDES::~VESK_INI_OVERRIDES() { restore_all(); }

VESK_INI_OVERRIDES::VESK_INI_OVERRIDES(VESK_INI_OVERRIDES&& other) noexcept
    : m_entries(std::move(other.m_entries)) {
  other.m_entries.clear();
}

VESK_INI_OVERRIDES& VESK_INI_OVERRIDES::operator=(VESK_INI_OVERRIDES&& other) noexcept {
  if (this != &other) {
    restore_all();
    m_entries = std::move(other.m_entries);
    other.m_entries.clear();
  }
  return *this;
}

void VESK_INI_OVERRIDES::push(const std::string& key, const std::string& value) {
  // The old text is read before the write, otherwise the entry would save the new value.
  m_entries.push_back(ENTRY{key, cfg_get_value(key)});
  cfg_set_value(key, value);
}

void VESK_INI_OVERRIDES::pop() {
  VESK_ASSERT(!m_entries.empty());
  const ENTRY& last = m_entries.back();
  cfg_set_value(last.m_key, last.m_saved_value);
  m_entries.pop_back();
}

void VESK_INI_OVERRIDES::restore_all() {
  while (!m_entries.empty()) pop();
}

VESK_INI_OVERRIDES vesk_parse_ini_override_list(const std::string& text) {
  std::string list = text;
  // A lone '"' is both front and back: pop_back empties it and the erase is skipped.
  if (!list.empty() && list.front() == '"' && list.back() == '"') {
    list.pop_back();
    if (!list.empty()) list.erase(0, 1);
  }
  VESK_INI_OVERRIDES overrides;
  size_t start = 0;
  while (true) {
    const size_t end = list.find(';', start);
    const std::string piece = list.substr(start, end == std::string::npos ? end : end - start);
    // The first '=' splits the piece, so "k=a=b" sets k to "a=b"; in "a=1;;b" the empty piece and
    // "b" are skipped.
    const size_t equals = piece.find('=');
    if (equals != std::string::npos) overrides.push(piece.substr(0, equals), piece.substr(equals + 1));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return overrides;
}
