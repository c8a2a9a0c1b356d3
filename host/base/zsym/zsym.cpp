/*
 * Interns (namespace, name) pairs in one process-wide table guarded by a mutex. Each name is
 * stored once in a deque, entries are indexed by id with id 0 kept for the null symbol, and a hash
 * map from pair to id finds existing symbols. use creates or finds an id, and the accessors map an
 * id back to its entry after asserting that it is in range.
 */
#include "zsym/zsym.h"

#include <deque>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "msg/msg.h"

namespace {

struct ENTRY {
  int name_space;
  const std::string* name;
};

struct KEY_HASH {
  size_t operator()(const std::pair<int, std::string_view>& key) const noexcept {
    return std::hash<std::string_view>()(key.second) * 31 + static_cast<size_t>(key.first);
  }
};

// Names are kept in a deque so that the text handed out by cname() never moves.
struct TABLE {
  std::mutex lock;
  std::deque<std::string> names;
  std::vector<ENTRY> entries{ENTRY{0, nullptr}};  // id 0 is the null symbol
  // Keys view the strings held in names, so the map owns no text, and a lookup with a caller's
  // string_view needs no copy.
  std::unordered_map<std::pair<int, std::string_view>, uint32_t, KEY_HASH> ids;
};

TABLE& table() {
  static TABLE t;
  return t;
}

ENTRY entry_of(uint32_t id) {
  TABLE& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  MSG_ASSERT(id < t.entries.size(), "ZSYM");
  return t.entries[id];
}

}  // namespace

ZSYM ZSYM::use(int name_space, std::string_view name) {
  // Namespace 0 belongs to the null symbol, so only positive namespaces can be interned.
  MSG_ASSERT(name_space > 0, "ZSYM");
  TABLE& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.ids.find({name_space, name});
  if (it != t.ids.end()) return ZSYM(it->second);
  const std::string& stored = t.names.emplace_back(name);
  const auto id = static_cast<uint32_t>(t.entries.size());
  t.entries.push_back({name_space, &stored});
  // The key views the stored copy rather than the caller's text, which need not outlive this call.
  t.ids.emplace(std::pair<int, std::string_view>(name_space, stored), id);
  return ZSYM(id);
}

std::string ZSYM::get_namespace_name(int name_space) {
  switch (name_space) {
    case METADATA_NAMESPACE: return "METADATA";
    case INPUT_PORT_NAMESPACE: return "INPUT_PORT";
    case OUTPUT_PORT_NAMESPACE: return "OUTPUT_PORT";
    case DEV_ELEMENT_NAMESPACE: return "DEV_ELEMENT";
    // An unnamed namespace prints by number: 7 gives "NAMESPACE_7".
    default: return "NAMESPACE_" + std::to_string(name_space);
  }
}

int ZSYM::get_namespace() const { return is_null() ? 0 : entry_of(m_id).name_space; }

const char* ZSYM::cname() const { return is_null() ? "" : entry_of(m_id).name->c_str(); }

std::string ZSYM::get_full_name() const {
  if (is_null()) return "";
  const ENTRY e = entry_of(m_id);
  return get_namespace_name(e.name_space) + "::" + *e.name;
}
