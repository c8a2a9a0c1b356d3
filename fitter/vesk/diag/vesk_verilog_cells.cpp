// The cells of a Verilog dump: one instance of the device primitive per
// atom, pins from the primitive's port map, unconnected inputs tied off, and
// the atom's parameters as defparams.
#include <algorithm>
#include <cctype>
#include <ostream>
#include <vector>

#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_port_names.h"
#include "cga/cga.h"
#include "cut/cut_parameter_util.h"
#include "diag/vesk_verilog.h"
#include "util/vesk_message.h"
#include "util/vesk_ofile.h"
#include "wys/wys_info.h"

namespace {

bool in_list(int type, std::initializer_list<int> list) {
  return std::find(list.begin(), list.end(), type) != list.end();
}

// What an input without connection and without an explicit default reads.
std::string tie_off(const CDB_ATOM_NODE* atom, int type) {
  // Port types are checked against the vcc list first, then the gnd list.
  if (in_list(type, {4, 8, 12, 13, 14, 15, 16, 17, 18, 32, 41, 42, 46, 57, 69, 70, 72, 76, 88, 89,
                     100, 101, 103, 108, 171, 172, 179, 181, 210, 215, 225, 282, 283, 284, 373, 389}))
    return "vcc";
  if (in_list(type, {1,   2,   7,   20,  26,  27,  30,  31,  33,  35,  36,  39,  40,  58,
                     66,  67,  68,  71,  73,  74,  77,  86,  87,  90,  94,  98,  99,  106,
                     107, 169, 170, 180, 182, 183, 184, 185, 186, 188, 191, 192, 204, 208,
                     209, 219, 242, 251, 252, 253, 257, 271, 273, 279, 291, 293, 297, 302,
                     372, 387, 388}))
    return "gnd";
  // The rest depend on the atom. ACLR depends on whether the atom is a register, and OE on its
  // output enable and OE ground bit.
  if (type == DB_ACLR) return atom->is_ff() ? "vcc" : "gnd";
  if (type == DB_OE)
    return atom->has_output_enable() && !atom->test_bit(CDB_ATOM_BITS_OE_GND) ? "vcc" : "gnd";
  // This type reads the atom's tie-high flag, which defaults to false.
  if (type == 190) return cut_cga_get_bool_data(atom, CGA_BOOL_DATA_TIE_HIGH, false) ? "vcc" : "gnd";
  // An empty result leaves the pin to the port map's default, or to omission.
  return "";
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

void fail(const char* expression, int line) { MSG_INTERNAL_ERROR::report(expression, "VESK", __FILE__, line); }

}  // namespace

std::string VESK_VERILOG::instance_name(const CDB_ATOM_NODE* atom) const {
  bool bypassed = false;
  // A bypassed register is named as an escaped identifier such as "\U12.~comb ". Verilog requires
  // the trailing blank to end such an identifier. write_defparams uses the same name so that its
  // defparams reach the instance.
  if (atom->is_ff() && cga_current_interface()->get_bool_data(atom, CGA_BOOL_DATA_FF_BYPASS, bypassed) &&
      bypassed)
    return vesk_format("\\U%u.~comb ", atom->get_id());
  return vesk_format("U%u", atom->get_id());
}

std::string VESK_VERILOG::input_connection(const CDB_ATOM_NODE* atom, int port_type,
                                           const CDB_WYSIWYG_PORT_MAP& entry, int bit) const {
  // Port type 0 is read as DB_SDATA.
  if (port_type == 0) port_type = DB_SDATA;
  std::string connection;
  if (const CDB_ATOM_ITERM* iterm = atom->get_input_term_by_type(port_type, static_cast<unsigned>(bit))) {
    if (const CDB_ATOM_OTERM* driver = iterm->get_source(CDB_TRAVERSE::FLATTEN)) {
      const bool is_clear = port_type == DB_ACLR && atom->is_ff();
      // A "!" is written when exactly one of the two holds: the polarity complement or the
      // terminal inversion. For example, complemented and not inverted gives "!w", while both
      // gives "w". A register's ACLR is never complemented by polarity.
      const bool complemented = !is_clear && !atom->get_input_polarity(port_type);
      connection = vesk_format("%s%s", complemented != iterm->is_inverted() ? "!" : "",
                               wire_bit_name(driver).c_str());
    } else if (iterm->is_logical_vcc()) {
      connection = "vcc";
    } else if (iterm->is_logical_gnd()) {
      connection = "gnd";
    }
  }
  // Explicit defaults apply only to cells that are not registers and only when nothing is
  // connected. OE with an output enable follows the atom's ground bit rather than the map.
  if (connection.empty() && !atom->is_ff() && WYS_INFO::has_explicit_default_values(cell_type(atom), 1)) {
    if (port_type == DB_OE && atom->has_output_enable())
      connection = atom->test_bit(CDB_ATOM_BITS_OE_GND) ? "gnd" : "vcc";
    else
      connection = entry.get_default_value(bit) ? "vcc" : "gnd";
  }
  // Whatever is still empty falls back to tie_off.
  if (connection.empty()) connection = tie_off(atom, port_type);
  return connection;
}

void VESK_VERILOG::write_cell(CDB_ATOM_NODE* atom, VESK_OFILE& file) {
  std::ostream& out = file.stream();
  const CDB_WYSIWYG_TYPE type = cell_type(atom);
  // With the register-primitive trait, every register is written as dffeas and gets a ".prn(vcc)"
  // pin at the end.
  const bool dffeas = atom->is_ff() && m_register_primitive;
  out << (dffeas ? "dffeas" : WYS_INFO::get_wysiwyg_string_name(type, m_family)) << " "
      << instance_name(atom) << " (\n";

  const CDB_WYSIWYG_PORT_MAP* map = WYS_INFO::get_port_map(type, 1);
  const int size = WYS_INFO::get_port_map_size(type, 1);
  std::vector<std::pair<std::string, std::string>> pins;
  for (int i = 0; i < size; ++i) {
    const CDB_WYSIWYG_PORT_MAP& entry = map[i];
    if (entry.direction == 0) {
      // These input types are never written. Types 52 to 54 go to the tri1 nets that write_module
      // declares.
      if (entry.type == 3 || entry.type == 51) continue;
      if (entry.type >= 52 && entry.type <= 54) {
        const char* net = entry.type == 52 ? "devclrn" : entry.type == 53 ? "devpor" : "devoe";
        pins.emplace_back(net, net);
        continue;
      }
      const std::string pin = cdb_input_port_name(entry.type);
      const bool has_default = entry.flags & CDB_WYSIWYG_PORT_MAP::FLAG_HAS_DEFAULT;
      // An empty single bit falls back to the map's one-character default, written as "1'bX", or
      // the pin is left out.
      if (entry.size == 1) {
        std::string connection = input_connection(atom, entry.type, entry, 0);
        if (connection.empty()) {
          if (!has_default) continue;
          const std::string value = entry.get_default_value();
          if (!(value.size() == 1)) fail("default_value.size() == 1", __LINE__);
          connection = vesk_format("1'b%s", value.c_str());
        }
        pins.emplace_back(pin, connection);
        continue;
      }
      std::string bits = "{ ";
      bool all_empty = true;
      for (unsigned b = 0; b < entry.size; ++b) {
        const std::string bit_name = input_connection(atom, entry.type, entry, static_cast<int>(b));
        // The first bit decides: either every bit is connected or none is. For example, bits a and
        // b give "{ a ,b }".
        if (b == 0) all_empty = bit_name.empty();
        else if (!(all_empty || !bit_name.empty())) fail("all_empty || !bit_name.empty()", __LINE__);
        bits += (b ? " ," : "") + bit_name;
      }
      if (all_empty) {
        // With no bits connected, the default must have one character per bit. For example, size 4
        // and "0000" give 4'b0000.
        if (!has_default) continue;
        const std::string value = entry.get_default_value();
        if (!(value.size() == static_cast<unsigned>(entry.size)))
          fail("default_value.size() == static_cast<unsigned>(port_map.size)", __LINE__);
        pins.emplace_back(pin, std::to_string(entry.size) + "'b" + value);
        continue;
      }
      pins.emplace_back(pin, bits + " }");
    } else if (entry.direction == 1) {
      if (in_list(entry.type, {1, 253, 254, 255, 261, 263, 264, 529})) continue;
      // Types 511 and 512 are written even when the map or the atom excludes them.
      const bool always = entry.type == 511 || entry.type == 512;
      if (!always && ((entry.flags & CDB_WYSIWYG_PORT_MAP::FLAG_NOT_WRITTEN) ||
                      atom->is_output_port_excluded(entry.type)))
        continue;
      const CDB_ATOM_OTERM* oterm = atom->get_output_term_by_type(entry.type, 0);
      if (!oterm) continue;
      // An output pin takes the whole wire name, not a bit of it.
      pins.emplace_back(cdb_output_port_name(entry.type), find_wire(oterm).name);
    }
  }
  for (size_t i = 0; i < pins.size(); ++i)
    out << (i ? ",\n" : "") << VESK_VERILOG_INDENT << "." << lower(pins[i].first) << "(" << pins[i].second << ")";
  if (dffeas) out << ",\n" << VESK_VERILOG_INDENT << ".prn(vcc)";
  out << ");\n\n";
}

void VESK_VERILOG::write_defparams(CDB_ATOM_NODE* atom, VESK_OFILE& file) {
  std::vector<CUT_ATOM_PARAMETER> list;
  // Atoms without parameters get no defparam lines.
  CUT_PARAMETER_UTIL(m_cut_util.get()).get_parameter_list(atom, list, true, false);
  if (list.empty()) return;
  std::ostream& out = file.stream();
  const std::string instance = instance_name(atom);
  for (const CUT_ATOM_PARAMETER& parameter : list) {
    out << "defparam " << instance << "." << parameter.get_name() << " = ";
    const std::string& text = parameter.get_string_value();
    if (parameter.get_name() == WYS_DV_LCELL_LUT_MASK) {
      // The LUT mask is always written as a 64-bit hex value, whatever its length.
      out << "64'h" << text;
    } else {
      switch (parameter.get_type()) {
        case CUT_ATOM_PARAMETER::INT: out << parameter.get_int_value(); break;
        case CUT_ATOM_PARAMETER::STRING: out << '"' << text << '"'; break;
        // HEX width is four bits per character, so "FF" becomes 8'hFF. BIN uses one bit per
        // character, so "101" becomes 3'b101.
        case CUT_ATOM_PARAMETER::HEX: out << 4 * text.size() << "'h" << text; break;
        case CUT_ATOM_PARAMETER::BOOL: out << (parameter.get_bool_value() ? "true" : "false"); break;
        case CUT_ATOM_PARAMETER::BIN: out << text.size() << "'b" << text; break;
        default: fail("Unknown parameter type!", __LINE__);
      }
    }
    out << ";\n";
  }
  out << "\n";
}
