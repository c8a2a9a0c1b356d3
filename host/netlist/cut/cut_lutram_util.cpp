/*
 * Converts LUT-RAM contents between hex text and bit vectors, and reads the parameters that place
 * a column in its logical memory. When a parameter is missing, the readers fall back to 0, an
 * empty string or the atom's own name. get_contents sizes its vector from the depth before
 * decoding the stored contents text into it.
 */
#include "cut/cut_lutram_util.h"

#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cdb/cdb_atom_parameters.h"
#include "cut/cut_block_util.h"
#include "hdb/hdb_assignment.h"

namespace {

int int_parameter(const CDB_ATOM_NODE* atom, int id) {
  const CDB_ATOM_PARAMETER_VALUE* value = atom->get_parameters().find(CDB_PARAMETER_INT, id);
  // A missing parameter reads as 0.
  return value ? static_cast<int>(value->m_number) : 0;
}

int hex_value(char digit) {
  // Only digits and capital letters A to F are accepted; anything else returns -1 and fails the
  // decode.
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

}  // namespace

bool cut_decode_memory_contents(const std::string& text, uint32_t bits, ZTL_BOOL_VECTOR& contents) {
  // One digit per four bits, rounded up: 10 bits need (10 + 3) / 4 = 3 digits, and 0 bits need an
  // empty string.
  if (text.size() != (static_cast<std::size_t>(bits) + 3) / 4) return false;
  ZTL_BOOL_VECTOR decoded(bits);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int value = hex_value(text[i]);
    if (value < 0) return false;
    // The last character is digit 0, holding bits 0 to 3; with 3 digits the first character holds
    // bits 8 to 11.
    const std::size_t digit = text.size() - 1 - i;
    for (int bit = 0; bit < 4; ++bit) {
      if (!((value >> bit) & 1)) continue;
      const std::size_t index = digit * 4 + static_cast<std::size_t>(bit);
      // Spare bits of the top digit must be zero. For 10 bits, "2FF" sets bit 9 and passes, while
      // "4FF" would set bit 10 and fail.
      if (index >= bits) return false;
      decoded.set(static_cast<uint32_t>(index), true);
    }
  }
  // Decoding into a local vector leaves contents unchanged on any failure.
  contents = std::move(decoded);
  return true;
}

std::string cut_encode_memory_contents(const ZTL_BOOL_VECTOR& contents) {
  std::string hex;
  for (int64_t digit = (static_cast<int64_t>(contents.size()) + 3) / 4 - 1; digit >= 0; --digit) {
    int value = 0;
    for (int bit = 3; bit >= 0; --bit) {
      const auto index = static_cast<uint32_t>(digit * 4 + bit);
      // Positions past the end read as 0, so a 10-bit vector's top digit packs bits 11, 10, 9, 8
      // as 0, 0, b9, b8. An empty vector yields an empty string.
      value = value * 2 + (index < contents.size() && contents[index] ? 1 : 0);
    }
    hex += "0123456789ABCDEF"[value];
  }
  return hex;
}

void CUT_LUTRAM_UTIL::set_slice_info(CDB_ATOM_OTERM* oterm, const CDB_RAM_SLICE_INFO& info) {
  oterm->set_ram_slice_info(info);
}

const CDB_RAM_SLICE_INFO* CUT_LUTRAM_UTIL::get_slice_info(const CDB_ATOM_OTERM* oterm) {
  return oterm->get_ram_slice_info();
}

std::string CUT_RAM_UTIL::get_logical_name(const CDB_ATOM_NODE* atom) {
  const CDB_ATOM_PARAMETER_VALUE* value =
      atom->get_parameters().find(CDB_PARAMETER_INSTANCE_NAME, CUT_LUTRAM_PARAM::LOGICAL_NAME);
  const HDB_INSTANCE_NAME* name = value ? HDB_NAME_MGR::get_iname(static_cast<int>(value->m_number)) : nullptr;
  // Without the parameter, a loaded design or a known id, the atom's own name is returned.
  return name ? name->get_hpath_to_root() : atom->get_name();
}

std::string CUT_RAM_UTIL::get_mif_file(const CDB_ATOM_NODE* atom) {
  const CDB_ATOM_PARAMETER_VALUE* value = atom->get_parameters().find(CDB_PARAMETER_STRING, CUT_LUTRAM_PARAM::MIF_FILE);
  return value ? value->m_text : std::string();
}

int CUT_RAM_UTIL::get_logical_width(const CDB_ATOM_NODE* atom) {
  return int_parameter(atom, CUT_LUTRAM_PARAM::LOGICAL_WIDTH);
}

int CUT_RAM_UTIL::get_logical_depth(const CDB_ATOM_NODE* atom) { return int_parameter(atom, CUT_LUTRAM_PARAM::DEPTH); }

int CUT_RAM_UTIL::get_address_width(const CDB_ATOM_NODE* atom) {
  return int_parameter(atom, CUT_LUTRAM_PARAM::ADDRESS_WIDTH);
}

int CUT_RAM_UTIL::get_column_index(const CDB_ATOM_NODE* atom) { return int_parameter(atom, CUT_LUTRAM_PARAM::COLUMN); }

ZTL_BOOL_VECTOR CUT_RAM_UTIL::get_contents(const CDB_ATOM_NODE* atom) {
  const int depth = get_logical_depth(atom);
  ZTL_BOOL_VECTOR contents(static_cast<uint32_t>(depth > 0 ? depth : 0));
  const CDB_ATOM_PARAMETER_VALUE* value =
      atom->get_parameters().find(CDB_PARAMETER_MEMORY_CONTENTS, CUT_LUTRAM_PARAM::CONTENTS);
  // The text must hold exactly depth bits. If it does not decode, the contents stay all false at
  // that size. A depth of 0 or below gives an empty vector.
  if (value) cut_decode_memory_contents(value->m_text, contents.size(), contents);
  return contents;
}
