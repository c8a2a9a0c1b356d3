// DSP and memory blocks as their parameters configure them (docs/dsp.md):
// which DSP ports and stages are registered and by which of the block's
// three clocks, and which memory clock a memory port belongs to.
#pragma once

#include <cstdint>
#include <string>

#include "cdb/cdb_block_ports.h"
#include "cdb/cdb_types.h"
#include "ztl/ztl_bool_vector.h"

struct CDB_ATOM_PARAMETER_VALUE;

// The blocks' parameters (docs/dsp.md lists them). DSP settings are enum
// parameters unless noted; design files carry them in "params".
namespace CUT_BLOCK_PARAM {
// DSP: + input port type, that port's input register (stage 0): its
// selection 0-3 (see CUT_MAC_UNIFIED_UTIL).
constexpr int MAC_INPUT_CLOCK = 100000;
// DSP: + output port type, that output's register: its selection 0-3.
constexpr int MAC_OUTPUT_CLOCK = 200000;
// DSP: the clock parameter type, CUT_MAC_CLK_PARAM_TYPE_CLOCK or _CLKEN.
constexpr int MAC_CLK_PARAM_TYPE = 300000;
// DSP (int): + port type, the port's width in bits; the port map's when absent.
constexpr int MAC_PORT_WIDTH = 500000;
// DSP: the pipeline stages 1 and 2 over the data inputs: their selection.
constexpr int MAC_PIPELINE_CLOCK = 179;
constexpr int MAC_SECOND_PIPELINE_CLOCK = 180;
// DSP: the load-constant and accumulate controls' pipeline stages 1 and 2.
constexpr int MAC_LOAD_CONST_PIPELINE_CLOCK = 169;
constexpr int MAC_LOAD_CONST_2ND_PIPELINE_CLOCK = 170;
constexpr int MAC_ACCUM_PIPELINE_CLOCK = 183;
constexpr int MAC_ACCUM_2ND_PIPELINE_CLOCK = 184;
// DSP: the arithmetic (CUT_MAC_MODE) and the clear type (CUT_MAC_CLEAR_TYPE).
constexpr int MAC_BASIC_MODE = 160;
constexpr int MAC_CLEAR_TYPE = 161;
// DSP: bit 0 when clear 0 (input 6[0]) clears the input registers, bit 1
// when clear 1 (input 6[1]) clears the pipeline and output registers.
constexpr int MAC_CLEAR_BITS = 162;
// DSP (bool): the features beside the multiplier.
constexpr int MAC_CHAINOUT_ADDER = 163;
constexpr int MAC_CHAINOUT_ACCUM = 164;
constexpr int MAC_PREADDER = 165;
constexpr int MAC_COEFFICIENT = 166;
// DSP (bool): the block takes part in a scan chain.
constexpr int MAC_SCAN_IN_USED = 483;
constexpr int MAC_SCAN_OUT_USED = 485;
constexpr int MAC_SCAN_CHAIN_FIRST = 488;
constexpr int MAC_SCAN_CHAIN_LAST = 489;
// RAM (int): + a memory input port type, the physical clock port it is
// clocked by, 35 or 36; 35 when absent.
constexpr int RAM_PORT_CLOCK = 400000;
}  // namespace CUT_BLOCK_PARAM

// Clock parameter types: a clock per stage (the stage's enable shares its
// index), or one clock and a clock-enable selection per stage.
constexpr int CUT_MAC_CLK_PARAM_TYPE_CLOCK = 0;
constexpr int CUT_MAC_CLK_PARAM_TYPE_CLKEN = 1;
// A selection the block cannot have.
constexpr int CDB_MAC_CLK_INVALID = -1;
constexpr int CDB_MAC_CLKEN_INVALID = -1;

// Clear types: none, synchronous, asynchronous.
enum CUT_MAC_CLEAR_TYPE : int { CUT_MAC_CLEAR_NONE = 0, CUT_MAC_CLEAR_SYNC = 1, CUT_MAC_CLEAR_ASYNC = 2 };

// Basic modes (docs/dsp.md gives each one's function).
enum CUT_MAC_MODE : int {
  CUT_MAC_MODE_TWO_PRODUCTS = 2,
  CUT_MAC_MODE_18X18_PLUS_36 = 4,
  CUT_MAC_MODE_SYSTOLIC = 5,
  CUT_MAC_MODE_SUM_OF_TWO = 7,
  CUT_MAC_MODE_DIFFERENCE_OF_TWO = 9,
  CUT_MAC_MODE_PLUS_ADDEND = 34,
  CUT_MAC_MODE_PRODUCT = 35,
};

// The DSP block's input port types, in the order the skew loop lists them,
// and its output port types.
inline constexpr int CUT_MAC_INPUT_PORT_TYPES[] = {DB_MAC_AX, DB_MAC_AY, DB_MAC_AZ, DB_MAC_BX, DB_MAC_BY,
                                                   DB_MAC_BZ, DB_MAC_COEFSELA, DB_MAC_COEFSELB, DB_MAC_NEGATE,
                                                   DB_MAC_SUB};
inline constexpr int CUT_MAC_OUTPUT_PORT_TYPES[] = {DB_MAC_RESULTA, DB_MAC_RESULTB};
// The memory inputs that a memory clock registers.
inline constexpr int CUT_RAM_INPUT_PORT_TYPES[] = {
    DB_RAM_DATA_IN,        DB_RAM_PORTA_ADDRESS,     DB_RAM_PORTB_ADDRESS,     DB_RAM_PORTA_WRITE_ENABLE,
    DB_RAM_PORTB_WRITE_ENABLE, DB_RAM_PORTA_BYTE_ENABLE, DB_RAM_PORTB_BYTE_ENABLE, DB_RAM_PORTB_DATA_IN,
    DB_WRITE_ADDRESS,      DB_READ_ADDRESS,          DB_RAM_PORTA_READ_ENABLE, DB_RAM_PORTB_READ_ENABLE};

bool cut_is_mac_input_port(int port);
bool cut_is_mac_output_port(int port);
bool cut_is_ram_input_port(int port);
// Any pin a DSP block has (direction 0 input, 1 output), beyond the lists
// above: family 28's extra inputs, the controls, clocks, enables, clears and
// the scan chain.
bool cut_is_mac_pin(int direction, int port);

// Where CUT_MAC_UNIFIED_UTIL writes DSP parameters when it is given one (so
// that edits after routing reach the change manager). True when written.
class CUT_MAC_ATOM_PARAM_MOD_INTERFACE {
 public:
  virtual ~CUT_MAC_ATOM_PARAM_MOD_INTERFACE() = default;
  virtual bool set_bool_param(CDB_ATOM_NODE* node, int parameter, bool value) = 0;
  virtual bool set_enum_param(CDB_ATOM_NODE* node, int parameter, int value) = 0;
};

// The DSP block's configuration. Register stages: 0 the input registers, 1
// and 2 the pipeline registers, then the output registers. Each register
// holds a selection 0 (not registered) or 1-3: with clock parameter type
// CLOCK the clock (port 7 bit selection-1), whose enable (port 8) shares the
// index; with type CLKEN the enable, clocked by clock 1. A stored value
// outside 0-3 reads as -1 (invalid). For stages 1 and 2 the port names only
// the load-constant (3196) and accumulate (3197) pipelines apart from the
// data pipeline: any other input port means the data pipeline.
class CUT_MAC_UNIFIED_UTIL {
 public:
  // Without an interface, writes go to the atom.
  explicit CUT_MAC_UNIFIED_UTIL(CUT_MAC_ATOM_PARAM_MOD_INTERFACE* param_mod = nullptr) : m_param_mod(param_mod) {}

  // Bits of a DSP port: the atom's width parameter, else the port map's; 0
  // for a port type the block does not have.
  unsigned get_input_port_width(const CDB_ATOM_NODE* atom, int port) const;
  unsigned get_output_port_width(const CDB_ATOM_NODE* atom, int port) const;
  bool is_input_port_registered(const CDB_ATOM_NODE* atom, int port) const;
  bool is_input_port_registered(const CDB_ATOM_NODE* atom, int port, int stage) const;
  bool is_output_port_registered(const CDB_ATOM_NODE* atom, int port) const;
  int get_mac_clk_param_type(const CDB_ATOM_NODE* atom) const;
  // The clock 1-3 of a register, 0 when not registered, -1 invalid.
  int get_input_port_clock(const CDB_ATOM_NODE* atom, int port, int stage) const;
  int get_output_port_clock(const CDB_ATOM_NODE* atom, int port) const;
  // The enable 1-3 of a register, 0 when not registered, -1 invalid.
  int get_input_port_clock_enable(const CDB_ATOM_NODE* atom, int port, int stage) const;
  int get_output_port_clock_enable(const CDB_ATOM_NODE* atom, int port) const;
  // The clock input (port 7) bit a register selection parameter of the block
  // clocks on: selection-1 with type CLOCK, 0 with type CLKEN; -1 for another
  // parameter or a register that is off.
  int get_selected_clock_pin(const CDB_ATOM_NODE* atom, const CDB_ATOM_PARAMETER_VALUE& value) const;
  // Whether some register of the block clocks on clock input 7[pin].
  bool is_clock_pin_used(const CDB_ATOM_NODE* atom, unsigned pin) const;
  int get_clear_type(const CDB_ATOM_NODE* atom) const;
  bool is_clear_bit_used(const CDB_ATOM_NODE* atom, int bit) const;
  int get_basic_mode(const CDB_ATOM_NODE* atom) const;
  bool is_chainout_adder_used(const CDB_ATOM_NODE* atom) const;
  bool is_chainout_accum_used(const CDB_ATOM_NODE* atom) const;
  bool is_preadder_used(const CDB_ATOM_NODE* atom) const;
  bool is_coefficient_used(const CDB_ATOM_NODE* atom) const;
  bool is_scan_chain_used(const CDB_ATOM_NODE* atom) const;
  // The block's rules (docs/dsp.md); `why`, when given, receives the first
  // broken one.
  bool is_legal(const CDB_ATOM_NODE* atom, std::string* why = nullptr) const;

  // Setters: a clock with type CLOCK (1-3, 0 switches the register off); with
  // type CLKEN only 0 or 1, keeping the enable of a registered stage. An
  // enable with type CLKEN (0-3); with type CLOCK only one equal to the
  // register's clock. False when the value does not fit.
  bool set_input_port_clock(CDB_ATOM_NODE* atom, int port, int clock, int stage);
  bool set_output_port_clock(CDB_ATOM_NODE* atom, int port, int clock);
  bool set_input_port_clock_enable(CDB_ATOM_NODE* atom, int port, int enable, int stage);
  bool set_output_port_clock_enable(CDB_ATOM_NODE* atom, int port, int enable);
  bool set_clear_type(CDB_ATOM_NODE* atom, int type);

 private:
  int selection(const CDB_ATOM_NODE* atom, int id) const;
  bool set_selection(CDB_ATOM_NODE* atom, int id, int value);
  bool set_clock(CDB_ATOM_NODE* atom, int id, int clock);
  bool set_enable(CDB_ATOM_NODE* atom, int id, int enable);

  CUT_MAC_ATOM_PARAM_MOD_INTERFACE* m_param_mod;
};

// The kind (CDB_PARAMETER_KIND) a DSP parameter id is kept under; -1 for an
// id the block does not have.
int cut_mac_param_kind(int id);
// Whether a DSP parameter id holds a register selection (0-3).
bool cut_mac_is_selection_param(int id);
// What is wrong with a DSP parameter of that kind, id and value ("unknown
// DSP parameter id 7", a kind or a value out of range); "" when fine.
std::string cut_mac_param_problem(int kind, int id, int64_t value);

// The clock parameter type of a family's DSP blocks: one clock and an enable
// selection per register on family 28, a clock per register elsewhere.
int cut_mac_family_clk_param_type(int family);
// What is wrong with a DSP clock parameter type on a family (type 0 on family
// 28, whose blocks have one clock; type 1 elsewhere); "" when it fits.
std::string cut_mac_clk_param_type_problem(int family, int64_t type);

// The parameter id of a DSP register: stage 0 and 1-2 of an input port.
int cut_mac_input_register_param(int port, int stage);

// The DSP primitive's pin names as the netlist readers and writers use them
// ("ax", "resulta", "clk", "ena", "aclr", ...); "" for a pin it lacks.
const char* cut_mac_pin_name(int direction, int port);
// The port type of a pin name; -1 for a name the primitive lacks.
int cut_mac_pin_of_name(int direction, const std::string& name);

// The driver of an input under an interpretation: 1 the net (the driving
// output, or the constant), 2 also the inversion, 3 also the atom's polarity
// of the port. Two signals match when they agree on what the
// interpretation looks at.
class CUT_SIGNAL {
 public:
  CUT_SIGNAL(const CDB_ATOM_NODE* atom, int port, unsigned index, int interpretation);
  bool matches(const CUT_SIGNAL& other) const;

 private:
  const CDB_ATOM_OTERM* m_source = nullptr;
  int m_constant = -1;  // 0 GND, 1 VCC, -1 none (driven or missing)
  bool m_inverted = false;
  bool m_polarity = true;
  int m_interpretation;
};

// Whether the settings of a DSP or RAM block, or an MLAB column, clock one of
// its registers on this clock input of the block: without it the block has a
// register with no clock.
bool cut_is_used_block_clock(const CDB_ATOM_ITERM* clock);

class CUT_RAM_UTIL {
 public:
  // The memory clock port (35 or 36) that registers the input port; 35 for
  // an MLAB, a clock port itself or a port without the parameter.
  static int get_physical_port_clock(const CDB_ATOM_NODE* atom, int port);
  // Whether a RAM's settings clock one of its registers on the clock port
  // (35 or 36): a memory input port it has, or the read side (the read
  // address's clock) when it has an output. An MLAB column writes and
  // registers its read address on 35; 36 clocks nothing of its own.
  static bool is_clock_port_used(const CDB_ATOM_NODE* atom, int clock_port);

  // An MLAB column as the modification context made it (CUT_LUTRAM_PARAM):
  // the logical memory's name (its instance path; the atom's name when the
  // parameter is missing), its memory-initialisation file ("" for none), its
  // width in columns and depth in words, the address bits, the column index,
  // and the column's contents, one bit per word (all 0 when unset).
  static std::string get_logical_name(const CDB_ATOM_NODE* atom);
  static std::string get_mif_file(const CDB_ATOM_NODE* atom);
  static int get_logical_width(const CDB_ATOM_NODE* atom);
  static int get_logical_depth(const CDB_ATOM_NODE* atom);
  static int get_address_width(const CDB_ATOM_NODE* atom);
  static int get_column_index(const CDB_ATOM_NODE* atom);
  static ZTL_BOOL_VECTOR get_contents(const CDB_ATOM_NODE* atom);
};
