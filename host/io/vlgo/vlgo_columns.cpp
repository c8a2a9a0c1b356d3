// MLAB columns (LUT-RAM atoms) as memories with their contents as initial
// values, by the cycle behaviour of docs/lutram.md. On an enabled clock edge
// (both enables 41 and 42 high; an open enable reads high) the column takes
// its read address (110) into a register that powers up 0, and with the
// write enable (173) high writes its data input (83) at the write address
// (109). The output (42) is the word at the registered read address, so a
// column that feeds its own read address counts without a combinational
// loop. Family 48 has no write-data register: the edge takes the write
// address and enable, and the data written is the one present after the
// edge, at the next edge. Other families write the data present before
// the edge.
#include <fmt/format.h>

#include "cdb/cdb_atom_node.h"
#include "cut/cut_block_util.h"
#include "dev/dev_family.h"
#include "dev/dmgr_utility.h"
#include "vlgo/vlgo_text.h"

namespace {

// Words beyond this make no MLAB column.
constexpr int MAX_ADDRESS_BITS = 10;

constexpr int LUTRAM_ENABLE_0 = 41;
constexpr int LUTRAM_ENABLE_1 = 42;
constexpr int LUTRAM_WRITE_ENABLE = 173;

bool same_driver(const CDB_ATOM_ITERM* a, const CDB_ATOM_ITERM* b) {
  return a->get_source() == b->get_source() && a->is_inverted() == b->is_inverted();
}

}  // namespace

bool vlgo_is_column_input(int type) {
  return type == DB_CLK0 || type == DB_CLK1 || type == LUTRAM_ENABLE_0 || type == LUTRAM_ENABLE_1 ||
         type == DB_RAM_DATA_IN || type == LUTRAM_WRITE_ENABLE || type == DB_WRITE_ADDRESS || type == DB_READ_ADDRESS;
}

void VLGO_TEXT::check_column(const CDB_ATOM_NODE* column) const {
  const int bits = CUT_RAM_UTIL::get_address_width(column);
  const int words = CUT_RAM_UTIL::get_logical_depth(column);
  if (bits < 1 || bits > MAX_ADDRESS_BITS)
    refuse(column, fmt::format("is an MLAB column of {} address bits; the writer takes 1 to {}", bits, MAX_ADDRESS_BITS));
  if (words < 1 || words > (1 << bits))
    refuse(column, fmt::format("is an MLAB column of {} words, which {} address bits cannot reach", words, bits));
  for (const CDB_ATOM_ITERM* iterm : column->iterms()) {
    const int type = iterm->get_port_type();
    const bool address = type == DB_WRITE_ADDRESS || type == DB_READ_ADDRESS;
    if (!vlgo_is_column_input(type) || (address ? iterm->get_port_index() >= unsigned(bits) : iterm->get_port_index() != 0))
      if (iterm->is_connected() || iterm->is_vcc_or_gnd())
        refuse(column, fmt::format("uses input {}[{}], which an MLAB column of {} address bits does not have", type,
                                   iterm->get_port_index(), bits));
  }
  const CDB_ATOM_ITERM* clk0 = column->get_input_term_by_type(DB_CLK0);
  const CDB_ATOM_ITERM* clk1 = column->get_input_term_by_type(DB_CLK1);
  if (!clk0 || !clk0->get_source()) refuse(column, "is an MLAB column without a clock on clk0");
  if (clk1 && clk1->get_source() && !same_driver(clk0, clk1))
    refuse(column, "is an MLAB column whose two clocks differ, which the writer cannot express");
  for (const CDB_ATOM_OTERM* oterm : column->oterms())
    if (oterm->get_port_type() != DB_LUTRAM_OUT || oterm->get_port_index() != 0)
      refuse(column, fmt::format("has output {}[{}]; an MLAB column has only its data output 42", static_cast<int>(oterm->get_port_type()),
                                 oterm->get_port_index()));
}

void VLGO_TEXT::write_column(const CDB_ATOM_NODE* column, std::string& declarations, std::string& body) {
  const int bits = CUT_RAM_UTIL::get_address_width(column);
  const int words = CUT_RAM_UTIL::get_logical_depth(column);
  const ZTL_BOOL_VECTOR contents = m_column_contents ? m_column_contents(column) : CUT_RAM_UTIL::get_contents(column);
  if (contents.size() != static_cast<uint32_t>(words))
    refuse(column, fmt::format("has {} bits of contents for its {} words", contents.size(), words));
  const auto address = [&](int type) {
    std::string bus;
    for (int bit = bits; bit-- > 0;)
      bus += (bus.empty() ? "" : ", ") + input_value(column->get_input_term_by_type(type, static_cast<unsigned>(bit)), "1'b0");
    return "{" + bus + "}";
  };
  const std::string base = column->get_name() + "~mlab";
  const std::string memory = vlgo_escaped(fresh_name(base + "~mem"));
  const std::string read_address = vlgo_escaped(fresh_name(base + "~ra"));
  const std::string enable = vlgo_escaped(fresh_name(base + "~ena"));
  const std::string write = vlgo_escaped(fresh_name(base + "~we"));
  const std::string write_address = vlgo_escaped(fresh_name(base + "~wa"));
  const CDB_ATOM_ITERM* clock = column->get_input_term_by_type(DB_CLK0);
  const std::string edge =
      fmt::format("{} {}", clock->is_inverted() ? "negedge" : "posedge", value_of(clock->get_source()));
  std::string initial;
  for (int word = words; word-- > 0;) initial += contents[static_cast<uint32_t>(word)] ? '1' : '0';
  declarations += fmt::format("  reg [{}:0] {};\n  reg [{}:0] {};\n  wire {}, {};\n", words - 1, memory, bits - 1,
                              read_address, enable, write);
  body += fmt::format("  initial {} = {}'b{};\n  initial {} = {}'d0;\n", memory, words, initial, read_address, bits);
  body += fmt::format("  assign {} = {} & {};\n", enable, input_value(column->get_input_term_by_type(LUTRAM_ENABLE_0)),
                      input_value(column->get_input_term_by_type(LUTRAM_ENABLE_1)));
  body += fmt::format("  always @({}) if ({}) {} <= {};\n", edge, enable, read_address, address(DB_READ_ADDRESS));
  const std::string data = input_value(column->get_input_term_by_type(DB_RAM_DATA_IN), "1'b0");
  const DEV_DEVICE* device = DMGR_UTILITY::get_current_device();
  if (device && device->get_family() == DEV_FAMILY_VARNEL) {
    // The edge takes address and enable; the next edge writes the data then present.
    declarations += fmt::format("  reg [{}:0] {};\n", bits - 1, write_address);
    body += fmt::format("  initial {} = 1'b0;\n  initial {} = {}'d0;\n", write, write_address, bits);
    body += fmt::format("  always @({}) {} <= {} & {};\n", edge, write, enable,
                        input_value(column->get_input_term_by_type(LUTRAM_WRITE_ENABLE), "1'b0"));
    body += fmt::format("  always @({}) {} <= {};\n", edge, write_address, address(DB_WRITE_ADDRESS));
  } else {
    declarations += fmt::format("  wire [{}:0] {};\n", bits - 1, write_address);
    body += fmt::format("  assign {} = {} & {};\n", write, enable,
                        input_value(column->get_input_term_by_type(LUTRAM_WRITE_ENABLE), "1'b0"));
    body += fmt::format("  assign {} = {};\n", write_address, address(DB_WRITE_ADDRESS));
  }
  for (int word = 0; word < words; ++word)
    body += fmt::format("  always @({}) if ({} && {} == {}'d{}) {}[{}] <= {};\n", edge, write, write_address, bits, word,
                        memory, word, data);
  if (const CDB_ATOM_OTERM* out = column->get_output_term_by_type(DB_LUTRAM_OUT))
    body += fmt::format("  assign {} = {} < {}'d{} ? {}[{}] : 1'b0;\n", net_of(out), read_address, bits + 1, words,
                        memory, read_address);
}
