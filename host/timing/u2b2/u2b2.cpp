#include "u2b2/u2b2.h"
#include "u2b2/u2b2_test_hooks.h"

#include <fmt/format.h>

#include <sstream>

#include "cdb/cdb_atom_netlist.h"
#include "fio/fio.h"
#include "host_test/host_test.h"
#include "msg/msg.h"
#include "zcu/cdb_db_entries.h"

namespace {
bool g_force_failure = false;
const host_test::RESET_HOOK g_reset_u2b2([] {
  U2B2_PORT_MAP_DB::instance().clear();
  g_force_failure = false;
});

std::string logical_name(const U2B2_LOGICAL_PORT& port) {
  return fmt::format("{}{}[{}]", port.is_input ? "in" : "out", port.port_type, port.index);
}

std::string element_name(const CDB_ATOM_NODE* atom) {
  if (atom->get_location_index() == CDB_ATOM_NO_LOCATION) return "UNPLACED";
  return fmt::format("L{}_{}", atom->get_location_index(), atom->get_location_element());
}

bool mappable(const CDB_ATOM_NODE* atom) {
  return atom && atom->is_alive() && !cdb_is_hierarchical(atom) && !atom->is_blackbox();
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
  m_runs.clear();
}

void U2B2_PORT_MAP_DB::begin_run() { m_runs.emplace_back(); }

void U2B2_PORT_MAP_DB::map_atom(const CDB_ATOM_NODE* atom) {
  if (m_runs.empty()) begin_run();
  const unsigned id = atom->get_id();
  const std::string element = element_name(atom);
  for (const CDB_ATOM_ITERM* iterm : atom->iterms()) {
    const U2B2_LOGICAL_PORT port = U2B2_LOGICAL_PORT_FACTORY::create(iterm);
    m_pins[{id, logical_name(port)}] = fmt::format("{}.{}[{}]", element, iterm->get_wysiwyg_port_name(), port.index);
  }
  for (const CDB_ATOM_OTERM* oterm : atom->oterms()) {
    const U2B2_LOGICAL_PORT port = U2B2_LOGICAL_PORT_FACTORY::create(oterm);
    m_pins[{id, logical_name(port)}] = fmt::format("{}.{}[{}]", element, oterm->get_wysiwyg_port_name(), port.index);
  }
  m_stamps[id] = static_cast<int>(m_runs.size());
  m_runs.back().push_back(id);
}

int U2B2_PORT_MAP_DB::get_stamp(unsigned atom_id) const {
  auto it = m_stamps.find(atom_id);
  return it == m_stamps.end() ? 0 : it->second;
}

std::vector<std::string> U2B2_PORT_MAP_DB::get(const U2B2_LOGICAL_PORT& port, int map_type) const {
  if (!port.atom) return {};
  auto it = m_pins.find({port.atom->get_id(), logical_name(port)});
  if (it == m_pins.end()) return {};
  return {map_type == 1 ? it->second : it->second + ":timing"};
}

bool U2B2_PORT_MAP_DB::debug_dump(const std::string& file_name, int map_type, const void*) const {
  std::ostringstream out;
  for (const auto& [key, pin] : m_pins)
    out << key.first << " " << key.second << " " << (map_type == 1 ? pin : pin + ":timing") << "\n";
  std::string error;
  return fio_write_file(file_name, out.str(), error);
}

void U2B2_CONFIG_CREATOR_MODULE::set_single_atom_location(const CDB_ATOM_NODE* atom) {
  if (!mappable(atom)) return;
  U2B2_PORT_MAP_DB& db = U2B2_PORT_MAP_DB::instance();
  db.begin_run();
  db.map_atom(atom);
}

bool u2b2_run_incremental(CDB_ATOM_NETLIST* netlist, const std::set<unsigned>& atom_ids) {
  if (g_force_failure) return false;
  U2B2_PORT_MAP_DB& db = U2B2_PORT_MAP_DB::instance();
  db.begin_run();
  for (unsigned id : atom_ids) {
    const CDB_ATOM_NODE* atom = netlist->get_atom_by_id(id);
    if (mappable(atom)) db.map_atom(atom);
  }
  msg_local_debug("U2B2", 2, "Port-mapped %zu atoms\n", db.runs().back().size());
  return true;
}

bool u2b2_run_full(CDB_ATOM_NETLIST* netlist) {
  if (g_force_failure) return false;
  U2B2_PORT_MAP_DB& db = U2B2_PORT_MAP_DB::instance();
  db.begin_run();
  for (const CDB_ATOM_NODE* atom : netlist->nodes(CDB_TRAVERSE::FLATTEN))
    if (mappable(atom)) db.map_atom(atom);
  msg_local_debug("U2B2", 2, "Port-mapped %zu atoms\n", db.runs().back().size());
  return true;
}

bool U2B2_DIRECTOR::work(CDB_CHIP_DB_ENTRY* chip, const U2B2_DIRECTOR_ARGS& args) {
  if (!chip || !chip->get_atom_netlist()) return false;
  return args.is_incremental() ? u2b2_run_incremental(chip->get_atom_netlist(), args.incremental_atoms())
                               : u2b2_run_full(chip->get_atom_netlist());
}

namespace host_test {
void u2b2_force_failure(bool on) { g_force_failure = on; }
}  // namespace host_test
