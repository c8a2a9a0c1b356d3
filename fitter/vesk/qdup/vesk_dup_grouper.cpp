// Grouping of outputs that carry the same signal: candidate groups from the
// netlist's duplicate list or from structural hashes, then validation by
// comparing each member's inputs, port by port, with its representative's.
#include <queue>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cdb/cdb_port_names.h"
#include "design/vesk_terminals.h"
#include "h/vesk_design.h"
#include "qdup/vesk_dup_rewire.h"
#include "util/vesk_message.h"
#include "util/vesk_profile.h"

namespace {

std::string oterm_name(const CDB_ATOM_OTERM* oterm) { return VESK_DESIGN::Get()->get_oterm_name(oterm); }

// An input that takes part in the comparison: driven or tied to a constant.
bool is_used(const CDB_ATOM_ITERM* iterm) { return iterm->is_connected() || iterm->is_vcc_or_gnd(); }

}  // namespace

// Pairs the used inputs of a and b by port usage type and returns them sorted by port type. It
// returns nothing when the two atoms do not use the same set of ports. Inputs that are unused, or
// whose usage type is the enum's maximum value, are ignored on both sides. For example, if a uses
// ports P and Q and b uses only P, the final loop refuses with Q missing on b.
std::optional<std::vector<std::pair<CDB_ATOM_ITERM*, CDB_ATOM_ITERM*>>> match_iterms_by_port(
    const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b, bool verbose) {
  // Logs the reason only when verbose and yields an empty optional, so each failure path can
  // return it directly.
  auto refuse = [&](const std::string& why) {
    if (verbose) vesk_print_message(2, "DUP_REWIRE: %s", why.c_str());
    return std::nullopt;
  };
  std::map<int, std::pair<CDB_ATOM_ITERM*, CDB_ATOM_ITERM*>> iterms_by_port;
  const int none = static_cast<int>(dsym_get_max_enum<DB_INPUT_PORT_TYPE>());
  for (CDB_ATOM_ITERM* iterm : a->iterms()) {
    if (!is_used(iterm)) continue;
    const int type = static_cast<int>(vesk_get_iterm_usage_type(iterm));
    if (type == none) continue;
    // A second used input of a on the same port type would make the pairing ambiguous, so a is
    // refused.
    if (!iterms_by_port.emplace(type, std::pair{iterm, nullptr}).second)
      return refuse(vesk_format("Atom %s uses port %s twice", a->get_string_hpath().c_str(),
                                cdb_input_port_name(type).c_str()));
  }
  for (CDB_ATOM_ITERM* iterm : b->iterms()) {
    if (!is_used(iterm)) continue;
    const int type = static_cast<int>(vesk_get_iterm_usage_type(iterm));
    if (type == none) continue;
    auto it = iterms_by_port.find(type);
    if (it == iterms_by_port.end())
      return refuse(vesk_format("Atom %s has iterm on port %s, but atom %s does not!",
                                b->get_string_hpath().c_str(), cdb_input_port_name(type).c_str(),
                                a->get_string_hpath().c_str()));
    it->second.second = iterm;
  }
  std::vector<std::pair<CDB_ATOM_ITERM*, CDB_ATOM_ITERM*>> pairs;
  // Any port still holding only a's input is one that b lacks. The map's ordering makes the pairs
  // come out sorted by port type.
  for (const auto& [type, pair] : iterms_by_port) {
    if (!pair.second)
      return refuse(vesk_format("Atom %s has iterm on port %s, but atom %s does not!",
                                a->get_string_hpath().c_str(), cdb_input_port_name(type).c_str(),
                                b->get_string_hpath().c_str()));
    pairs.push_back(pair);
  }
  return pairs;
}

std::string DUPLICATE_OTERM_GROUPER::name(uint32_t oterm_id) const { return oterm_name(m_infos[oterm_id].oterm); }

CDB_ATOM_OTERM* DUPLICATE_OTERM_GROUPER::get_rep_oterm(uint32_t group_id) const {
  VESK_ASSERT(this->is_valid_group_id(group_id));
  const uint32_t rep_id = m_groups[group_id].rep_id;
  VESK_ASSERT(this->is_valid_oterm_id(rep_id));
  return m_infos[rep_id].oterm;
}

// Ids are dense indexes into m_infos, handed out in first-seen order, and asking again for a known
// oterm returns its id unchanged. A new entry starts with no group, no dependents, last pass 0 and
// not validated.
uint32_t DUPLICATE_OTERM_GROUPER::get_or_add_oterm_id(CDB_ATOM_OTERM* oterm) {
  auto [it, added] = m_ids.emplace(oterm, static_cast<uint32_t>(m_infos.size()));
  if (added) m_infos.push_back({oterm, it->second, {}, 0, DUPLICATE_INVALID_ID, false});
  return it->second;
}

// Group ids are indexes into m_groups. A new group has no child groups, and its representative is
// not moved into it here.
uint32_t DUPLICATE_OTERM_GROUPER::create_group(uint32_t rep) {
  VESK_ASSERT(this->is_valid_oterm_id(rep));
  const uint32_t group_id = static_cast<uint32_t>(m_groups.size());
  m_groups.push_back({group_id, rep, {}});
  if (m_verbose) vesk_print_message(2, "DUP_REWIRE: \tCreating new group, represented by %s", name(rep).c_str());
  return group_id;
}

// An ungrouped oterm becomes the validated representative of a fresh group. An oterm that already
// has a group keeps it, whatever its validation state.
uint32_t DUPLICATE_OTERM_GROUPER::get_or_create_group(uint32_t oterm_id) {
  VESK_ASSERT(this->is_valid_oterm_id(oterm_id));
  DUPLICATE_OTERM_INFO& info = m_infos[oterm_id];
  if (info.current_group != DUPLICATE_INVALID_ID) return info.current_group;
  const uint32_t group_id = create_group(oterm_id);
  set_group(oterm_id, group_id, nullptr);
  m_infos[oterm_id].validated = true;
  return group_id;
}

// Either confirms the current group, where the same id marks the oterm validated, or moves the
// oterm to another group and leaves validated as it was. With a worklist, a moved, unvalidated
// oterm is queued for another comparison, along with every unvalidated oterm registered as waiting
// on it. The dependents list is emptied in every case.
void DUPLICATE_OTERM_GROUPER::set_group(uint32_t oterm_id, uint32_t group_id, std::deque<uint32_t>* worklist) {
  VESK_ASSERT(this->is_valid_oterm_id(oterm_id));
  DUPLICATE_OTERM_INFO& info = m_infos[oterm_id];
  if (!is_valid_group_id(group_id))
    MSG_INTERNAL_ERROR::report(
        vesk_format("ERROR: Updating group of oterm %s (currently %s) but has invalid new group (%u)!",
                    name(oterm_id).c_str(),
                    info.current_group == DUPLICATE_INVALID_ID ? "N/A"
                                                               : oterm_name(get_rep_oterm(info.current_group)).c_str(),
                    group_id)
            .c_str(),
        "VESK", __FILE__, __LINE__);
  if (group_id == info.current_group)
    info.validated = true;
  else
    info.current_group = group_id;
  if (worklist) {
    if (!info.validated) worklist->push_back(oterm_id);
    for (uint32_t dependent : info.dependents)
      if (!m_infos[dependent].validated) worklist->push_back(dependent);
  }
  info.dependents.clear();
}

// Compares an oterm with its group's representative, pair by pair, after port matching. NOT_EQUAL
// on any mismatch wins, even over earlier DEPENDS pairs. Sources that differ must sit in one
// current group, and unvalidated ones are returned as dependencies. The representative itself gets
// the default-constructed result without inspection.
DUPLICATE_COMPARE_RESULT DUPLICATE_OTERM_GROUPER::compare_to_group(uint32_t oterm_id, uint32_t group_id) const {
  DUPLICATE_COMPARE_RESULT result;
  const uint32_t rep = m_groups[group_id].rep_id;
  if (oterm_id == rep) return result;
  const CDB_ATOM_NODE* a = m_infos[oterm_id].oterm->get_my_node();
  const CDB_ATOM_NODE* b = m_infos[rep].oterm->get_my_node();
  auto not_equal = [] { return DUPLICATE_COMPARE_RESULT{DUPLICATE_STATUS::NOT_EQUAL, {}}; };
  // An oterm without a node can't be compared and never matches.
  if (!a || !b) return not_equal();
  // Copies agree in their power-up state as well as in their inputs.
  if (a->is_ff() && b->is_ff() && a->get_power_up_high() != b->get_power_up_high()) return not_equal();
  const auto pairs = match_iterms_by_port(a, b, m_verbose);
  if (!pairs) return not_equal();
  for (const auto& [ia, ib] : *pairs) {
    if (ia->is_inverted() != ib->is_inverted() || ia->is_vcc_or_gnd() != ib->is_vcc_or_gnd())
      return not_equal();
    CDB_ATOM_OTERM* sa = ia->get_source(CDB_TRAVERSE::FLATTEN);
    CDB_ATOM_OTERM* sb = ib->get_source(CDB_TRAVERSE::FLATTEN);
    // Identical drivers need no group check, whether validated or not.
    if (sa == sb) continue;
    auto fa = m_ids.find(sa);
    auto fb = m_ids.find(sb);
    if (fa == m_ids.end() || fb == m_ids.end() ||
        m_infos[fa->second].current_group != m_infos[fb->second].current_group)
      return not_equal();
    // Both sides' sources are recorded when unvalidated, since either one's group may still change
    // and undo the match.
    for (uint32_t id : {fa->second, fb->second}) {
      if (m_infos[id].validated) continue;
      result.depends_on.insert(id);
      result.status = DUPLICATE_STATUS::DEPENDS;
    }
  }
  return result;
}

// Only reports. The returned group equals the current one, so the later set_group call takes its
// same-group branch and marks the oterm validated.
uint32_t DUPLICATE_OTERM_GROUPER::validate_equal(uint32_t oterm_id) {
  const uint32_t group_id = m_infos[oterm_id].current_group;
  if (m_verbose) {
    if (m_groups[group_id].rep_id == oterm_id)
      vesk_print_message(2, "DUP_REWIRE: Validating %s as a duplicate of itself! (Representative of a new group)",
                         name(oterm_id).c_str());
    else
      vesk_print_message(2, "DUP_REWIRE: Validating %s as a duplicate of %s", name(oterm_id).c_str(),
                         oterm_name(get_rep_oterm(group_id)).c_str());
  }
  return group_id;
}

// Registers oterm_id as a dependent of each source it waits on, so a set_group call on any of
// those sources puts it back on the worklist.
void DUPLICATE_OTERM_GROUPER::add_dependencies(const std::set<uint32_t>& ids, uint32_t oterm_id) {
  std::string names;
  for (uint32_t id : ids) {
    m_infos[id].dependents.insert(oterm_id);
    names += name(id) + ";";
  }
  if (m_verbose)
    vesk_print_message(2, "DUP_REWIRE: %s as a duplicate of %s depends on: %s", name(oterm_id).c_str(),
                       oterm_name(get_rep_oterm(m_infos[oterm_id].current_group)).c_str(), names.c_str());
}

// Searches breadth-first through the groups already split off from the current group and joins the
// first whose representative does not compare NOT_EQUAL. A DEPENDS result still joins, and the
// moved oterm is checked again. Failing all, the oterm founds a new group as its representative,
// recorded as a child of the old one. For example, with group G, representative R and child C1, an
// X unequal to R is tried against C1's representative and, failing that, founds C2 under G.
uint32_t DUPLICATE_OTERM_GROUPER::resolve_unequal(uint32_t oterm_id) {
  const uint32_t g = m_infos[oterm_id].current_group;
  if (m_verbose)
    vesk_print_message(2, "DUP_REWIRE: %s is NOT a duplicate of %s", name(oterm_id).c_str(),
                       oterm_name(get_rep_oterm(g)).c_str());
  std::set<uint32_t> seen{g};
  std::deque<uint32_t> queue(m_groups[g].child_groups.begin(), m_groups[g].child_groups.end());
  while (!queue.empty()) {
    const uint32_t child_gid = queue.front();
    queue.pop_front();
    // Child links form a tree, so no group may be reached twice.
    VESK_ASSERT(seen.find(child_gid) == seen.end());
    seen.insert(child_gid);
    queue.insert(queue.end(), m_groups[child_gid].child_groups.begin(), m_groups[child_gid].child_groups.end());
    if (compare_to_group(oterm_id, child_gid).status == DUPLICATE_STATUS::NOT_EQUAL) continue;
    if (m_verbose)
      vesk_print_message(2, "DUP_REWIRE: \tJoining group %s!", oterm_name(get_rep_oterm(child_gid)).c_str());
    return child_gid;
  }
  const uint32_t created = create_group(oterm_id);
  m_groups[g].child_groups.push_back(created);
  return created;
}

// Loops until nothing is queued. Group moves found during a pass are gathered in updates and
// applied only afterwards, so every comparison within one pass sees the same group assignments.
void DUPLICATE_OTERM_GROUPER::validate_groups() {
  if (m_echo) {
    write_echo_ids();
    write_echo_pass(0);
  }
  std::deque<uint32_t> queue;
  for (const DUPLICATE_OTERM_INFO& info : m_infos)
    if (!info.validated) queue.push_back(info.oterm_id);
  uint64_t pass = 0;
  // Validation never goes back, so the lowest unvalidated id only grows: the
  // search for it resumes where the last one stopped.
  size_t lowest_unvalidated = 0;
  while (!queue.empty()) {
    ++pass;
    if (m_verbose)
      vesk_print_message(2, "DUP_REWIRE: Entered pass %u with oterm %s!", static_cast<unsigned>(pass),
                         name(queue.front()).c_str());
    std::deque<std::pair<uint32_t, uint32_t>> updates;
    while (!queue.empty()) {
      const uint32_t x = queue.front();
      queue.pop_front();
      DUPLICATE_OTERM_INFO& info = m_infos[x];
      // An oterm can be queued several times in one pass, and last_pass ensures it is compared
      // only once.
      if (info.last_pass == pass) continue;
      info.last_pass = pass;
      if (info.validated) continue;
      DUPLICATE_COMPARE_RESULT result = compare_to_group(x, info.current_group);
      switch (result.status) {
        case DUPLICATE_STATUS::EQUAL:
          updates.emplace_back(x, validate_equal(x));
          break;
        case DUPLICATE_STATUS::DEPENDS:
          add_dependencies(result.depends_on, x);
          break;
        case DUPLICATE_STATUS::NOT_EQUAL:
          updates.emplace_back(x, resolve_unequal(x));
          break;
      }
    }
    // No progress means every queued oterm waits on others, for example two oterms whose inputs
    // come from each other. The lowest-id unvalidated oterm is then split off as unequal to end
    // the wait.
    if (updates.empty()) {
      while (lowest_unvalidated < m_infos.size() && m_infos[lowest_unvalidated].validated) ++lowest_unvalidated;
      if (lowest_unvalidated < m_infos.size()) {
        const DUPLICATE_OTERM_INFO& info = m_infos[lowest_unvalidated];
        if (m_verbose)
          vesk_print_message(2, "DUP_REWIRE: %s was left unvalidated; resolving it as unequal to %s",
                             name(info.oterm_id).c_str(), oterm_name(get_rep_oterm(info.current_group)).c_str());
        updates.emplace_back(info.oterm_id, resolve_unequal(info.oterm_id));
      }
    }
    for (const auto& [x, g] : updates) set_group(x, g, &queue);
    if (m_echo) write_echo_pass(pass);
  }
}

// Buckets each oterm by its current group and keeps only groups with two or more members, in
// group-id order with members in oterm-id order. Singletons, such as representatives left alone
// after splits, are dropped.
std::vector<std::vector<CDB_ATOM_OTERM*>> DUPLICATE_OTERM_GROUPER::collect_groups() const {
  std::vector<std::vector<uint32_t>> members(m_groups.size());
  for (const DUPLICATE_OTERM_INFO& info : m_infos) {
    VESK_ASSERT(this->is_valid_group_id(info.current_group));
    members[info.current_group].push_back(info.oterm_id);
  }
  std::vector<std::vector<CDB_ATOM_OTERM*>> groups;
  for (uint32_t group_id = 0; group_id < members.size(); ++group_id) {
    if (members[group_id].size() < 2) continue;
    std::vector<CDB_ATOM_OTERM*>& group = groups.emplace_back();
    for (uint32_t id : members[group_id]) {
      const DUPLICATE_OTERM_INFO* info = &m_infos[id];
      VESK_ASSERT(info->current_group == group_id);
      group.push_back(info->oterm);
    }
  }
  return groups;
}

// The echo is CSV: an id-to-name table, then a header row with one column per oterm id for the
// per-pass rows.
void DUPLICATE_OTERM_GROUPER::write_echo_ids() {
  *m_echo << "ID,Oterm," << std::endl;
  for (const DUPLICATE_OTERM_INFO& info : m_infos)
    *m_echo << "I" << info.oterm_id << "," << oterm_name(info.oterm) << "," << std::endl;
  *m_echo << std::endl << "Pass,";
  for (const DUPLICATE_OTERM_INFO& info : m_infos) *m_echo << "I" << info.oterm_id << ",";
  *m_echo << std::endl;
}

// Writes one row per pass with each oterm's group id, marked * for a representative and ! for a
// validated non-representative. Pass 0 shows the state before validation.
void DUPLICATE_OTERM_GROUPER::write_echo_pass(uint64_t pass) {
  *m_echo << pass << ",";
  for (const DUPLICATE_OTERM_INFO& info : m_infos) {
    *m_echo << info.current_group;
    if (m_groups[info.current_group].rep_id == info.oterm_id)
      *m_echo << "*";
    else if (info.validated)
      *m_echo << "!";
    *m_echo << ",";
  }
  *m_echo << std::endl;
}

// With use_names, each original from the netlist's duplicate list heads a group and its duplicate
// joins that group unvalidated. Otherwise every hashable oterm is hashed to the given depth: the
// first oterm with a hash represents a group and later ones join it unvalidated. Hash collisions
// only add members that validation splits off again.
std::vector<std::vector<CDB_ATOM_OTERM*>> get_duplicate_oterm_groups(bool use_names, bool verbose,
                                                                      std::ostream* echo, int traversal,
                                                                      int depth) {
  VESK_PROFILE_SCOPE bin("get_duplicate_oterm_groups", "VESK");
  DUPLICATE_OTERM_GROUPER grouper(echo, verbose);
  if (verbose) vesk_print_message(2, "DUP_REWIRE: Initialized DUPLICATE_OTERM_GROUPER...");
  if (echo) vesk_print_message(2, "DUP_REWIRE: Dumping DUPLICATE_OTERM_GROUPER echo info...");
  vesk_print_message(2, "DUP_REWIRE: Collecting duplicate oterm groups...");
  const CDB_ATOM_NETLIST* netlist = VESK_DESIGN::Get()->m_atom_netlist;
  if (use_names) {
    CDB_ATOM_NETLIST::DUPLICATE_OTERM_LIST pairs;
    netlist->build_list_of_duplicate_oterms(pairs, false);
    for (const auto& [duplicate_oterm, original] : pairs) {
      VESK_ASSERT(duplicate_oterm != nullptr);
      // A duplicate without its original has nothing to compare against and is left out of the
      // grouper.
      if (!original) {
        vesk_print_message(2, "\t%s is a duplicate, but the original has been lost...",
                           oterm_name(duplicate_oterm).c_str());
        continue;
      }
      vesk_print_message(2, "\t%s is a duplicate of %s", oterm_name(duplicate_oterm).c_str(),
                         oterm_name(original).c_str());
      const uint32_t group = grouper.get_or_create_group(grouper.get_or_add_oterm_id(original));
      grouper.set_group(grouper.get_or_add_oterm_id(duplicate_oterm), group, nullptr);
    }
  } else {
    DUPLICATE_OTERM_HASHER hasher(traversal);
    std::map<uint32_t, uint32_t> group_of_hash;
    for (CDB_ATOM_NODE* atom : netlist->nodes(traversal)) {
      for (CDB_ATOM_OTERM* oterm : atom->oterms()) {
        if (!hasher.is_hashable(oterm)) continue;
        const uint32_t id = grouper.get_or_add_oterm_id(oterm);
        const uint32_t t = hasher.cached_hash(oterm, depth);
        auto it = group_of_hash.find(t);
        if (it != group_of_hash.end())
          grouper.set_group(id, it->second, nullptr);
        else
          group_of_hash.emplace(t, grouper.get_or_create_group(id));
      }
    }
  }
  grouper.validate_groups();
  return grouper.collect_groups();
}
