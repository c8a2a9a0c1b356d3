/*
 * Keeps a process-wide port map. Each mapped atom's terminals are named after its placement and
 * stored by (atom id, logical port text), together with the device-port ids found in the current
 * routing, and the atom is stamped with the number of the run that mapped it. Full runs,
 * incremental runs and single-atom re-maps each open a run with begin_run and then call map_atom
 * for every mappable atom; the query methods only read the stored maps. A test reset hook empties
 * the map and clears the failure switch.
 */
#include "u2b2/u2b2.h"
#include "u2b2/u2b2_test_hooks.h"

#include <fmt/format.h>

#include <sstream>

#include "cdb/cdb_atom_netlist.h"
#include "fio/fio.h"
#include "host_test/host_test.h"
#include "msg/msg.h"
#include "redb/cdb_re_routing.h"
#include "zcu/cdb_db_entries.h"
#include "zcu/zcu_framework.h"

namespace {
bool g_force_failure = false;
// On test reset the database is emptied and runs succeed again.
const host_test::RESET_HOOK g_reset_u2b2([] {
  U2B2_PORT_MAP_DB::instance().clear();
  g_force_failure = false;
});

std::string logical_name(const U2B2_LOGICAL_PORT& port) {
  // Key text for a logical port: an input of port type 3, index 2 gives "in3[2]".
  return fmt::format("{}{}[{}]", port.is_input ? "in" : "out", port.port_type, port.index);
}

std::string element_name(const CDB_ATOM_NODE* atom) {
  // Every unplaced atom shares the element name UNPLACED; location 4, element 1 gives "L4_1".
  if (atom->get_location_index() == CDB_ATOM_NO_LOCATION) return "UNPLACED";
  return fmt::format("L{}_{}", atom->get_location_index(), atom->get_location_element());
}

bool mappable(const CDB_ATOM_NODE* atom) {
  // Null, dead, hierarchical and blackbox atoms are not mapped.
  return atom && atom->is_alive() && !cdb_is_hierarchical(atom) && !atom->is_blackbox();
}

// The routing of the current design; null before routing.
const CDB_RE_ROUTING* current_routing() {
  ZCU_FRAMEWORK* framework = ZCU_FRAMEWORK::get_zcu_instance();
  CMP_FACADE* facade = framework ? framework->get_facade() : nullptr;
  // Null when there is no framework instance or no facade.
  return facade ? facade->get_current_namespace()->get_db_entries()->get_chip_db_entry()->get_routing() : nullptr;
}

// The element the iterm's route ends at.
std::vector<unsigned> device_ports(const CDB_RE_ROUTING* routing, const CDB_ATOM_ITERM* iterm) {
  // With no routing or no sink index for the iterm, the input gets no device ports.
  const int leaf = routing ? routing->get_sink_index(iterm) : -1;
  const int parent = leaf < 0 ? -1 : routing->get_parent(leaf);
  // Only the sink's direct parent is checked; if it is not an element the result is empty.
  if (parent < 0 || !routing->is_element(parent)) return {};
  return {static_cast<unsigned>(routing->get_id(parent))};
}

// The elements the oterm's net starts on.
std::vector<unsigned> device_ports(const CDB_RE_ROUTING* routing, const CDB_ATOM_OTERM* oterm) {
  std::vector<unsigned> gids;
  const int source = routing ? routing->get_source_index(oterm) : -1;
  if (source < 0) return gids;
  // Walks the source's direct children through first_child and next_sibling, keeping the element
  // ones; deeper nodes are not visited.
  for (int child = routing->get_record(source).first_child; child >= 0;
       child = routing->get_record(child).next_sibling)
    if (routing->is_element(child)) gids.push_back(static_cast<unsigned>(routing->get_id(child)));
  return gids;
}
}  // namespace

U2B2_LOGICAL_PORT U2B2_LOGICAL_PORT_FACTORY::create(const CDB_ATOM_ITERM* iterm) {
  return {iterm->get_my_node(), true, iterm->get_port_type(), iterm->get_port_index()};
}

U2B2_LOGICAL_PORT U2B2_LOGICAL_PORT_FACTORY::create(const CDB_ATOM_OTERM* oterm) {
  return {oterm->get_my_node(), false, oterm->get_port_type(), oterm->get_port_index()};
}

U2B2_PORT_MAP_DB& U2B2_PORT_MAP_DB::instance() {
  static U2B2_PORT_MAP_DB db;
  return db;
}

void U2B2_PORT_MAP_DB::clear() {
  m_stamps.clear();
  m_pins.clear();
  m_device_ports.clear();
  m_runs.clear();
}

void U2B2_PORT_MAP_DB::begin_run() { m_runs.emplace_back(); }

void U2B2_PORT_MAP_DB::map_atom(const CDB_ATOM_NODE* atom) {
  // A map_atom with no run open starts one, so every stamp is at least 1.
  if (m_runs.empty()) begin_run();
  const unsigned id = atom->get_id();
  const std::string element = element_name(atom);
  const CDB_RE_ROUTING* routing = current_routing();
  // Generic over iterms and oterms; both produce the same key form and pin text.
  const auto map_term = [&](const auto* term) {
    const U2B2_LOGICAL_PORT port = U2B2_LOGICAL_PORT_FACTORY::create(term);
    const KEY key{id, logical_name(port)};
    // Pin text is element, WYSIWYG port name and index, such as "L4_1.dataa[0]".
    m_pins[key] = fmt::format("{}.{}[{}]", element, term->get_wysiwyg_port_name(), port.index);
    // Device ports are overwritten on every map and become empty when there is no routing yet.
    m_device_ports[key] = device_ports(routing, term);
  };
  for (const CDB_ATOM_ITERM* iterm : atom->iterms()) map_term(iterm);
  for (const CDB_ATOM_OTERM* oterm : atom->oterms()) map_term(oterm);
  // The stamp is the 1-based count of runs, so an atom mapped in the third run gets 3, and a later
  // re-map replaces it.
  m_stamps[id] = static_cast<int>(m_runs.size());
  m_runs.back().push_back(id);
}

int U2B2_PORT_MAP_DB::get_stamp(unsigned atom_id) const {
  auto it = m_stamps.find(atom_id);
  // 0 for an atom never mapped.
  return it == m_stamps.end() ? 0 : it->second;
}

std::vector<std::string> U2B2_PORT_MAP_DB::get_pin_names(const U2B2_LOGICAL_PORT& port, int map_type) const {
  if (!port.atom) return {};
  auto it = m_pins.find({port.atom->get_id(), logical_name(port)});
  if (it == m_pins.end()) return {};
  // Map type 1 returns the stored pin text; any other value appends ":timing".
  return {map_type == 1 ? it->second : it->second + ":timing"};
}

std::vector<DBCM_PORT_VALUE> U2B2_PORT_MAP_DB::get(const U2B2_LOGICAL_PORT& port, int map_type) const {
  // Only map type 1 has device ports; any other type yields an empty list.
  if (!port.atom || map_type != 1) return {};
  auto it = m_device_ports.find({port.atom->get_id(), logical_name(port)});
  if (it == m_device_ports.end()) return {};
  std::vector<DBCM_PORT_VALUE> values;
  for (unsigned gid : it->second) values.push_back(dbcm_top_level_port_value(gid));
  return values;
}

bool U2B2_PORT_MAP_DB::debug_dump(const std::string& file_name, int map_type, const void*) const {
  std::ostringstream out;
  for (const auto& [key, pin] : m_pins)
    out << key.first << " " << key.second << " " << (map_type == 1 ? pin : pin + ":timing") << "\n";
  std::string error;
  // The result is fio_write_file's answer; its error text is not used.
  return fio_write_file(file_name, out.str(), error);
}

void U2B2_CONFIG_CREATOR_MODULE::set_single_atom_location(const CDB_ATOM_NODE* atom) {
  if (!mappable(atom)) return;
  U2B2_PORT_MAP_DB& db = U2B2_PORT_MAP_DB::instance();
  // Opens a run of its own, so a moved atom gets a fresh stamp; an unmappable atom opens no run.
  db.begin_run();
  db.map_atom(atom);
}

bool u2b2_run_incremental(CDB_ATOM_NETLIST* netlist, const std::set<unsigned>& atom_ids) {
  // Under forced failure no run is opened and nothing is mapped.
  if (g_force_failure) return false;
  U2B2_PORT_MAP_DB& db = U2B2_PORT_MAP_DB::instance();
  db.begin_run();
  // Ids with no atom, or with an unmappable one, are skipped, but the run is still logged,
  // possibly empty.
  for (unsigned id : atom_ids) {
    const CDB_ATOM_NODE* atom = netlist->get_atom_by_id(id);
    if (mappable(atom)) db.map_atom(atom);
  }
  // Counts the run just logged.
  msg_local_debug("U2B2", 2, "Port-mapped %zu atoms\n", db.runs().back().size());
  return true;
}

bool u2b2_run_full(CDB_ATOM_NETLIST* netlist) {
  if (g_force_failure) return false;
  U2B2_PORT_MAP_DB& db = U2B2_PORT_MAP_DB::instance();
  db.begin_run();
  // The flattened traversal still yields hierarchical atoms, which mappable filters out.
  for (const CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN))
    if (mappable(atom)) db.map_atom(atom);
  msg_local_debug("U2B2", 2, "Port-mapped %zu atoms\n", db.runs().back().size());
  return true;
}

bool U2B2_DIRECTOR::work(CDB_CHIP_DB_ENTRY* chip, const U2B2_DIRECTOR_ARGS& args) {
  // Without a chip or an atom netlist nothing runs and false is returned.
  if (!chip || !chip->get_atom_netlist()) return false;
  return args.is_incremental() ? u2b2_run_incremental(chip->get_atom_netlist(), args.incremental_atoms())
                               : u2b2_run_full(chip->get_atom_netlist());
}

namespace host_test {
void u2b2_force_failure(bool on) { g_force_failure = on; }

void u2b2_set_device_ports(const U2B2_LOGICAL_PORT& port, const std::vector<unsigned>& gids) {
  // Writes the key's device ports directly; a later map_atom of the same atom replaces them.
  U2B2_PORT_MAP_DB::instance().m_device_ports[{port.atom->get_id(), logical_name(port)}] = gids;
}
}  // namespace host_test
