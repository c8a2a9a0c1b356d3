// RAM and DSP blocks as instances of black-box modules, one module per
// kind with every pin of the blocks' cell: an equivalence check compares
// everything around them. A block's outputs come out on a bus per port, of
// which the atom's output nets take their bits.
#include <fmt/format.h>

#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_port_names.h"
#include "vlgo/vlgo_text.h"
#include "wys/wys_info.h"

namespace {

// The port map of CDB_WYSIWYG_BLOCK at argument 1, with its length returned through `count`.
// write_block and block_library both read this one map, so each block kind's module and every
// instance of it list the same pins in the same order.
const CDB_WYSIWYG_PORT_MAP* block_ports(int& count) {
  count = WYS_INFO::get_port_map_size(CDB_WYSIWYG_BLOCK, 1);
  return WYS_INFO::get_port_map(CDB_WYSIWYG_BLOCK, 1);
}

// A direction of 0 is an input, and any other value is an output.
std::string port_name(const CDB_WYSIWYG_PORT_MAP& port) {
  return port.direction == 0 ? cdb_input_port_name(port.type) : cdb_output_port_name(port.type);
}

}  // namespace

bool vlgo_is_block(const CDB_ATOM_NODE* atom) {
  return atom->is_ram() || atom->is_mac() || atom->is_fp_mac();
}

const char* vlgo_block_module(const CDB_ATOM_NODE* atom) {
  return atom->is_ram() ? "VLGO_RAM" : atom->is_mac() ? "VLGO_DSP" : "VLGO_FP_MAC";
}

void VLGO_TEXT::write_block(const CDB_ATOM_NODE* atom, std::string& declarations, std::string& body) {
  int count = 0;
  const CDB_WYSIWYG_PORT_MAP* ports = block_ports(count);
  std::string pins;
  for (int i = 0; i < count; ++i) {
    const CDB_WYSIWYG_PORT_MAP& port = ports[i];
    const std::string name = port_name(port);
    // An output port becomes a fresh bus wire connected by name. Each bit that has an output term
    // is assigned from the bus, so unused bits stay unconnected.
    if (port.direction == 1) {
      const std::string bus = vlgo_escaped(fresh_name(atom->get_name() + "~" + name));
      declarations += fmt::format("  wire [{}:0] {};\n", port.size - 1, bus);
      pins += fmt::format(", .{}({})", name, bus);
      for (unsigned bit = 0; bit < port.size; ++bit)
        if (const CDB_ATOM_OTERM* oterm = atom->get_output_term_by_type(port.type, bit))
          body += fmt::format("  assign {} = {}[{}];\n", net_of(oterm), bus, bit);
      continue;
    }
    std::string bits;
    // The bits are counted down, so the concatenation is written with the most significant bit
    // first. For example, a port of size 3 gives {b2, b1, b0}, and an open bit reads 1'b0.
    for (unsigned bit = port.size; bit-- > 0;)
      bits += (bits.empty() ? "" : ", ") + input_value(atom->get_input_term_by_type(port.type, bit), "1'b0");
    pins += fmt::format(", .{}({{{}}})", name, bits);
  }
  // This records the kind, so that block_library emits one black-box declaration for it.
  m_block_modules.insert(vlgo_block_module(atom));
  // substr(2) drops the ", " that starts the pin list.
  body += fmt::format("  {} {}({});\n", vlgo_block_module(atom), vlgo_escaped(fresh_name(atom->get_name() + "~block")),
                      pins.substr(2));
}

std::string VLGO_TEXT::block_library() const {
  int count = 0;
  const CDB_WYSIWYG_PORT_MAP* ports = block_ports(count);
  std::string text;
  for (const std::string& module : m_block_modules) {
    std::string names, declarations;
    for (int i = 0; i < count; ++i) {
      const std::string name = port_name(ports[i]);
      names += (names.empty() ? "" : ", ") + name;
      declarations += fmt::format("  {} [{}:0] {};\n", ports[i].direction == 0 ? "input" : "output", ports[i].size - 1,
                                  name);
    }
    text += fmt::format("\n(* blackbox *)\nmodule {}({});\n{}endmodule\n", module, names, declarations);
  }
  return text;
}
