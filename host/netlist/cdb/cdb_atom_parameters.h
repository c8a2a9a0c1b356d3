// Per-atom parameters and data, keyed by (kind, id), in the order they were
// first set. The atom-data interface (cga) reads its bool and enum data here;
// the modification utility and the change manager write them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum CDB_PARAMETER_KIND : int {
  CDB_PARAMETER_INT = 0,
  CDB_PARAMETER_ENUM,
  CDB_PARAMETER_BOOL,
  CDB_PARAMETER_STRING,
  CDB_PARAMETER_BIT_VECTOR,       // text of '0'/'1', highest bit first
  CDB_PARAMETER_MEMORY_CONTENTS,  // hex text, highest digit first
  CDB_PARAMETER_INSTANCE_NAME,    // an instance-name id
};

struct CDB_ATOM_PARAMETER_VALUE {
  CDB_PARAMETER_KIND m_kind;
  int m_id;
  int64_t m_number = 0;  // int, enum, bool and instance-name values
  std::string m_text;    // string, bit-vector and memory-contents values
};

class CDB_ATOM_PARAMETERS {
 public:
  const CDB_ATOM_PARAMETER_VALUE* find(CDB_PARAMETER_KIND kind, int id) const;
  void set(CDB_PARAMETER_KIND kind, int id, int64_t number);
  void set(CDB_PARAMETER_KIND kind, int id, std::string text);
  const std::vector<CDB_ATOM_PARAMETER_VALUE>& values() const { return m_values; }

 private:
  CDB_ATOM_PARAMETER_VALUE& entry(CDB_PARAMETER_KIND kind, int id);
  std::vector<CDB_ATOM_PARAMETER_VALUE> m_values;
};
