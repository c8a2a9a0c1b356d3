#include "vlgo/vlgo_netlist_writer.h"

#include <fmt/format.h>

#include <cstdio>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_port_names.h"
#include "cga/cga.h"
#include "cut/cut_atom_util.h"
#include "fio/fio.h"
#include "msg/msg.h"

namespace {

// Index bit j of the mask is input j LOW, so each level of the mux tree takes
// the lower half of the table when its input is high.
constexpr const char* LUT_CELL = R"(
module VLGO_LUT #(parameter [63:0] MASK = 64'h0) (input A, B, C, D, E, F, output Z);
  wire [31:0] s5 = F ? MASK[31:0] : MASK[63:32];
  wire [15:0] s4 = E ? s5[15:0] : s5[31:16];
  wire [7:0] s3 = D ? s4[7:0] : s4[15:8];
  wire [3:0] s2 = C ? s3[3:0] : s3[7:4];
  wire [1:0] s1 = B ? s2[1:0] : s2[3:2];
  assign Z = A ? s1[0] : s1[1];
endmodule
)";

// An extended LUT: H high reads the lower half with A to E, H low the upper
// half with A, B, F, G, E on its index bits 0 to 4 (each index bit an input low).
constexpr const char* EXTENDED_LUT_CELL = R"(
module VLGO_XLUT #(parameter [63:0] MASK = 64'h0) (input A, B, C, D, E, F, G, H, output Z);
  wire [4:0] lower = {~E, ~D, ~C, ~B, ~A};
  wire [4:0] upper = {~E, ~G, ~F, ~B, ~A};
  assign Z = H ? MASK[lower] : MASK[32 + upper];
endmodule
)";

// Every name is written escaped: any atom name is then a legal identifier.
std::string escaped(const std::string& name) {
  std::string out = "\\";
  for (char c : name) out += (c == ' ' || c == '\t' || c == '\n' || c == '\r') ? '_' : c;
  out += ' ';
  return out;
}

class VLGO_TEXT {
 public:
  VLGO_TEXT(const CDB_ATOM_NETLIST* netlist, const std::string& module_name)
      : m_netlist(netlist), m_module_name(module_name) {}

  std::string write() {
    classify();
    name_nets();
    std::string body;
    for (const CDB_ATOM_NODE* atom : m_logic) {
      if (atom->is_lcell_comb())
        write_lut(atom, body);
      else if (CUT_VIMO_UTIL::is_ff_bypassed(atom))  // a wire from its data input
        body += fmt::format("  assign {} = {};\n", net_of(atom->get_single_oterm()),
                            input_value(atom->get_input_term_by_type(DB_DATA_IN)));
      else
        write_register(atom, body);
    }
    for (const CDB_ATOM_NODE* pad : m_outputs) {
      const std::string source = input_value(pad_input(pad));
      if (source != escaped(pad->get_name()))
        body += fmt::format("  assign {} = {};\n", escaped(pad->get_name()), source);
    }
    std::string text = fmt::format("// Atom netlist of {} atoms\nmodule {}(", m_atom_count,
                                   escaped(m_module_name));
    const char* separator = "";
    for (const auto* list : {&m_inputs, &m_outputs})
      for (const CDB_ATOM_NODE* pad : *list) {
        text += separator + escaped(pad->get_name());
        separator = ", ";
      }
    text += ");\n";
    for (const CDB_ATOM_NODE* pad : m_inputs)
      text += fmt::format("  input {};\n", escaped(pad->get_name()));
    for (const CDB_ATOM_NODE* pad : m_outputs)
      text += fmt::format("  output {};\n", escaped(pad->get_name()));
    for (const CDB_ATOM_NODE* atom : m_logic)
      text += fmt::format("  {} {};\n", atom->is_ff() && !CUT_VIMO_UTIL::is_ff_bypassed(atom) ? "reg" : "wire",
                          net_of(atom->get_single_oterm()));
    text += body;
    text += "endmodule\n";
    text += LUT_CELL;
    if (m_has_extended_lut) text += EXTENDED_LUT_CELL;
    return text;
  }

 private:
  [[noreturn]] static void refuse(const CDB_ATOM_NODE* atom, const std::string& why) {
    throw std::runtime_error(fmt::format("atom {} '{}' {}", atom->get_id(), atom->get_name(), why));
  }

  static const CDB_ATOM_ITERM* pad_input(const CDB_ATOM_NODE* pad) {
    for (const CDB_ATOM_ITERM* iterm : pad->iterms()) return iterm;
    return nullptr;
  }

  // Sorts the atoms into ports and logic and refuses what cannot be written.
  void classify() {
    for (const CDB_ATOM_NODE* atom : m_netlist->nodes()) {
      ++m_atom_count;
      if (atom->is_io_pad()) {
        const bool drives = atom->get_output_count() > 0 && atom->get_single_oterm();
        const bool reads = pad_input(atom) != nullptr;
        if (drives == reads)
          refuse(atom, "is an I/O pad that is neither only an input nor only an output");
        (drives ? m_inputs : m_outputs).push_back(atom);
        if (!m_port_names.insert(atom->get_name()).second) refuse(atom, "repeats a port name");
        continue;
      }
      if (!atom->is_lcell_comb() && !atom->is_ff())
        refuse(atom, "is of a kind the Verilog writer does not know");
      if (!atom->get_single_oterm()) refuse(atom, "does not have exactly one output");
      for (const CDB_ATOM_ITERM* iterm : atom->iterms()) {
        const int type = iterm->get_port_type();
        const int last_data = atom->test_bit(CDB_ATOM_BITS_EXTENDED_LUT) ? DB_DATAH : DB_DATAF;
        const bool known = atom->is_lcell_comb() ? (type >= DB_DATAA && type <= last_data)
                                                 : (type == DB_CLOCK || type == DB_DATA_IN);
        if (!known && (iterm->is_connected() || iterm->is_vcc_or_gnd()))
          refuse(atom, fmt::format("uses input {}, which the Verilog writer does not support",
                                   cdb_input_port_name(type)));
      }
      m_logic.push_back(atom);
    }
  }

  // Inputs name their nets by the port. An output port names the net that
  // drives it, unless an input port or an earlier output port named it
  // already; that keeps a register that drives a port under the port's name.
  // Other nets are named after their atom, made unique.
  void name_nets() {
    std::unordered_set<std::string> used = m_port_names;
    for (const CDB_ATOM_NODE* pad : m_inputs)
      m_net_names[pad->get_single_oterm()] = pad->get_name();
    for (const CDB_ATOM_NODE* pad : m_outputs) {
      const CDB_ATOM_ITERM* iterm = pad_input(pad);
      if (iterm->get_source() && !iterm->is_inverted())
        m_net_names.emplace(iterm->get_source(), pad->get_name());
    }
    for (const CDB_ATOM_NODE* atom : m_logic) {
      const CDB_ATOM_OTERM* oterm = atom->get_single_oterm();
      if (m_net_names.count(oterm)) continue;
      std::string name =
          atom->get_name().empty() ? fmt::format("atom{}", atom->get_id()) : atom->get_name();
      if (used.count(name)) name = fmt::format("{}~{}", name, atom->get_id());
      while (used.count(name)) name += "~";
      used.insert(name);
      m_net_names[oterm] = name;
    }
    m_used_names = std::move(used);
  }

  std::string net_of(const CDB_ATOM_OTERM* oterm) const { return escaped(m_net_names.at(oterm)); }

  // A LUT input that is absent or unconnected reads as high.
  std::string input_value(const CDB_ATOM_ITERM* iterm) const {
    if (!iterm) return "1'b1";
    if (iterm->is_vcc_or_gnd()) return iterm->is_logical_vcc() ? "1'b1" : "1'b0";
    const CDB_ATOM_OTERM* source = iterm->get_source();
    if (!source) return "1'b1";
    return iterm->is_inverted() ? fmt::format("~{}", net_of(source)) : net_of(source);
  }

  void write_lut(const CDB_ATOM_NODE* lut, std::string& out) {
    const uint64_t mask = lut->get_lutmask().get_value();
    std::string instance = m_net_names.at(lut->get_single_oterm()) + "~lut";
    while (m_used_names.count(instance)) instance += "~";
    m_used_names.insert(instance);
    const bool extended = lut->test_bit(CDB_ATOM_BITS_EXTENDED_LUT);
    m_has_extended_lut = m_has_extended_lut || extended;
    out += fmt::format("  {} #(.MASK(64'h{:016x})) {} (", extended ? "VLGO_XLUT" : "VLGO_LUT", mask,
                       escaped(instance));
    for (int j = 0; j < (extended ? 8 : 6); ++j) {
      const CDB_ATOM_ITERM* iterm =
          lut->get_input_term_by_type(static_cast<DB_INPUT_PORT_TYPE>(DB_DATAA + j));
      out += fmt::format(".{}({}), ", char('A' + j), input_value(iterm));
    }
    out += fmt::format(".Z({}));\n", net_of(lut->get_single_oterm()));
  }

  void write_register(const CDB_ATOM_NODE* reg, std::string& out) const {
    const CDB_ATOM_ITERM* clock = reg->get_input_term_by_type(DB_CLOCK);
    if (!clock || !clock->get_source()) refuse(reg, "has no clock");
    if (!cut_cga_get_bool_data(reg, CGA_BOOL_DATA_POWER_UP_DONT_CARE, false))
      out += fmt::format("  initial {} = 1'b{};\n", net_of(reg->get_single_oterm()),
                         reg->get_power_up_high() ? 1 : 0);
    out +=
        fmt::format("  always @({} {}) {} <= {};\n", clock->is_inverted() ? "negedge" : "posedge",
                    net_of(clock->get_source()), net_of(reg->get_single_oterm()),
                    input_value(reg->get_input_term_by_type(DB_DATA_IN)));
  }

  const CDB_ATOM_NETLIST* m_netlist;
  const std::string& m_module_name;
  int m_atom_count = 0;
  bool m_has_extended_lut = false;
  std::vector<const CDB_ATOM_NODE*> m_inputs, m_outputs, m_logic;
  std::unordered_set<std::string> m_port_names, m_used_names;
  std::unordered_map<const CDB_ATOM_OTERM*, std::string> m_net_names;
};

}  // namespace

std::string VLGO_NETLIST_WRITER::to_text(const CDB_ATOM_NETLIST* netlist,
                                         const std::string& module_name) {
  return VLGO_TEXT(netlist, module_name).write();
}

bool VLGO_NETLIST_WRITER::write(const CDB_ATOM_NETLIST* netlist, const std::string& module_name,
                                const std::string& path) {
  std::string text;
  try {
    text = to_text(netlist, module_name);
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
