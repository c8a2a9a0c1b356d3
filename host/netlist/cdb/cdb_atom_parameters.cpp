/*
 * Parameters live in a vector that is searched linearly by kind and id. Both set overloads go
 * through entry, which reuses the existing slot or appends a new one, and each store clears the
 * other value field.
 */
#include "cdb/cdb_atom_parameters.h"

#include <algorithm>

const CDB_ATOM_PARAMETER_VALUE* CDB_ATOM_PARAMETERS::find(CDB_PARAMETER_KIND kind, int id) const {
  const auto it = std::find_if(m_values.begin(), m_values.end(),
                               [&](const CDB_ATOM_PARAMETER_VALUE& v) { return v.m_kind == kind && v.m_id == id; });
  return it == m_values.end() ? nullptr : &*it;
}

CDB_ATOM_PARAMETER_VALUE& CDB_ATOM_PARAMETERS::entry(CDB_PARAMETER_KIND kind, int id) {
  // find is const, but entry runs on a non-const object, so casting away const hands the slot back
  // for writing.
  if (const CDB_ATOM_PARAMETER_VALUE* found = find(kind, id)) return const_cast<CDB_ATOM_PARAMETER_VALUE&>(*found);
  // A new key is appended at the end, which keeps the first-set order.
  return m_values.emplace_back(CDB_ATOM_PARAMETER_VALUE{kind, id, 0, {}});
}

void CDB_ATOM_PARAMETERS::set(CDB_PARAMETER_KIND kind, int id, int64_t number) {
  CDB_ATOM_PARAMETER_VALUE& value = entry(kind, id);
  value.m_number = number;
  value.m_text.clear();
}

void CDB_ATOM_PARAMETERS::set(CDB_PARAMETER_KIND kind, int id, std::string text) {
  CDB_ATOM_PARAMETER_VALUE& value = entry(kind, id);
  value.m_number = 0;
  value.m_text = std::move(text);
}
