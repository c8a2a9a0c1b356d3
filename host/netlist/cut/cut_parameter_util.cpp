/*
 * Builds the flat parameter list of an atom that netlist writers consume. Stored parameters are
 * named from their kind's prefix and id. The LUT mask, widened to six inputs, can come first, and
 * values derived from atom bits follow. The whole list can then be ordered by name.
 */
#include "cut/cut_parameter_util.h"

#include <algorithm>

#include "cdb/cdb_atom_node.h"
#include "cga/cga_power_up.h"
#include "cut/cut_lcell_util.h"

namespace {

struct KIND_FORM {
  const char* prefix;
  CUT_ATOM_PARAMETER::TYPE type;
};

KIND_FORM form_of(CDB_PARAMETER_KIND kind) {
  switch (kind) {
    case CDB_PARAMETER_INT: return {"INT", CUT_ATOM_PARAMETER::INT};
    // Enum and instance-name parameters are reported as plain integers, keeping their number.
    case CDB_PARAMETER_ENUM: return {"ENUM", CUT_ATOM_PARAMETER::INT};
    case CDB_PARAMETER_BOOL: return {"BOOL", CUT_ATOM_PARAMETER::BOOL};
    case CDB_PARAMETER_STRING: return {"STRING", CUT_ATOM_PARAMETER::STRING};
    case CDB_PARAMETER_BIT_VECTOR: return {"BITS", CUT_ATOM_PARAMETER::BIN};
    case CDB_PARAMETER_MEMORY_CONTENTS: return {"MEM", CUT_ATOM_PARAMETER::HEX};
    case CDB_PARAMETER_INSTANCE_NAME: return {"INAME", CUT_ATOM_PARAMETER::INT};
  }
  // Reached only for a kind outside the listed cases, which is then named with the "PARAM" prefix.
  return {"PARAM", CUT_ATOM_PARAMETER::INT};
}

}  // namespace

void CUT_PARAMETER_UTIL::get_parameter_list(const CDB_ATOM_NODE* atom, std::vector<CUT_ATOM_PARAMETER>& list,
                                            bool with_lut_mask, bool sorted) const {
  list.clear();
  if (with_lut_mask && atom->is_lcell_comb())
    list.emplace_back(WYS_DV_LCELL_LUT_MASK, CUT_ATOM_PARAMETER::HEX, 0,
                      CDB_LUTMASK::get_string_value(CUT_LCELL_UTIL::get_lutmask(atom), CDB_LUTMASK::max_num_inputs));
  for (const CDB_ATOM_PARAMETER_VALUE& value : atom->get_parameters().values()) {
    const KIND_FORM form = form_of(value.m_kind);
    list.emplace_back(std::string(form.prefix) + "_" + std::to_string(value.m_id), form.type, value.m_number,
                      value.m_text);
  }
  // What the device computes from atom fields: a register's power-up value,
  // the share-chain mode of an arithmetic LUT and the extended mode of a LUT.
  if (atom->is_ff()) list.emplace_back("power_up", CUT_ATOM_PARAMETER::STRING, 0, cga_power_up_name(atom));
  if (atom->is_lcell_comb() && atom->test_bit(CDB_ATOM_BITS_SHARED_ARITH))
    list.emplace_back("shared_arith", CUT_ATOM_PARAMETER::STRING, 0, "on");
  if (atom->is_lcell_comb() && atom->test_bit(CDB_ATOM_BITS_EXTENDED_LUT))
    list.emplace_back("extended_lut", CUT_ATOM_PARAMETER::STRING, 0, "on");
  // The sort is stable and compares bytes. Capitalised names such as "INT_128" and "LUT_MASK"
  // therefore come before "extended_lut" and "power_up", and equal names keep their insertion
  // order.
  if (sorted)
    std::stable_sort(list.begin(), list.end(),
                     [](const CUT_ATOM_PARAMETER& a, const CUT_ATOM_PARAMETER& b) { return a.get_name() < b.get_name(); });
}
