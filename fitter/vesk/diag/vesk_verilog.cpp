/*
 * Writes a region of the atom netlist as a structural Verilog module into the vdump directory.
 * Construction builds the sub-netlist, chooses the family's register cell type, and fixes the port
 * wires and the black-box input wires. Each write then adds wires for the region's current
 * internal outputs, writes the cells and assignments, and releases those wires, so every write
 * reflects the netlist at that moment. Wire records live in m_wires, ordered by name, and are
 * shared through a reference count. Dumps named by text take a process-wide index that is kept in
 * an index file.
 */
#include "diag/vesk_verilog.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_port_names.h"
#include "cut/cut_parameter_util.h"
#include "design/vesk_debug.h"
#include "dev/dev_family.h"
#include "fio/fio.h"
#include "fio/fio_stream.h"
#include "h/vesk_design.h"
#include "util/vesk_message.h"
#include "util/vesk_ofile.h"
#include "wys/wys_info.h"

namespace {

constexpr const char* DUMP_DIRECTORY = "vdump";
constexpr const char* INDEX_FILE = "vdump/vdump_index.txt";
// snprintf truncates anything past 127 characters, so longer names are cut short.
constexpr int NAME_BUFFER = 128;

// The process-wide dump counter. It is reloaded from the index file whenever an index is taken.
int s_dump_index = 0;

// Formats into a fixed buffer. For example, "%03d_%010u" of 7 and 42 yields "007_0000000042".
template <typename... ARGS>
std::string bounded(const char* format, ARGS... args) {
  char buffer[NAME_BUFFER];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

void report(const char* expression, int line) {
  MSG_INTERNAL_ERROR::report(expression, "VESK", __FILE__, line);
}

// The index stored after the first ':' of the first line (leading blanks
// and a sign allowed, trailing text ignored). A file without a number there,
// or with one out of range, numbers from 0 again: a debug file must not end
// the compile, and the dumper's destructor writes the file anew.
int read_dump_index() {
  std::tavrin_ifstream in;
  in.open(INDEX_FILE);
  std::string line;
  std::getline(in, line);
  // "index_cookie:12" yields the text "12" and so the value 12. A line with no colon is parsed
  // whole.
  const size_t colon = line.find(':');
  const std::string text = colon == std::string::npos ? line : line.substr(colon + 1);
  char* end = nullptr;
  // errno is cleared so that only this strtol can leave ERANGE. The int bounds matter where long
  // is wider than int.
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  // An unchanged end pointer means no digits were read.
  if (end == text.c_str() || errno == ERANGE || value < INT_MIN || value > INT_MAX) {
    vesk_print_message(2, "Index file %s is unreadable; dumps are numbered from 0", INDEX_FILE);
    return 0;
  }
  return static_cast<int>(value);
}

// Failures are ignored: the index only numbers later dumps.
void write_dump_index(int value) {
  std::tavrin_ofstream out;
  // Truncating replaces the old contents. The "index_cookie:" prefix matches what read_dump_index
  // skips when it splits at the first colon.
  out.open(INDEX_FILE, static_cast<int>(std::ios_base::out | std::ios_base::trunc));
  if (out.is_open()) out << "index_cookie:" << value;
}

// The index comes from the file when it exists, which overrides the in-memory counter. Otherwise
// the directory and a zero file are created. The function returns the current value and then
// advances it. For example, a file holding 5 returns 5 and leaves 6, which the destructor writes
// back.
int take_dump_index() {
  if (osi_exists(INDEX_FILE)) {
    s_dump_index = read_dump_index();
  } else {
    if (!FIO_FILE_SYSTEM::exists(DUMP_DIRECTORY)) FIO_FILE_SYSTEM::mkdir(DUMP_DIRECTORY);
    write_dump_index(0);
    s_dump_index = 0;
  }
  return s_dump_index++;
}

// An assignment of a wire list under its heading, one item a line, the
// closing text after the last; nothing for an empty list, since Verilog has
// no empty concatenation.
void write_assignment(std::ostream& out, const char* heading, const char* opening,
                      const std::vector<std::string>& names, const char* closing) {
  if (names.empty()) return;
  out << "// " << heading << " wire assignments\n" << opening << "\n";
  // Every item after the first is preceded by a comma and a newline. For example, a and b become "
  // a,\n    b" followed by the closing text.
  for (size_t i = 0; i < names.size(); ++i) out << (i ? ",\n" : "") << VESK_VERILOG_INDENT << names[i];
  out << closing << "\n\n";
}

}  // namespace

std::string VESK_VERILOG_WIRE::declaration() const {
  // For example, width 8 gives "[7:0] name", while width 1 gives the bare name.
  return width > 1 ? vesk_format("[%u:0] %s", width - 1u, name.c_str()) : name;
}

// Reads the counter without advancing it.
int VESK_VERILOG::next_dump_index() { return s_dump_index; }

VESK_VERILOG::VESK_VERILOG(const std::vector<CDB_ATOM_NODE*>& atoms, unsigned depth, unsigned number,
                           int index, CDB_ATOM_OTERM* clock) {
  // Number 42 gives "0000000042", or "003_0000000042" when the index is 3. The index file is not
  // touched here.
  m_name = index == -1 ? bounded("%010u", number) : bounded("%03d_%010u", index, number);
  init(atoms, depth, clock);
}

VESK_VERILOG::VESK_VERILOG(const std::vector<CDB_ATOM_NODE*>& atoms, unsigned depth,
                           const std::string& text1, const std::string& text2, CDB_ATOM_OTERM* clock) {
  const int index = take_dump_index();
  m_name = bounded("%03d_%s_%s", index, text1.c_str(), text2.c_str());
  init(atoms, depth, clock);
}

// Dumps a single atom's cone with no clock, named after the atom's id.
VESK_VERILOG::VESK_VERILOG(CDB_ATOM_NODE* atom, unsigned depth, int index)
    : VESK_VERILOG(std::vector<CDB_ATOM_NODE*>{atom}, depth, atom->get_id(), index, nullptr) {}

// m_wires owns every record except the clock wire. The index file is written back even when this
// dumper took no index.
VESK_VERILOG::~VESK_VERILOG() {
  for (VESK_VERILOG_WIRE* wire : m_wires) delete wire;
  write_dump_index(s_dump_index);
}

// The sub-netlist must be built first, because build_ports reads its clock, inputs and outputs.
// The register type must be set before build_ports, because get_wire asks cell_type for the port
// map. An unsupported family reports an internal error and leaves the type as NONE.
void VESK_VERILOG::init(const std::vector<CDB_ATOM_NODE*>& atoms, unsigned depth, CDB_ATOM_OTERM* clock) {
  m_nl.build(atoms, depth, clock);
  m_family = VESK_DESIGN::Get()->get_family();
  m_register_primitive = DEV_FAMILY_MANAGER().test_trait_of(static_cast<DEV_FAMILY_ENUM>(m_family),
                                                            DEV_FAMILY_TRAIT_REGISTER_PRIMITIVE);
  m_cut_util = std::make_unique<CUT_UTIL>(m_family);
  switch (m_family) {
    case DEV_FAMILY_BRENLOW20KT:
    case DEV_FAMILY_SOLBRIGHT: m_register_type = CDB_WYSIWYG_FF_BRENLOW_SOLBRIGHT; break;
    case DEV_FAMILY_MORROWDALE: m_register_type = CDB_WYSIWYG_FF_MORROWDALE; break;
    case DEV_FAMILY_VARNEL: m_register_type = CDB_WYSIWYG_FF_VARNEL; break;
    default: report("Family unsupported", __LINE__);
  }
  build_ports();
  build_black_box_wires();
}

CDB_WYSIWYG_TYPE VESK_VERILOG::cell_type(const CDB_ATOM_NODE* atom) const {
  return atom->is_ff() ? m_register_type : atom->get_wysiwyg_type();
}

void VESK_VERILOG::build_ports() {
  // The clock wire is owned apart from m_wires, so it is never declared through the wire set.
  if (CDB_ATOM_OTERM* clock = m_nl.get_clock()) {
    m_clock_wire = std::make_unique<VESK_VERILOG_WIRE>(VESK_VERILOG_WIRE{"clk", 1, 1, true, true, false});
    m_port_wires.set(CDB_ATOM_LOGICAL_PORT(clock), m_clock_wire.get());
  }
  // Resets are named by their order among the inputs, for example reset_00 and then reset_01. Each
  // takes width 1 and one reference.
  unsigned resets = 0;
  for (const CDB_ATOM_LOGICAL_PORT& port : m_nl.inputs()) {
    CDB_ATOM_OTERM* oterm = vesk_oterm_of_logical_port(port);
    // Ports without a driving output, and the clock already mapped above, are skipped.
    if (!oterm || oterm == m_nl.get_clock()) continue;
    if (m_nl.resets().contains(port)) {
      auto* wire = new VESK_VERILOG_WIRE{bounded("reset_%02u", resets++), 1, 1, true, true, true};
      const bool inserted = m_wires.insert(wire).second;
      if (!inserted) report("p.second", __LINE__);
      m_port_wires.set(port, wire);
    } else {
      // Data inputs and outputs are both keyed by their port in m_port_wires. Their records come
      // from get_wire, so they share names and counts with any internal use.
      m_port_wires.set(port, get_wire(oterm, true, true, false));
    }
  }
  for (const CDB_ATOM_LOGICAL_PORT& port : m_nl.outputs()) {
    CDB_ATOM_OTERM* oterm = vesk_oterm_of_logical_port(port);
    if (!oterm || oterm == m_nl.get_clock()) continue;
    m_port_wires.set(port, get_wire(oterm, true, false, false));
  }
}

void VESK_VERILOG::build_black_box_wires() {
  // A record is made for each boundary input. The port index is appended only when it is non-zero,
  // so bit 2 of atom 17 becomes "I_17_<port>_2".
  for (CDB_ATOM_ITERM* iterm : m_nl.boundary_iterms()) {
    const CDB_ATOM_NODE* atom = iterm->get_my_node();
    std::string name =
        bounded("I_%d_%s", atom->get_id(), cdb_input_port_name(iterm->get_port_type()).c_str());
    if (iterm->get_port_index() != 0) name += bounded("_%d", iterm->get_port_index());
    m_black_box_wires.set(CDB_ATOM_LOGICAL_PORT(iterm), VESK_VERILOG_WIRE{name, 1, 1, true, true, false});
  }
}

VESK_VERILOG_WIRE* VESK_VERILOG::get_wire(CDB_ATOM_OTERM* oterm, bool is_port, bool is_input_port,
                                          bool is_reset_port) {
  // Neither the clock nor an output marked as reset may come through here.
  if (!(oterm != m_nl.get_clock() && (!is_reset_port || is_input_port)))
    report("oterm != m_nl.get_clock() && (!is_reset_port || is_input_port)", __LINE__);
  const CDB_ATOM_NODE* atom = oterm->get_my_node();
  const CDB_WYSIWYG_TYPE type = cell_type(atom);
  const CDB_WYSIWYG_PORT_MAP* map = WYS_INFO::get_port_map(type, 1);
  const int max_ports = WYS_INFO::get_port_map_size(type, 1);
  int index = 0;
  while (index < max_ports && !(map[index].direction == 1 && oterm->is_used_as(map[index].type))) ++index;
  if (!(index < max_ports)) report("index < max_ports", __LINE__);

  auto* wire = new VESK_VERILOG_WIRE{
      bounded("O_%d_%s", atom->get_id(), cdb_output_port_name(map[index].type).c_str()),
      static_cast<uint16_t>(map[index].size), 0, is_port, is_input_port, is_reset_port};
  // The name depends only on the atom and the port type, so every bit of one bus maps to one
  // record. A duplicate is deleted and the existing record reused, provided its port flags agree.
  auto [it, inserted] = m_wires.insert(wire);
  if (!inserted) {
    delete wire;
    wire = *it;
    if (!(!is_port || (wire->port && wire->input_port == is_input_port && wire->reset_port == is_reset_port)))
      report("!is_port || (tmp_wire->port && tmp_wire->input_port == is_input_port && "
             "tmp_wire->reset_port == is_reset_port)",
             __LINE__);
  }
  // Each caller holds one reference, which release_internal_wires later gives back.
  ++wire->refcount;
  return wire;
}

const VESK_VERILOG_WIRE& VESK_VERILOG::find_wire(const CDB_ATOM_OTERM* oterm) const {
  static const VESK_VERILOG_WIRE EMPTY{"", 0, 0, false, false, false};
  // An output without fanout, or a null one, gets a record with an empty name.
  if (!oterm || !oterm->has_fanout(CDB_TRAVERSE::FLATTEN)) return EMPTY;
  const CDB_ATOM_LOGICAL_PORT port(oterm);
  // A port wire takes precedence over an internal wire for the same output.
  if (auto it = m_port_wires.find(port); it != m_port_wires.end()) return *it->second;
  auto elem = m_internal_wires.find(port);
  if (!(elem != m_internal_wires.end())) report("elem != m_internal_wires.end()", __LINE__);
  return *elem->second;
}

std::string VESK_VERILOG_WIRE::bit_name(unsigned index) const {
  // A bus gives "name[3]" for bit 3, and a single bit gives the bare name.
  return width > 1 ? bounded("%s[%u]", name.c_str(), index) : name;
}

std::string VESK_VERILOG::wire_bit_name(const CDB_ATOM_OTERM* oterm) const {
  return find_wire(oterm).bit_name(oterm->get_port_index());
}

void VESK_VERILOG::build_internal_wires(const VESK_ATOM_ID_SET& atoms) {
  // The previous write must have released its internal wires.
  VESK_ASSERT(m_internal_wires.empty());
  for (CDB_ATOM_NODE* atom : atoms)
    for (CDB_ATOM_OTERM* oterm : atom->oterms())
      if (oterm->has_fanout(CDB_TRAVERSE::FLATTEN) && !m_port_wires.contains(CDB_ATOM_LOGICAL_PORT(oterm)))
        m_internal_wires.set(CDB_ATOM_LOGICAL_PORT(oterm), get_wire(oterm, false, false, false));
}

void VESK_VERILOG::release_internal_wires() {
  for (auto& [port, wire] : m_internal_wires) {
    // A record that is still held, for example by a port, stays. Only the last release removes and
    // deletes it.
    if (--wire->refcount != 0) continue;
    VESK_ASSERT(!wire->port);
    m_wires.erase(wire);
    delete wire;
  }
  m_internal_wires.clear();
}

void VESK_VERILOG::write(const char* tag, const char* module_name, VESK_LOG_CHANNEL* channel) {
  // Atoms are collected on each write, so a golden and an improved write can differ in cells while
  // their ports stay the same.
  const VESK_ATOM_ID_SET atoms = m_nl.collect_atoms();
  VESK_OFILE file(DUMP_DIRECTORY, bounded("%s_%s", m_name.c_str(), tag).c_str(), "v", channel);
  write_module(file, module_name, atoms);
  // Only a file that has a path is recorded for remove_files.
  if (!file.path().empty()) m_files.push_back(file.path());
}

void VESK_VERILOG::write_module(VESK_OFILE& file, const char* module_name, const VESK_ATOM_ID_SET& atoms) {
  std::ostream& out = file.stream();
  // The header is sized before internal wires are added, so the count covers port records plus
  // black-box wires, which are counted as outputs. A count of 0 still declares [0:0].
  unsigned data_inputs = 0, resets = 0, outputs = m_black_box_wires.size();
  for (const VESK_VERILOG_WIRE* wire : m_wires) {
    if (wire->input_port) (wire->reset_port ? resets : data_inputs) += 1;
    else ++outputs;
  }
  auto upper = [](unsigned count) { return count ? count - 1 : 0; };
  out << "//\n// File " << file.path() << " generated by VESK_VERILOG\n//\n";
  out << "module " << module_name << " (data_in, clk, reset, data_out);\n";
  out << "input [" << upper(data_inputs) << ":0] data_in;\n";
  out << "input [" << upper(resets) << ":0] reset;\n";
  out << "input clk;\n";
  out << "output [" << upper(outputs) << ":0] data_out;\n\n";

  // Internal wires are built after the header and before the declarations, so the declarations
  // include them.
  build_internal_wires(atoms);
  for (const VESK_VERILOG_WIRE* wire : m_wires) out << "wire " << wire->declaration() << ";\n";
  out << "\n";
  for (const char* net : {"gnd", "vcc", "unconnected"}) out << "wire " << net << ";\n";
  out << "\nassign gnd = 1'b0;\nassign vcc = 1'b1;\nassign unconnected = 1'bx;\n\n";
  for (const char* net : {"devclrn", "devpor", "devoe"}) out << "tri1 " << net << ";\n";
  out << "\n";
  for (CDB_ATOM_NODE* atom : atoms) {
    write_cell(atom, file);
    write_defparams(atom, file);
  }

  out << "\n// Black-Box wire assignments\n";
  for (const auto& [port, wire] : m_black_box_wires) {
    const CDB_ATOM_ITERM* iterm = VESK_DESIGN::Get()->get_iterm_of_logical_port(port);
    if (!iterm) continue;
    // An inverted black-box input is written as the negation of its driver's wire.
    out << "assign " << wire.name << " = " << (iterm->is_inverted() ? "!" : "")
        << find_wire(iterm->get_source(CDB_TRAVERSE::FLATTEN)).name << ";\n";
  }
  out << "\n";
  write_carried_outputs(out);
  // Released only after every find_wire that needs internal wires has run, including the cells and
  // the carried outputs.
  release_internal_wires();

  std::vector<std::string> names;
  // m_wires iterates by name, so each concatenation lists its wires alphabetically. The black-box
  // wires lead the output list.
  for (const VESK_VERILOG_WIRE* wire : m_wires)
    if (wire->input_port && !wire->reset_port) names.push_back(wire->name);
  write_assignment(out, "Input", "assign {", names, " } = data_in;");

  names.clear();
  for (const auto& [port, wire] : m_black_box_wires) names.push_back(wire.name);
  for (const VESK_VERILOG_WIRE* wire : m_wires)
    if (!wire->input_port) names.push_back(wire->name);
  write_assignment(out, "Output", "assign data_out = {", names, " };");

  names.clear();
  for (const VESK_VERILOG_WIRE* wire : m_wires)
    if (wire->reset_port) names.push_back(wire->name);
  write_assignment(out, "Reset", "assign {", names, " } = reset;");
  out << "endmodule\n";
}

// Writes an assignment for each output port that is carried by a driver other than its own. The
// lines are sorted so that repeated writes come out in the same order.
void VESK_VERILOG::write_carried_outputs(std::ostream& out) const {
  std::vector<std::string> lines;
  for (const CDB_ATOM_LOGICAL_PORT& port : m_nl.outputs()) {
    const CDB_ATOM_OTERM* carrier = m_nl.output_carrier(port);
    const auto wire_of_port = m_port_wires.find(port);
    if (!carrier || carrier == vesk_oterm_of_logical_port(port) || wire_of_port == m_port_wires.end()) continue;
    const VESK_VERILOG_WIRE& wire = *wire_of_port->second;
    lines.push_back("assign " + wire.bit_name(port.get_index()) + " = " + wire_bit_name(carrier) + ";\n");
  }
  if (lines.empty()) return;
  std::sort(lines.begin(), lines.end());
  out << "// Outputs carried by other drivers\n";
  for (const std::string& line : lines) out << line;
  out << "\n";
}

void VESK_VERILOG::remove_files() {
  for (const std::string& path : m_files) osi_native_remove(path);
  m_files.clear();
}
