// Device element kinds: the kinds of place blocks and routing elements, and
// the descriptors the device keeps for each.
#pragma once

#include <string>

// A location index (gid): -1 unplaced, >= 0 a place block, below -1 a routing
// element. Gids travel both as unsigned and as int, so the "unplaced" constant
// compares with either without mixing signedness.
struct DEV_ILLEGAL_GLOBAL_ID_TYPE {
  constexpr operator unsigned() const { return 0xFFFFFFFFu; }
  friend constexpr bool operator==(unsigned gid, DEV_ILLEGAL_GLOBAL_ID_TYPE) { return gid == 0xFFFFFFFFu; }
  friend constexpr bool operator==(int gid, DEV_ILLEGAL_GLOBAL_ID_TYPE) { return gid == -1; }
};
inline constexpr DEV_ILLEGAL_GLOBAL_ID_TYPE DEV_ILLEGAL_GLOBAL_ID{};

// Element kinds. Physical location types use the same numbers as the blocks.
enum DEV_ELEMENT_ENUM : int {
  DEV_ELEMENT_NONE = 0,
  DEV_ELEMENT_IO_PAD = 7,          // I/O pad block
  DEV_ELEMENT_GLOBAL_CLOCK = 262,  // global clock network
  DEV_ELEMENT_ROW_CLOCK = 263,     // row clock of a half-sector region
  DEV_ELEMENT_CLOCK = 266,         // clock tap above the registers of a tile
  DEV_ELEMENT_WIRE_H1 = 271,       // horizontal wire spanning one tile
  DEV_ELEMENT_WIRE_H4 = 273,       // horizontal wire spanning four tiles
  DEV_ELEMENT_WIRE_V1 = 274,       // vertical wire spanning one tile
  DEV_ELEMENT_WIRE_V4 = 276,       // vertical wire spanning four tiles
  DEV_ELEMENT_OUTPUT = 278,        // output of a block onto the routing
  DEV_ELEMENT_TLP = 279,           // top-level routing port of a tile
  DEV_ELEMENT_LEIM_VR = 281,       // input-line driver with a register slot
  DEV_ELEMENT_LAB_LEIM = 282,      // LAB (or block) input line, also the LAB clock lines
  DEV_ELEMENT_H_VR = 283,          // register slot at the end of a horizontal wire
  DEV_ELEMENT_V_VR = 284,          // register slot at the end of a vertical wire
  DEV_ELEMENT_DSP = 557,           // DSP block
  DEV_ELEMENT_RAM = 558,           // RAM block
  DEV_ELEMENT_LAB_REG = 643,       // LAB register site and LAB-level Vimo slot
  DEV_ELEMENT_LAB_CELL = 644,      // LUT site of a LAB
  DEV_ELEMENT_MLAB_CELL = 645,     // LUT site of a LUT-RAM capable LAB
  DEV_ELEMENT_WB = 3238,           // write-back line
  DEV_ELEMENT_IO_LEIM = 3239,      // I/O input line
  DEV_ELEMENT_LEIM_WB = 3241,      // write-back input-line driver with a register slot
  DEV_ELEMENT_GENERIC_COUNT = 3656  // every generic kind is below this
};

// Wires between tiles (kinds 271, 273, 274, 276).
constexpr bool dev_is_wire(int kind) {
  return kind == DEV_ELEMENT_WIRE_H1 || kind == DEV_ELEMENT_WIRE_H4 || kind == DEV_ELEMENT_WIRE_V1 ||
         kind == DEV_ELEMENT_WIRE_V4;
}

// Int data items of an element descriptor.
enum DEV_ELEMENT_INT_DATA : int {
  DEV_ELEMENT_DATA_WIRE_ROLE = 20,  // 4 LAB input line, 5 I/O input line
};

class DEV_ELEMENT_INFO {
 public:
  DEV_ELEMENT_INFO(DEV_ELEMENT_ENUM kind, const char* name, int wire_role)
      : m_kind(kind), m_name(name), m_wire_role(wire_role) {}
  DEV_ELEMENT_ENUM get_element_enum() const { return m_kind; }
  const char* get_name() const { return m_name; }
  // False when the element has no value for `item`.
  bool get_int_data(int item, int& value) const;

 private:
  DEV_ELEMENT_ENUM m_kind;
  const char* m_name;
  int m_wire_role;  // -1: none
};

// The descriptor of a kind this device model knows; null otherwise.
const DEV_ELEMENT_INFO* dev_find_element_info(int kind);
