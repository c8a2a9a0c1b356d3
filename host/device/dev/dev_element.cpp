/*
 * Holds a fixed table of element kinds with printable names and optional wire roles, and finds
 * entries by a linear search.
 */
#include "dev/dev_element.h"

#include <array>

namespace {

// The third field is the wire role, and -1 marks kinds without one; that is every kind here except
// LAB_LEIM and IO_LEIM.
const std::array<DEV_ELEMENT_INFO, 22> g_elements = {{
    {DEV_ELEMENT_IO_PAD, "IO_PAD", -1},
    {DEV_ELEMENT_GLOBAL_CLOCK, "GLOBAL_CLOCK", -1},
    {DEV_ELEMENT_ROW_CLOCK, "ROW_CLOCK", -1},
    {DEV_ELEMENT_CLOCK, "CLOCK_TAP", -1},
    {DEV_ELEMENT_WIRE_H1, "H1", -1},
    {DEV_ELEMENT_WIRE_H4, "H4", -1},
    {DEV_ELEMENT_WIRE_V1, "V1", -1},
    {DEV_ELEMENT_WIRE_V4, "V4", -1},
    {DEV_ELEMENT_OUTPUT, "OUTPUT", -1},
    {DEV_ELEMENT_TLP, "TLP", -1},
    {DEV_ELEMENT_LEIM_VR, "LEIM_VR", -1},
    {DEV_ELEMENT_LAB_LEIM, "LAB_LEIM", 4},
    {DEV_ELEMENT_H_VR, "H_VR", -1},
    {DEV_ELEMENT_V_VR, "V_VR", -1},
    {DEV_ELEMENT_DSP, "DSP", -1},
    {DEV_ELEMENT_RAM, "RAM", -1},
    {DEV_ELEMENT_LAB_REG, "LAB_REG", -1},
    {DEV_ELEMENT_LAB_CELL, "LAB_CELL", -1},
    {DEV_ELEMENT_MLAB_CELL, "MLAB_CELL", -1},
    {DEV_ELEMENT_WB, "WB", -1},
    {DEV_ELEMENT_IO_LEIM, "IO_LEIM", 5},
    {DEV_ELEMENT_LEIM_WB, "LEIM_WB", -1},
}};

}  // namespace

bool DEV_ELEMENT_INFO::get_int_data(int item, int& value) const {
  // Only the wire-role item is answered, and only for kinds that have a role; value is left
  // untouched when this returns false.
  if (item != DEV_ELEMENT_DATA_WIRE_ROLE || m_wire_role < 0) return false;
  value = m_wire_role;
  return true;
}

const DEV_ELEMENT_INFO* dev_find_element_info(int kind) {
  for (const auto& info : g_elements) {
    if (info.get_element_enum() == kind) return &info;
  }
  // Kinds missing from the table give null.
  return nullptr;
}
