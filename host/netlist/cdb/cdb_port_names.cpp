/*
 * Maps port types to names and back. Input types DATAA..DATAH get letter names, and every other
 * type gets a prefixed decimal. The symbol functions place these names in the input or output port
 * namespace. The reverse lookups accept either form and return the enumeration's largest value on
 * any mismatch.
 */
#include "cdb/cdb_port_names.h"

#include <charconv>
#include <string_view>

namespace {

// The number after `prefix`, or -1.
int number_after(std::string_view name, std::string_view prefix) {
  if (name.substr(0, prefix.size()) != prefix) return -1;
  const std::string_view digits = name.substr(prefix.size());
  int value = -1;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Empty text, trailing characters and out-of-range numbers all give -1: "IN_42" gives 42, while
  // "IN_4x" and "IN_" give -1.
  return error == std::errc() && end == digits.data() + digits.size() && !digits.empty() ? value : -1;
}

}  // namespace

std::string cdb_input_port_name(int type) {
  // Type 14 becomes "DATAC"; 83 becomes "IN_83".
  if (type >= DB_DATAA && type <= DB_DATAH) return std::string("DATA") + char('A' + type - DB_DATAA);
  return "IN_" + std::to_string(type);
}

std::string cdb_output_port_name(int type) { return "OUT_" + std::to_string(type); }

ZSYM dsym_enum_to_symbol(DB_INPUT_PORT_TYPE type) {
  return ZSYM::use(ZSYM::INPUT_PORT_NAMESPACE, cdb_input_port_name(type));
}

ZSYM dsym_enum_to_symbol(DB_OUTPUT_PORT_TYPE type) {
  return ZSYM::use(ZSYM::OUTPUT_PORT_NAMESPACE, cdb_output_port_name(type));
}

DB_INPUT_PORT_TYPE cdb_input_port_type_of(ZSYM symbol) {
  constexpr DB_INPUT_PORT_TYPE none = dsym_get_max_enum<DB_INPUT_PORT_TYPE>();
  if (symbol.get_namespace() != ZSYM::INPUT_PORT_NAMESPACE) return none;
  const std::string_view name = symbol.cname();
  // Only an upper-case letter A..H after "DATA" matches; "DATAC" gives 12 + 2 = 14.
  if (name.size() == 5 && name.substr(0, 4) == "DATA" && name[4] >= 'A' && name[4] <= 'H')
    return static_cast<DB_INPUT_PORT_TYPE>(DB_DATAA + (name[4] - 'A'));
  const int type = number_after(name, "IN_");
  // Negative numbers and values from the none value upward are rejected; "IN_13" also yields
  // DB_DATAB.
  return type >= 0 && type < none ? static_cast<DB_INPUT_PORT_TYPE>(type) : none;
}

DB_OUTPUT_PORT_TYPE cdb_output_port_type_of(ZSYM symbol) {
  constexpr DB_OUTPUT_PORT_TYPE none = dsym_get_max_enum<DB_OUTPUT_PORT_TYPE>();
  if (symbol.get_namespace() != ZSYM::OUTPUT_PORT_NAMESPACE) return none;
  const int type = number_after(symbol.cname(), "OUT_");
  return type >= 0 && type < none ? static_cast<DB_OUTPUT_PORT_TYPE>(type) : none;
}
