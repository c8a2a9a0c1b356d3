// Port types of memory and DSP blocks beyond those of cdb_types.h (values of
// DB_INPUT_PORT_TYPE and DB_OUTPUT_PORT_TYPE; docs/dsp.md).
#pragma once

class CDB_ATOM_NODE;

// Memory and DSP blocks: their terminals are bits of buses, told apart by
// index, so a port name alone names none of them.
bool cdb_has_index_numbered_ports(const CDB_ATOM_NODE* atom);

// Registered memory inputs besides 83, 109 and 110 (RAM and MLAB).
constexpr int DB_RAM_PORTA_ADDRESS = 90;
constexpr int DB_RAM_PORTB_ADDRESS = 91;
constexpr int DB_RAM_PORTA_WRITE_ENABLE = 94;
constexpr int DB_RAM_PORTB_WRITE_ENABLE = 95;
constexpr int DB_RAM_PORTA_BYTE_ENABLE = 102;
constexpr int DB_RAM_PORTB_BYTE_ENABLE = 103;
constexpr int DB_RAM_PORTB_DATA_IN = 106;
constexpr int DB_RAM_PORTA_READ_ENABLE = 173;
constexpr int DB_RAM_PORTB_READ_ENABLE = 174;

// DSP block data and control inputs.
constexpr int DB_MAC_AX = 408;
constexpr int DB_MAC_AY = 409;
constexpr int DB_MAC_BX = 410;
constexpr int DB_MAC_BY = 411;
constexpr int DB_MAC_AZ = 3043;
constexpr int DB_MAC_COEFSELA = 3045;
constexpr int DB_MAC_SUB = 3047;
constexpr int DB_MAC_COEFSELB = 3048;
constexpr int DB_MAC_NEGATE = 3198;
constexpr int DB_MAC_BZ = 3364;
// Family 28's second pair of products.
constexpr int DB_MAC_CX = 412;
constexpr int DB_MAC_CY = 413;
constexpr int DB_MAC_DX = 414;
constexpr int DB_MAC_DY = 415;
// Controls and the scan chain's input.
constexpr int DB_MAC_LOADCONST = 3196;
constexpr int DB_MAC_ACCUMULATE = 3197;
constexpr int DB_MAC_SCANIN = 244;

// DSP block results.
constexpr int DB_MAC_RESULTA = 363;
constexpr int DB_MAC_RESULTB = 364;
constexpr int DB_MAC_SCANOUT = 223;
