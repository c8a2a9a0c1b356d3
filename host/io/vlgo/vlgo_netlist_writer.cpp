/*
 * Writes an atom netlist as one Verilog module. write runs classify first, which sorts I/O pads
 * into input and output ports and gathers the other atoms as logic, refusing any it cannot
 * express. name_nets then names every output term, and only after that is the body written atom by
 * atom, followed by the port header, the declarations, and the cell and block libraries. Every
 * refusal throws std::runtime_error, which the file writer turns into a warning and a false
 * result. Net names and instance names share one used-name set through fresh_name, so they never
 * collide with each other or with a port.
 */
#include "vlgo/vlgo_netlist_writer.h"

#include <fmt/format.h>

#include <stdexcept>

#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_port_names.h"
#include "cut/cut_atom_util.h"
#include "fio/fio.h"
#include "msg/msg.h"
#include "vlgo/vlgo_text.h"

namespace {

// For LUT cells, data A to F (A to H when extended), carry-in and share-in are accepted. Registers
// accept the seven listed ports. classify refuses an unknown port only when it is connected or
// tied to a constant.
bool known_input(const CDB_ATOM_NODE* atom, int type) {
  if (atom->is_lcell_comb()) {
    const int last_data = atom->test_bit(CDB_ATOM_BITS_EXTENDED_LUT) ? DB_DATAH : DB_DATAF;
    return (type >= DB_DATAA && type <= last_data) || type == DB_CARRY_IN || type == DB_SHARE_IN;
  }
  switch (type) {
    case DB_CLOCK:
    case DB_DATA_IN:
    case DB_ENA:
    case DB_SCLR:
    case DB_ACLR:
    case DB_SDATA:
    case DB_SLOAD: return true;
    default: return false;
  }
}

// The name suffix of an output that is not the atom's data output.
const char* output_suffix(int type) {
  switch (type) {
    case DB_COMB_OUT: return "~comb";
    case DB_SUM_OUT: return "~sum";
    case DB_CARRY_OUT: return "~cout";
    case DB_SHARE_OUT: return "~shareout";
    default: return "~q";
  }
}

}  // namespace

// This forms a Verilog escaped identifier. Whitespace would end the identifier early, so it
// becomes '_', and the trailing space is the identifier's terminator. For example, "a b" gives
// "\a_b ".
std::string vlgo_escaped(const std::string& name) {
  std::string out = "\\";
  for (char c : name) out += (c == ' ' || c == '\t' || c == '\n' || c == '\r') ? '_' : c;
  out += ' ';
  return out;
}

// classify and name_nets must come first, because net_of uses at() on m_net_names. The body is
// built before the header because writing it fills block_buses, m_block_modules and the flags that
// cell_library and block_library read.
std::string VLGO_TEXT::write() {
  classify();
  name_nets();
  std::string body, block_buses;
  for (const CDB_ATOM_NODE* atom : m_logic) {
    if (atom->is_lutram())
      write_column(atom, block_buses, body);
    else if (vlgo_is_block(atom))
      write_block(atom, block_buses, body);
    else if (atom->is_lcell_comb())
      write_lut(atom, body);
    else if (CUT_VIMO_UTIL::is_ff_bypassed(atom))  // a wire from its data input
      body += fmt::format("  assign {} = {};\n", net_of(atom->get_data_oterm()),
                          input_value(atom->get_input_term_by_type(DB_DATA_IN), "1'b0"));
    else
      write_register(atom, body);
  }
  for (const CDB_ATOM_NODE* pad : m_outputs) {
    const std::string source = input_value(pad_input(pad));
    // Nothing is assigned when name_nets already gave the driving net the port's own name.
    if (source != vlgo_escaped(pad->get_name()))
      body += fmt::format("  assign {} = {};\n", vlgo_escaped(pad->get_name()), source);
  }
  std::string text = fmt::format("// Atom netlist of {} atoms\nmodule {}(", m_atom_count,
                                 vlgo_escaped(m_module_name));
  const char* separator = "";
  for (const auto* list : {&m_inputs, &m_outputs})
    for (const CDB_ATOM_NODE* pad : *list) {
      text += separator + vlgo_escaped(pad->get_name());
      separator = ", ";
    }
  text += ");\n";
  for (const CDB_ATOM_NODE* pad : m_inputs)
    text += fmt::format("  input {};\n", vlgo_escaped(pad->get_name()));
  for (const CDB_ATOM_NODE* pad : m_outputs)
    text += fmt::format("  output {};\n", vlgo_escaped(pad->get_name()));
  // Registers that are not bypassed get reg, because always blocks assign them. A register with an
  // asynchronous clear also gets its cleared wire.
  for (const CDB_ATOM_NODE* atom : m_logic) {
    const bool state = atom->is_ff() && !CUT_VIMO_UTIL::is_ff_bypassed(atom);
    for (const CDB_ATOM_OTERM* oterm : atom->oterms()) {
      text += fmt::format("  {} {};\n", state ? "reg" : "wire", net_of(oterm));
      if (const auto cleared = m_cleared_names.find(oterm); cleared != m_cleared_names.end())
        text += fmt::format("  wire {};\n", vlgo_escaped(cleared->second));
    }
  }
  text += block_buses;
  text += body;
  text += "endmodule\n";
  text += cell_library();
  text += block_library();
  return text;
}

// The message names the atom's id and name. write catches the exception and reports it as a
// warning.
void VLGO_TEXT::refuse(const CDB_ATOM_NODE* atom, const std::string& why) {
  throw std::runtime_error(fmt::format("atom {} '{}' {}", atom->get_id(), atom->get_name(), why));
}

const CDB_ATOM_ITERM* VLGO_TEXT::pad_input(const CDB_ATOM_NODE* pad) {
  // This returns the first input term, or null when the pad has none.
  for (const CDB_ATOM_ITERM* iterm : pad->iterms()) return iterm;
  return nullptr;
}

// Sorts the atoms into ports and logic and refuses what cannot be written.
void VLGO_TEXT::classify() {
  for (const CDB_ATOM_NODE* atom : m_netlist->nodes()) {
    ++m_atom_count;
    if (atom->is_io_pad()) {
      // A pad that both drives and reads, or does neither, is refused.
      const bool drives = atom->get_output_count() > 0 && atom->get_single_oterm();
      const bool reads = pad_input(atom) != nullptr;
      if (drives == reads) refuse(atom, "is an I/O pad that is neither only an input nor only an output");
      (drives ? m_inputs : m_outputs).push_back(atom);
      // Port names must be unique, because each one names both a port and a net.
      if (!m_port_names.insert(atom->get_name()).second) refuse(atom, "repeats a port name");
      continue;
    }
    if (atom->is_lutram()) check_column(atom);
    if (atom->is_lutram() || vlgo_is_block(atom)) {
      m_logic.push_back(atom);
      continue;
    }
    // After the columns and blocks, only LUT cells and registers get this far.
    if (!atom->is_lcell_comb() && !atom->is_ff()) refuse(atom, "is of a kind the Verilog writer does not know");
    check_outputs(atom);
    for (const CDB_ATOM_ITERM* iterm : atom->iterms())
      if (!known_input(atom, iterm->get_port_type()) && (iterm->is_connected() || iterm->is_vcc_or_gnd()))
        refuse(atom, fmt::format("uses input {}, which the Verilog writer does not support",
                                 cdb_input_port_name(iterm->get_port_type())));
    m_logic.push_back(atom);
  }
}

void VLGO_TEXT::check_outputs(const CDB_ATOM_NODE* atom) const {
  if (atom->get_output_count() == 0) refuse(atom, "has no output");
  for (const CDB_ATOM_OTERM* oterm : atom->oterms()) {
    const int type = oterm->get_port_type();
    const bool known = atom->is_ff() ? type == DB_REG_OUT
                                     : type == DB_COMB_OUT || type == DB_SUM_OUT || type == DB_CARRY_OUT ||
                                           type == DB_SHARE_OUT;
    if (!known || oterm->get_port_index() != 0)
      refuse(atom, fmt::format("has output {}, which the Verilog writer does not support",
                               cdb_output_port_name(type)));
  }
}

// Inputs name their nets by the port. An output port names the net that
// drives it, unless an input port or an earlier output port named it
// already; that keeps a register that drives a port under the port's name
// (not one with an asynchronous clear: the port shows the cleared value).
// Other nets are named after their atom, made unique; an atom's outputs
// other than its data output get a suffix.
void VLGO_TEXT::name_nets() {
  // Seeding the used names with the port names keeps generated names off every port.
  m_used_names = m_port_names;
  for (const CDB_ATOM_NODE* pad : m_inputs) m_net_names[pad->get_single_oterm()] = pad->get_name();
  for (const CDB_ATOM_NODE* pad : m_outputs) {
    const CDB_ATOM_ITERM* iterm = pad_input(pad);
    const CDB_ATOM_OTERM* source = iterm->get_source();
    // An inverted source, or a register with an asynchronous clear, keeps its own name, and the
    // port gets an assign. emplace keeps a name set earlier, so a second port on the same net also
    // gets an assign.
    if (source && !iterm->is_inverted() && !has_async_clear(source->get_my_node()))
      m_net_names.emplace(source, pad->get_name());
  }
  for (const CDB_ATOM_NODE* atom : m_logic) {
    for (const CDB_ATOM_OTERM* oterm : atom->oterms()) {
      if (m_net_names.count(oterm)) continue;
      std::string name = atom->get_name().empty() ? fmt::format("atom{}", atom->get_id()) : atom->get_name();
      if (oterm != atom->get_data_oterm()) name += output_suffix(oterm->get_port_type());
      // A taken name first gets the atom id, and fresh_name then appends '~' until the name is
      // unique. For example, if "x" is taken and the id is 7, the name becomes "x~7", or "x~7~" if
      // that is taken too.
      if (m_used_names.count(name)) name = fmt::format("{}~{}", name, atom->get_id());
      m_net_names[oterm] = fresh_name(name);
    }
    // Readers reach this wire through value_of, so they see the value with the clear applied.
    if (atom->is_ff() && has_async_clear(atom))
      m_cleared_names[atom->get_data_oterm()] = fresh_name(m_net_names.at(atom->get_data_oterm()) + "~aclr");
  }
}

// The name is returned and reserved, so a later call with the same base gets a different name.
std::string VLGO_TEXT::fresh_name(std::string base) {
  while (m_used_names.count(base)) base += "~";
  m_used_names.insert(base);
  return base;
}

std::string VLGO_TEXT::net_of(const CDB_ATOM_OTERM* oterm) const { return vlgo_escaped(m_net_names.at(oterm)); }

std::string VLGO_TEXT::value_of(const CDB_ATOM_OTERM* oterm) const {
  const auto cleared = m_cleared_names.find(oterm);
  return cleared == m_cleared_names.end() ? net_of(oterm) : vlgo_escaped(cleared->second);
}

// A missing term or one without a source yields `open`. A constant yields 1'b1 or 1'b0, and an
// inverted input is prefixed with '~'.
std::string VLGO_TEXT::input_value(const CDB_ATOM_ITERM* iterm, const char* open) const {
  if (!iterm) return open;
  if (iterm->is_vcc_or_gnd()) return iterm->is_logical_vcc() ? "1'b1" : "1'b0";
  const CDB_ATOM_OTERM* source = iterm->get_source();
  if (!source) return open;
  return iterm->is_inverted() ? fmt::format("~{}", value_of(source)) : value_of(source);
}

std::string VLGO_NETLIST_WRITER::to_text(const CDB_ATOM_NETLIST* netlist, const std::string& module_name,
                                         const VLGO_COLUMN_CONTENTS& column_contents) {
  return VLGO_TEXT(netlist, module_name, column_contents).write();
}

// Only std::runtime_error is caught here, and any other exception passes through. The file is
// written only when all the text was produced, so a refused netlist leaves `path` untouched.
bool VLGO_NETLIST_WRITER::write(const CDB_ATOM_NETLIST* netlist, const std::string& module_name,
                                const std::string& path, const VLGO_COLUMN_CONTENTS& column_contents) {
  std::string text;
  try {
    text = to_text(netlist, module_name, column_contents);
  } catch (const std::runtime_error& e) {
    msg_warning("VLGO", fmt::format("cannot write '{}' as Verilog: {}", path, e.what()).c_str());
    return false;
  }
  std::string error;
  if (!fio_write_file(path, text, error)) {
    msg_warning("VLGO", fmt::format("{}: {}", path, error).c_str());
    return false;
  }
  return true;
}
