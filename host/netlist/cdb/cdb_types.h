// Enumerations and forward declarations of the atom netlist. Light on purpose:
// every host library includes it.
#pragma once

#include <cstdint>

class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;
class CDB_LUTMASK;

// Walk mode of fanout, source and netlist walks. Functions take it as an int
// because callers also pass plain numbers (3 crosses hierarchy while stepping).
namespace CDB_TRAVERSE {
enum ENUM : int { LOCAL = 0, FLATTEN = 1 };
}

enum CDB_ATOM_BASIC_TYPE : int {
  CDB_ATOM_FF = 31,
  CDB_ATOM_LCELL_COMB = 209,
  CDB_ATOM_LUTRAM = 220,
  // Kinds below have no fixed number elsewhere; these are the host's own.
  CDB_ATOM_RAM = 221,
  CDB_ATOM_MAC = 222,
  CDB_ATOM_FP_MAC = 223,
  CDB_ATOM_IO_PAD = 224,
  CDB_ATOM_PORT = 225,
  CDB_ATOM_CLKBUF = 226,
  CDB_ATOM_HIER_NODE = 227,
  CDB_ATOM_BLACKBOX = 228,
};

// Input port types. Usages of an input share these numbers.
enum DB_INPUT_PORT_TYPE : int {
  DB_ASYNC_0 = 0,
  DB_ASYNC_1 = 1,
  DB_CARRY_IN = 2,
  DB_ACLR = 6,
  DB_CLOCK = 7,
  DB_ENA = 8,
  DB_DATAA = 12,
  DB_DATAB = 13,
  DB_DATAC = 14,
  DB_DATAD = 15,
  DB_DATAE = 16,
  DB_DATAF = 17,
  DB_DATAG = 18,
  DB_DATAH = 19,
  DB_DATA_IN = 20,
  DB_OE = 22,
  DB_SCLR = 30,
  DB_SDATA = 32,
  DB_SLOAD = 33,
  DB_CLK0 = 35,
  DB_CLK1 = 36,
  DB_RAM_DATA_IN = 83,
  DB_WRITE_ADDRESS = 109,
  DB_READ_ADDRESS = 110,
  DB_SHARE_IN = 273,
  DB_INPUT_PORT_TYPE_NONE = 4096,  // largest value: no port / interconnect
};

enum DB_OUTPUT_PORT_TYPE : int {
  DB_CARRY_OUT = 0,
  DB_SUM_OUT = 8,
  DB_COMB_OUT = 9,
  DB_REG_OUT = 10,
  DB_LUTRAM_OUT = 42,
  DB_SHARE_OUT = 252,
  DB_OUTPUT_PORT_TYPE_NONE = 1024,  // largest value
};

// The largest value of a host enumeration; it stands for "none" (the input
// port type of an interconnect edge, for example).
template <class ENUM>
constexpr ENUM dsym_get_max_enum();
template <>
constexpr DB_INPUT_PORT_TYPE dsym_get_max_enum<DB_INPUT_PORT_TYPE>() {
  return DB_INPUT_PORT_TYPE_NONE;
}
template <>
constexpr DB_OUTPUT_PORT_TYPE dsym_get_max_enum<DB_OUTPUT_PORT_TYPE>() {
  return DB_OUTPUT_PORT_TYPE_NONE;
}

// Atom bits tested with CDB_ATOM_NODE::test_bit.
enum CDB_ATOM_BITS_ENUM : int {
  CDB_ATOM_BITS_OE_GND = 4,  // an unconnected output enable reads as ground
  CDB_ATOM_BITS_SHARED_ARITH = 43,
  CDB_ATOM_BITS_EXTENDED_LUT = 44,
  CDB_ATOM_BITS_POST_ROUTE_CREATED = 55,
  // Register marks of the host (CUT_ATOM_UTIL).
  CDB_ATOM_BITS_VIMO_MARKED = 60,
  CDB_ATOM_BITS_LAB_MARKED = 61,
};

// Atom flags beyond the 64 bits, tested with CDB_ATOM_NODE::test_flag; design
// files keep them ("flags").
enum CDB_ATOM_FLAGS_ENUM : int {
  // A register that holds an MLAB column's write data for one clock; it
  // belongs to the column and is not retimed or repacked on its own.
  CDB_ATOM_FLAG_MLAB_DATAIN_REGISTER = 401,
};

// Global-signal type of an input: the signed five low bits of its flags word.
// 0 and 3 are not global.
enum CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM : int {
  CDB_ATOM_ITERM_GLOBAL_NONE = 0,
  CDB_ATOM_ITERM_GLOBAL_LOCAL = 3,
};

// Cell (WYSIWYG) types: the device primitive an atom implements. New atoms
// start with their kind's type; a register's primitive is the one of its
// family (the netlist writers choose it), so registers and hierarchy atoms
// keep none.
enum CDB_WYSIWYG_TYPE : uint16_t {
  CDB_WYSIWYG_TYPE_NONE = 0,
  CDB_WYSIWYG_LCELL_COMB = 1,
  CDB_WYSIWYG_IO_PAD = 2,
  CDB_WYSIWYG_LUTRAM = 3,
  CDB_WYSIWYG_CLKBUF = 4,
  CDB_WYSIWYG_BLOCK = 5,  // memories and DSP blocks
  CDB_WYSIWYG_FF_BRENLOW_SOLBRIGHT = 37,
  CDB_WYSIWYG_FF_VARNEL = 46,
  CDB_WYSIWYG_FF_MORROWDALE = 73,
};

// The type an atom of that kind starts with.
constexpr CDB_WYSIWYG_TYPE cdb_default_wysiwyg_type(CDB_ATOM_BASIC_TYPE type) {
  switch (type) {
    case CDB_ATOM_LCELL_COMB: return CDB_WYSIWYG_LCELL_COMB;
    case CDB_ATOM_IO_PAD: return CDB_WYSIWYG_IO_PAD;
    case CDB_ATOM_LUTRAM: return CDB_WYSIWYG_LUTRAM;
    case CDB_ATOM_CLKBUF: return CDB_WYSIWYG_CLKBUF;
    case CDB_ATOM_RAM:
    case CDB_ATOM_MAC:
    case CDB_ATOM_FP_MAC: return CDB_WYSIWYG_BLOCK;
    default: return CDB_WYSIWYG_TYPE_NONE;
  }
}

constexpr unsigned CDB_ATOM_NO_LOCATION = 0xffffffffu;
