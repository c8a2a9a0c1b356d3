/*
 * Reads and writes an atom's bool and enum data in its parameter table, keyed by parameter kind
 * and datum id, and maps the clock-delay datum to a setting index. Each setter stores the value
 * first and then raises the notifier's parameter-changed event. The free functions reach the
 * interface through one function-local static instance, so every caller shares it.
 */
#include "cga/cga.h"

#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_notifier.h"
#include "cdb/cdb_atom_parameters.h"

// Any nonzero stored number reads as true. `value` is written only when the datum exists, so a
// caller's preset value survives a miss.
bool CGA_INTERFACE::get_bool_data(const CDB_ATOM_NODE* atom, int id, bool& value) const {
  const CDB_ATOM_PARAMETER_VALUE* datum = atom->get_parameters().find(CDB_PARAMETER_BOOL, id);
  if (datum) value = datum->m_number != 0;
  return datum != nullptr;
}

bool CGA_INTERFACE::get_enum_data(const CDB_ATOM_NODE* atom, int id, int& value) const {
  if (const CDB_ATOM_PARAMETER_VALUE* datum = atom->get_parameters().find(CDB_PARAMETER_ENUM, id)) {
    value = static_cast<int>(datum->m_number);
    return true;
  }
  // A register with no stored clock delay reports 0 as found. Any other atom, or any other id,
  // falls through to false.
  if (atom->is_ff() && id == CGA_ENUM_DATA_CLOCK_DELAY) {
    value = 0;
    return true;
  }
  return false;
}

void CGA_INTERFACE::set_bool_data(CDB_ATOM_NODE* atom, int id, bool value) const {
  atom->get_parameters().set(CDB_PARAMETER_BOOL, id, int64_t{value});
  // The value is stored before the event is raised, so a listener that reads the parameter in the
  // callback sees the new value.
  CDB_ATOM_NODE::get_notifier().m_parameter_changed(*atom, id);
}

void CGA_INTERFACE::set_enum_data(CDB_ATOM_NODE* atom, int id, int value) const {
  atom->get_parameters().set(CDB_PARAMETER_ENUM, id, int64_t{value});
  CDB_ATOM_NODE::get_notifier().m_parameter_changed(*atom, id);
}

// Any id not listed is kept as int. For example, 72 gives enum, 5 gives bool and 7 gives int.
int cga_datum_kind(int id) {
  switch (id) {
    case CGA_BOOL_DATA_FF_BYPASS:
    case CGA_BOOL_DATA_TIE_HIGH:
    case CGA_BOOL_DATA_PULSE_ENABLE:
    case CGA_BOOL_DATA_POWER_UP_DONT_CARE: return CDB_PARAMETER_BOOL;
    case CGA_ENUM_DATA_LUTRAM_MODE:
    case CGA_ENUM_DATA_CLOCK_DELAY: return CDB_PARAMETER_ENUM;
    default: return CDB_PARAMETER_INT;
  }
}

// For example, datum 5 gives index 4, while a negative value or one above 5 gives 0.
int cga_clock_delay_index(int datum72) {
  switch (datum72) {
    case 1: return 1;
    case 2: return 2;
    case 4: return 3;
    case 5: return 4;
    default: return 0;
  }
}

int cga_get_clock_delay_index(const CDB_ATOM_NODE* atom) {
  int value = 0;
  // A register with no datum still comes back as found with value 0, so atoms with and without the
  // datum both give index 0.
  if (!cga_current_interface()->get_enum_data(atom, CGA_ENUM_DATA_CLOCK_DELAY, value)) return 0;
  return cga_clock_delay_index(value);
}

CGA_INTERFACE* cga_current_interface() {
  static CGA_INTERFACE instance;
  return &instance;
}

// `value` starts as `absent` because get_bool_data leaves it untouched on a miss. That makes the
// found flag unnecessary here.
bool cut_cga_get_bool_data(const CDB_ATOM_NODE* atom, int id, bool absent) {
  bool value = absent;
  cga_current_interface()->get_bool_data(atom, id, value);
  return value;
}
