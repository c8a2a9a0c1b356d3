// The atom-data interface: bool and enum data of atoms by id, kept in the
// atom's parameters.
#pragma once

#include "cdb/cdb_types.h"

enum CGA_BOOL_DATA_ENUM : int {
  CGA_BOOL_DATA_FF_BYPASS = 5,  // a register switched off but left in place
  CGA_BOOL_DATA_TIE_HIGH = 46,
  CGA_BOOL_DATA_PULSE_ENABLE = 119,
  CGA_BOOL_DATA_POWER_UP_DONT_CARE = 240,
};

enum CGA_ENUM_DATA_ENUM : int {
  CGA_ENUM_DATA_LUTRAM_MODE = 29,
  CGA_ENUM_DATA_CLOCK_DELAY = 72,  // register pulse width / clock delay 0..5
};

class CGA_INTERFACE {
 public:
  // Leaves `value` when the atom has no such datum; true when it has one.
  bool get_bool_data(const CDB_ATOM_NODE* atom, int id, bool& value) const;
  // False when the atom has no such datum. A register's clock delay reads 0
  // until one is set.
  bool get_enum_data(const CDB_ATOM_NODE* atom, int id, int& value) const;
  void set_bool_data(CDB_ATOM_NODE* atom, int id, bool value) const;
  void set_enum_data(CDB_ATOM_NODE* atom, int id, int value) const;
};

CGA_INTERFACE* cga_current_interface();

// The parameter kind a datum id is kept under: bool or enum for the data
// above, int for any other id.
int cga_datum_kind(int id);

// The setting index of a clock-delay datum value: values 0, 1, 2, 4, 5 are
// indices 0 to 4; any other value (3 is a pulse width) is index 0.
int cga_clock_delay_index(int datum72);
// The index of the atom's clock-delay datum (0 without one).
int cga_get_clock_delay_index(const CDB_ATOM_NODE* atom);

// The atom's bool datum, or `absent` when it has none.
bool cut_cga_get_bool_data(const CDB_ATOM_NODE* atom, int id, bool absent);
