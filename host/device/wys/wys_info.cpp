/*
 * Holds one constant pin table per cell primitive and answers queries from them. port_map picks a
 * table by cell type and gives an empty span for unknown types, and every public query goes
 * through it. A type therefore needs a case in both port_map and primitive_suffix to get both pins
 * and a name. Names join the family's name, lowercased, with the type's suffix. Defaults are
 * stored as bit strings, highest bit first.
 */
#include "wys/wys_info.h"

#include <array>
#include <cctype>
#include <cstring>
#include <span>

#include "cdb/cdb_block_ports.h"

#include "dev/dev_family.h"

namespace {

using MAP = CDB_WYSIWYG_PORT_MAP;

// The LUT cell: eight data inputs, the carry and share chains, and the four
// outputs an arithmetic or plain LUT can use.
constexpr std::array<MAP, 14> LCELL_COMB = {{
    {DB_DATAA, 0, 1, 0, ""},     {DB_DATAB, 0, 1, 0, ""},   {DB_DATAC, 0, 1, 0, ""},
    {DB_DATAD, 0, 1, 0, ""},     {DB_DATAE, 0, 1, 0, ""},   {DB_DATAF, 0, 1, 0, ""},
    {DB_DATAG, 0, 1, 0, ""},     {DB_DATAH, 0, 1, MAP::FLAG_HAS_DEFAULT, "1"}, {DB_CARRY_IN, 0, 1, 0, ""},
    {DB_SHARE_IN, 0, 1, 0, ""},  {DB_COMB_OUT, 1, 1, 0, ""}, {DB_SUM_OUT, 1, 1, 0, ""},
    {DB_CARRY_OUT, 1, 1, 0, ""}, {DB_SHARE_OUT, 1, 1, 0, ""},
}};

// The register cell of every family: data, clock, enable, asynchronous clear
// (active low), synchronous clear, load and its data, the device-wide clear
// and power-up nets, and the output.
constexpr std::array<MAP, 10> FF = {{
    {DB_DATA_IN, 0, 1, 0, ""}, {DB_CLOCK, 0, 1, 0, ""}, {DB_ENA, 0, 1, 0, ""},
    {DB_ACLR, 0, 1, 0, ""},    {DB_SCLR, 0, 1, 0, ""},  {DB_SDATA, 0, 1, 0, ""},
    {DB_SLOAD, 0, 1, 0, ""},   {52, 0, 1, 0, ""},       {53, 0, 1, 0, ""},
    {DB_REG_OUT, 1, 1, 0, ""},
}};

// Each entry reads {port type, direction (0 in, 1 out), width in bits, flags, default}. The pad
// has a data input, an output enable and one combinational output.
constexpr std::array<MAP, 3> IO_PAD = {{
    {DB_DATA_IN, 0, 1, 0, ""}, {DB_OE, 0, 1, 0, ""}, {DB_COMB_OUT, 1, 1, 0, ""},
}};

// Two clocks, two ports listed by number, 32 data bits, 16-bit write and read addresses, and 32
// output bits.
constexpr std::array<MAP, 8> LUTRAM = {{
    {DB_CLK0, 0, 1, 0, ""},          {DB_CLK1, 0, 1, 0, ""},          {41, 0, 1, 0, ""},
    {42, 0, 1, 0, ""},               {DB_RAM_DATA_IN, 0, 32, 0, ""},  {DB_WRITE_ADDRESS, 0, 16, 0, ""},
    {DB_READ_ADDRESS, 0, 16, 0, ""}, {DB_LUTRAM_OUT, 1, 32, 0, ""},
}};

// One clock input and one combinational output.
constexpr std::array<MAP, 2> CLKBUF = {{
    {DB_CLOCK, 0, 1, 0, ""}, {DB_COMB_OUT, 1, 1, 0, ""},
}};

// Memories and DSP blocks share one cell: the result buses, the three DSP
// clocks, the memory clocks, the memory and DSP inputs with their widths and
// the DSP results (docs/dsp.md).
constexpr std::array<MAP, 40> BLOCK = {{
    {DB_COMB_OUT, 1, 64, 0, ""},
    {DB_REG_OUT, 1, 64, 0, ""},
    {DB_LUTRAM_OUT, 1, 64, 0, ""},
    {DB_CLOCK, 0, 3, 0, ""},
    {DB_CLK0, 0, 1, 0, ""},
    {DB_CLK1, 0, 1, 0, ""},
    {DB_RAM_DATA_IN, 0, 32, 0, ""},
    {DB_RAM_PORTA_ADDRESS, 0, 16, 0, ""},
    {DB_RAM_PORTB_ADDRESS, 0, 16, 0, ""},
    {DB_RAM_PORTA_WRITE_ENABLE, 0, 1, 0, ""},
    {DB_RAM_PORTB_WRITE_ENABLE, 0, 1, 0, ""},
    {DB_RAM_PORTA_BYTE_ENABLE, 0, 4, 0, ""},
    {DB_RAM_PORTB_BYTE_ENABLE, 0, 4, 0, ""},
    {DB_RAM_PORTB_DATA_IN, 0, 32, 0, ""},
    {DB_WRITE_ADDRESS, 0, 16, 0, ""},
    {DB_READ_ADDRESS, 0, 16, 0, ""},
    {DB_RAM_PORTA_READ_ENABLE, 0, 1, 0, ""},
    {DB_RAM_PORTB_READ_ENABLE, 0, 1, 0, ""},
    {DB_MAC_AX, 0, 27, 0, ""},
    {DB_MAC_AY, 0, 27, 0, ""},
    {DB_MAC_AZ, 0, 26, 0, ""},
    {DB_MAC_BX, 0, 18, 0, ""},
    {DB_MAC_BY, 0, 19, 0, ""},
    {DB_MAC_BZ, 0, 18, 0, ""},
    {DB_MAC_COEFSELA, 0, 3, 0, ""},
    {DB_MAC_COEFSELB, 0, 3, 0, ""},
    {DB_MAC_NEGATE, 0, 1, 0, ""},
    {DB_MAC_SUB, 0, 1, 0, ""},
    {DB_MAC_CX, 0, 18, 0, ""},
    {DB_MAC_CY, 0, 18, 0, ""},
    {DB_MAC_DX, 0, 18, 0, ""},
    {DB_MAC_DY, 0, 18, 0, ""},
    {DB_MAC_LOADCONST, 0, 1, 0, ""},
    {DB_MAC_ACCUMULATE, 0, 1, 0, ""},
    {DB_MAC_SCANIN, 0, 18, 0, ""},
    {DB_ENA, 0, 3, 0, ""},
    {DB_ACLR, 0, 2, 0, ""},
    {DB_MAC_RESULTA, 1, 64, 0, ""},
    {DB_MAC_RESULTB, 1, 37, 0, ""},
    {DB_MAC_SCANOUT, 1, 18, 0, ""},
}};

// All three register types share the FF table, so every family's register has the same pins.
// Unknown types get an empty span, which the queries read as no primitive.
std::span<const MAP> port_map(CDB_WYSIWYG_TYPE type) {
  switch (type) {
    case CDB_WYSIWYG_LCELL_COMB: return LCELL_COMB;
    case CDB_WYSIWYG_IO_PAD: return IO_PAD;
    case CDB_WYSIWYG_LUTRAM: return LUTRAM;
    case CDB_WYSIWYG_CLKBUF: return CLKBUF;
    case CDB_WYSIWYG_BLOCK: return BLOCK;
    case CDB_WYSIWYG_FF_BRENLOW_SOLBRIGHT:
    case CDB_WYSIWYG_FF_VARNEL:
    case CDB_WYSIWYG_FF_MORROWDALE: return FF;
    default: return {};
  }
}

// Null for an unknown type, so get_wysiwyg_string_name can reject it.
const char* primitive_suffix(CDB_WYSIWYG_TYPE type) {
  switch (type) {
    case CDB_WYSIWYG_LCELL_COMB: return "_lcell_comb";
    case CDB_WYSIWYG_IO_PAD: return "_io_pad";
    case CDB_WYSIWYG_LUTRAM: return "_lutram";
    case CDB_WYSIWYG_CLKBUF: return "_clkbuf";
    case CDB_WYSIWYG_BLOCK: return "_block";
    case CDB_WYSIWYG_FF_BRENLOW_SOLBRIGHT:
    case CDB_WYSIWYG_FF_VARNEL:
    case CDB_WYSIWYG_FF_MORROWDALE: return "_ff";
    default: return nullptr;
  }
}

}  // namespace

bool CDB_WYSIWYG_PORT_MAP::get_default_value(int bit) const {
  const size_t length = std::strlen(default_value);
  // Bits count from the string's end: for "10", bit 0 is '0' and bit 1 is '1'. A negative bit, or
  // one at or past the string's length, reads as false.
  if (bit < 0 || static_cast<size_t>(bit) >= length) return false;
  return default_value[length - 1 - bit] == '1';
}

const CDB_WYSIWYG_PORT_MAP* WYS_INFO::get_port_map(CDB_WYSIWYG_TYPE type, int implementation) {
  const std::span<const MAP> map = port_map(type);
  // Only implementation 1 exists. Any other implementation, or a type with no table, yields null,
  // matching the size of 0 from get_port_map_size.
  return implementation == 1 && !map.empty() ? map.data() : nullptr;
}

int WYS_INFO::get_port_map_size(CDB_WYSIWYG_TYPE type, int implementation) {
  return implementation == 1 ? static_cast<int>(port_map(type).size()) : 0;
}

std::string WYS_INFO::get_wysiwyg_string_name(CDB_WYSIWYG_TYPE type, int family) {
  const DEV_FAMILY_INFO* info = dev_find_family(family);
  const char* suffix = primitive_suffix(type);
  // An unknown family or a type without a suffix gives an empty name, never a partial one.
  if (!info || !suffix) return "";
  std::string name = info->name;
  // The unsigned char cast keeps tolower defined for bytes above 127. A family named "ABC" with
  // the LUT cell gives "abc_lcell_comb".
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name + suffix;
}

unsigned WYS_INFO::get_port_size(CDB_WYSIWYG_TYPE type, int direction, int port) {
  // The first entry matching both direction and port type wins. BLOCK lists DB_COMB_OUT only as an
  // output, so asking for it as an input gives 0.
  for (const MAP& entry : port_map(type))
    if (entry.direction == direction && entry.type == port) return entry.size;
  return 0;
}

// Answers false for every type and implementation.
bool WYS_INFO::has_explicit_default_values(CDB_WYSIWYG_TYPE /*type*/, int /*implementation*/) {
  return false;
}
