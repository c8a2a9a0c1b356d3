// DSP and memory blocks as their parameters configure them (docs/dsp.md):
// which DSP ports and stages are registered and by which of the block's
// three clocks, and which memory clock a memory port belongs to.
#pragma once

#include <string>

#include "cdb/cdb_block_ports.h"
#include "cdb/cdb_types.h"
#include "ztl/ztl_bool_vector.h"

// The blocks' integer parameters (atom parameters of kind int; design files
// carry them in "params").
namespace CUT_BLOCK_PARAM {
// DSP: the input register of an input port, by port type: its clock 1-3;
// absent when the port's input is not registered.
constexpr int MAC_INPUT_CLOCK = 100000;
// DSP: the output register of output port 363 or 364: its clock 1-3.
constexpr int MAC_OUTPUT_CLOCK = 200000;
// DSP: 0 when each stage has its own clock, else every stage shares clock 1.
constexpr int MAC_CLK_PARAM_TYPE = 300000;
// DSP: + stage 1 or 2, the pipeline register stage over all inputs: its clock 1-3.
constexpr int MAC_PIPELINE_CLOCK = 300000;
// RAM: + a memory input port type, the physical clock port it is clocked
// by, 35 or 36; 35 when absent.
constexpr int RAM_PORT_CLOCK = 400000;
}  // namespace CUT_BLOCK_PARAM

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

// The read side of the DSP block's parameters. Stages: 0 the input
// registers, 1 and 2 the pipeline registers; clocks are 1-3 (the block's
// clock pins, port 7 bits 0-2), 0 when the stage is not registered.
class CUT_MAC_UNIFIED_UTIL {
 public:
  // Bits of a DSP port; 0 for a port type the block does not have.
  unsigned get_input_port_width(const CDB_ATOM_NODE* atom, int port) const;
  unsigned get_output_port_width(const CDB_ATOM_NODE* atom, int port) const;
  bool is_input_port_registered(const CDB_ATOM_NODE* atom, int port) const;
  // Stage 1 or 2 of the pipeline (`port` is 408, which stands for all inputs).
  bool is_input_port_registered(const CDB_ATOM_NODE* atom, int port, int stage) const;
  bool is_output_port_registered(const CDB_ATOM_NODE* atom, int port) const;
  // 0: each stage names its own clock; otherwise every stage takes clock 1.
  int get_mac_clk_param_type(const CDB_ATOM_NODE* atom) const;
  int get_input_port_clock(const CDB_ATOM_NODE* atom, int port, int stage) const;
  int get_output_port_clock(const CDB_ATOM_NODE* atom, int port) const;
};

class CUT_RAM_UTIL {
 public:
  // The memory clock port (35 or 36) that registers the input port; 35 for
  // an MLAB, a clock port itself or a port without the parameter.
  static int get_physical_port_clock(const CDB_ATOM_NODE* atom, int port);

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
