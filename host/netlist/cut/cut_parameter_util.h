// Parameter lists of atoms as the netlist writers see them.
#pragma once

#include <string>
#include <vector>

#include "cdb/cdb_types.h"

// The name under which a LUT's mask appears in a parameter list.
inline constexpr const char* WYS_DV_LCELL_LUT_MASK = "LUT_MASK";

// The cell utilities of one device family.
class CUT_UTIL {
 public:
  explicit CUT_UTIL(int family) : m_family(family) {}
  int get_family() const { return m_family; }

 private:
  int m_family;
};

class CUT_ATOM_PARAMETER {
 public:
  // get_type values.
  enum TYPE : int { INT = 1, STRING = 2, HEX = 3, BOOL = 4, BIN = 5 };

  CUT_ATOM_PARAMETER(std::string name, TYPE type, long long int_value, std::string string_value)
      : m_name(std::move(name)), m_type(type), m_int_value(int_value), m_string_value(std::move(string_value)) {}

  const std::string& get_name() const { return m_name; }
  int get_type() const { return m_type; }
  long long get_int_value() const { return m_int_value; }
  bool get_bool_value() const { return m_int_value != 0; }
  const std::string& get_string_value() const { return m_string_value; }

 private:
  std::string m_name;
  TYPE m_type;
  long long m_int_value;
  std::string m_string_value;
};

class CUT_PARAMETER_UTIL {
 public:
  // The stand-in's lists do not differ by family.
  explicit CUT_PARAMETER_UTIL(const CUT_UTIL* /*util*/) {}

  // The atom's parameters in the order they were first set, named
  // "<KIND>_<id>" (INT_128, ENUM_29, BOOL_240, STRING_1, BITS_0, MEM_0,
  // INAME_5). With `with_lut_mask` a LUT's mask comes first, as hex under
  // WYS_DV_LCELL_LUT_MASK. A register's power-up value follows as the string
  // "power_up" ("low", "high" or "dont_care"), a shared arithmetic LUT's mode
  // as "shared_arith" ("on") and an extended LUT's (inputs A to H, the mask's
  // halves chosen by H) as "extended_lut" ("on"). With `sorted` the list is
  // ordered by name.
  void get_parameter_list(const CDB_ATOM_NODE* atom, std::vector<CUT_ATOM_PARAMETER>& list, bool with_lut_mask,
                          bool sorted) const;
};
