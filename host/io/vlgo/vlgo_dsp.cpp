// DSP blocks as behavioural modules of their configuration (docs/dsp.md,
// "Function"): every input through its input register when it has one,
// then pipeline stages 1 and 2, the arithmetic of the basic mode, and the
// output registers. Registers power up 0. A synchronous clear acts on an
// enabled edge, as in a fabric register; an asynchronous one forces the
// state to 0 at the edge and hides it while high, as the writer does for
// registers. Arithmetic is modulo the result's width.
#include <fmt/format.h>

#include <algorithm>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cut/cut_block_util.h"
#include "vlgo/vlgo_text.h"

namespace {

constexpr int DSP_INPUTS[] = {DB_MAC_AX, DB_MAC_AY, DB_MAC_AZ, DB_MAC_BX, DB_MAC_BY, DB_MAC_BZ,
                              DB_MAC_CX, DB_MAC_CY, DB_MAC_DX, DB_MAC_DY, DB_MAC_COEFSELA, DB_MAC_COEFSELB,
                              DB_MAC_NEGATE, DB_MAC_SUB, DB_MAC_LOADCONST, DB_MAC_ACCUMULATE, DB_MAC_SCANIN};
constexpr int DSP_OUTPUTS[] = {DB_MAC_RESULTA, DB_MAC_RESULTB, DB_MAC_SCANOUT};

// The registers of one DSP module.
struct DSP_REGISTERS {
  const CDB_ATOM_NODE* atom;
  const CUT_MAC_UNIFIED_UTIL& util;
  std::string text;

  // A register `name` of `width` bits over `value` when `selection` is
  // non-zero, cleared by clear `clear` (0 or 1) when the block uses it; what
  // its loads see, or `value` without a register.
  std::string stage(const std::string& name, unsigned width, const std::string& value, int selection, int clear) {
    if (selection <= 0) return value;
    const bool clken = util.get_mac_clk_param_type(atom) == CUT_MAC_CLK_PARAM_TYPE_CLKEN;
    const std::string enable = fmt::format("ena[{}]", selection - 1);
    const int type = util.get_clear_type(atom);
    const bool cleared = type != CUT_MAC_CLEAR_NONE && util.is_clear_bit_used(atom, clear);
    const std::string clr = fmt::format("aclr[{}]", clear);
    const std::string zero = fmt::format("{}'d0", width);
    text += fmt::format("  reg [{}:0] {} = {};\n", width - 1, name, zero);
    std::string next = fmt::format("{} ? {} : {}", enable, value, name);
    if (cleared && type == CUT_MAC_CLEAR_SYNC) next = fmt::format("{} ? ({} ? {} : {}) : {}", enable, clr, zero, value, name);
    if (cleared && type == CUT_MAC_CLEAR_ASYNC) next = fmt::format("{} ? {} : ({})", clr, zero, next);
    text += fmt::format("  always @(posedge clk[{}]) {} <= {};\n", clken ? 0 : selection - 1, name, next);
    return cleared && type == CUT_MAC_CLEAR_ASYNC ? fmt::format("({} ? {} : {})", clr, zero, name) : name;
  }
};

// The mode's arithmetic over the values after stage 2.
std::string product_sum(const CDB_ATOM_NODE* atom, const CUT_MAC_UNIFIED_UTIL& util) {
  const std::string a1 = util.is_preadder_used(atom) ? "(ax_2 + az_2)" : "ax_2";
  const std::string pa = a1 + " * " + (util.is_coefficient_used(atom) ? "coefsela_2" : "ay_2");
  const std::string pcd = "cx_2 * cy_2 + dx_2 * dy_2";
  switch (util.get_basic_mode(atom)) {
    case CUT_MAC_MODE_PLUS_ADDEND: return pa + " + bx_2";
    case CUT_MAC_MODE_18X18_PLUS_36: return pa + " + {by_2, bx_2}";
    case CUT_MAC_MODE_SYSTOLIC:
    case CUT_MAC_MODE_SUM_OF_TWO: return fmt::format("(sub_2 ? {} - bx_2 * by_2 : {} + bx_2 * by_2) + {}", pa, pa, pcd);
    case CUT_MAC_MODE_DIFFERENCE_OF_TWO: return fmt::format("{} - bx_2 * by_2 - ({})", pa, pcd);
    default: return pa;
  }
}

}  // namespace

void VLGO_TEXT::write_dsp(const CDB_ATOM_NODE* atom, std::string& declarations, std::string& body) {
  const CUT_MAC_UNIFIED_UTIL util;
  std::string why;
  if (!util.is_legal(atom, &why)) refuse(atom, "is an illegal DSP: " + why);
  const std::string module = vlgo_escaped(fresh_name(atom->get_name() + "~dsp"));
  DSP_REGISTERS regs{atom, util, ""};
  const auto bits_of = [&](int port, unsigned width, const char* open) {
    std::string bits;
    for (unsigned bit = width; bit-- > 0;)
      bits += (bits.empty() ? "" : ", ") + input_value(atom->get_input_term_by_type(port, bit), open);
    return "{" + bits + "}";
  };
  std::string ports = "clk, ena, aclr";
  std::string heads = "  input [2:0] clk;\n  input [2:0] ena;\n  input [1:0] aclr;\n";
  std::string pins = fmt::format(".clk({}), .ena({}), .aclr({})", bits_of(DB_CLOCK, 3, "1'b0"),
                                 bits_of(DB_ENA, 3, "1'b1"), bits_of(DB_ACLR, 2, "1'b0"));
  for (int port : DSP_INPUTS) {
    const std::string name = cut_mac_pin_name(0, port);
    const unsigned width = std::max(1u, util.get_input_port_width(atom, port));
    ports += ", " + name;
    heads += fmt::format("  input [{}:0] {};\n", width - 1, name);
    pins += fmt::format(", .{}({})", name, bits_of(port, width, "1'b0"));
    const std::string s0 = regs.stage(name + "_q0", width, name, util.get_input_port_clock_enable(atom, port, 0), 0);
    regs.text += fmt::format("  wire [{}:0] {}_0 = {};\n", width - 1, name, s0);
    // The load-constant and accumulate controls have pipelines of their own.
    std::string value = name + "_0";
    for (int stage : {1, 2})
      value = regs.stage(fmt::format("{}_q{}", name, stage), width, value,
                         util.get_input_port_clock_enable(atom, port, stage), 1);
    regs.text += fmt::format("  wire [{}:0] {}_2 = {};\n", width - 1, name, value);
  }
  for (int port : DSP_OUTPUTS) {
    const std::string name = cut_mac_pin_name(1, port);
    const unsigned width = std::max(1u, util.get_output_port_width(atom, port));
    ports += ", " + name;
    heads += fmt::format("  output [{}:0] {};\n", width - 1, name);
    const std::string bus = vlgo_escaped(fresh_name(atom->get_name() + "~" + name));
    declarations += fmt::format("  wire [{}:0] {};\n", width - 1, bus);
    pins += fmt::format(", .{}({})", name, bus);
    for (unsigned bit = 0; bit < width; ++bit)
      if (const CDB_ATOM_OTERM* oterm = atom->get_output_term_by_type(port, bit))
        body += fmt::format("  assign {} = {}[{}];\n", net_of(oterm), bus, bit);
  }
  const unsigned wa = std::max(1u, util.get_output_port_width(atom, DB_MAC_RESULTA));
  const unsigned wb = std::max(1u, util.get_output_port_width(atom, DB_MAC_RESULTB));
  // The accumulator adds what the resulta register holds; load-constant adds 1.
  const int selection_a = util.get_output_port_clock_enable(atom, DB_MAC_RESULTA);
  std::string sum = product_sum(atom, util) + " + loadconst_2";
  if (selection_a > 0) sum += fmt::format(" + (accumulate_2 ? resulta_q : {}'d0)", wa);
  regs.text += fmt::format("  wire [{}:0] resulta_s = {};\n", wa - 1, sum);
  regs.text += fmt::format("  wire [{}:0] resulta_d = negate_2 ? -resulta_s : resulta_s;\n", wa - 1);
  regs.text += fmt::format("  assign resulta = {};\n", regs.stage("resulta_q", wa, "resulta_d", selection_a, 1));
  const int mode = util.get_basic_mode(atom);
  const bool product_b = mode == CUT_MAC_MODE_PRODUCT || mode == CUT_MAC_MODE_TWO_PRODUCTS;
  regs.text += fmt::format("  wire [{}:0] resultb_d = {};\n", wb - 1, product_b ? "bx_2 * by_2" : "0");
  regs.text += fmt::format("  assign resultb = {};\n",
                           regs.stage("resultb_q", wb, "resultb_d",
                                      util.get_output_port_clock_enable(atom, DB_MAC_RESULTB), 1));
  regs.text += "  assign scanout = ay_0;\n";
  m_dsp_modules += fmt::format("\nmodule {}({});\n{}{}endmodule\n", module, ports, heads, regs.text);
  body += fmt::format("  {} {}({});\n", module, vlgo_escaped(fresh_name(atom->get_name() + "~inst")), pins);
}
