// Value types, flag bits and sentinels of the timing netlist.
#pragma once

#include <cstdint>

#include "cdb/cdb_types.h"

class TDB_NETLIST;
class TDB_NETLIST_CELL;
class TDB_NODE;
class TDB_EDGE;

// Timing values are int picoseconds.
constexpr int TDB_NOTHING_MEASURED = 0x7fffffff;
constexpr int TDB_NOT_SET = static_cast<int>(0x80000001);
constexpr int TDB_HOLD_IGNORED = 0x3fffffff;

// Nodes and edges live in blocks of 256: block = id >> 8, slot = id & 0xff.
constexpr int TDB_BLOCK_SHIFT = 8;
constexpr int TDB_BLOCK_SIZE = 1 << TDB_BLOCK_SHIFT;

// At most this many loaded corners; every per-corner vector is ordered as the
// corner manager lists them.
constexpr int TDB_MAX_CORNERS = 3;

// The order of TDB_EDGE::get_4_delays / set_4_delays.
struct TDB_4_DELAYS {
  int max_rise = 0;
  int min_rise = 0;
  int max_fall = 0;
  int min_fall = 0;
  bool operator==(const TDB_4_DELAYS&) const = default;
};

enum TDB_MAXMIN { TDB_MAXMIN_MAX = 0, TDB_MAXMIN_MIN = 1 };
// BOTH is the worse of rise and fall (the larger for max, the smaller for min).
enum TDB_DELAY_EDGE { TDB_DELAY_EDGE_RISE = 0, TDB_DELAY_EDGE_FALL = 1, TDB_DELAY_EDGE_BOTH = 2 };

// Fan-in filters: DATA selects non-clock edges (data into a keeper), CLOCK the
// clock edges into a keeper, ALL everything.
enum TDB_EDGE_FANIN_TYPE {
  TDB_EDGE_FANIN_TYPE_NONE = 0,
  TDB_EDGE_FANIN_TYPE_DATA = 1,
  TDB_EDGE_FANIN_TYPE_CLOCK = 2,
  TDB_EDGE_FANIN_TYPE_ALL = 3,
};

// Node flag bits.
namespace tdb_node_flag {
constexpr unsigned INPUT_PIN = 1u << 2;          // input pin carrying an iterm
constexpr unsigned OUTPUT_PIN = 1u << 3;         // output pin carrying an oterm
constexpr unsigned CLOCK_SOURCE = 1u << 4;       // a clock's ideal source
constexpr unsigned SEQ_INTERNAL = 0x4000;        // other sequential internal node
constexpr unsigned REG_KEEPER = 0x8000;          // a register's keeper
constexpr unsigned MEM_KEEPER = 0x10000;         // RAM/MLAB/DSP registered port keeper
constexpr unsigned REGISTER_KIND = 0x1c000;      // stops cone walks
constexpr unsigned KEEPER_FANIN = 0x18000;       // selects the keeper fan-in filter
constexpr unsigned DONT_TOUCH_A = 1u << 27;
constexpr unsigned DONT_TOUCH_B = 1u << 29;
}  // namespace tdb_node_flag

// Edge flag bits.
namespace tdb_edge_flag {
constexpr unsigned SPECIAL_0 = 1u << 0;
constexpr unsigned SPECIAL_1 = 1u << 1;
constexpr unsigned SKIP = 0x20000001;
constexpr unsigned NOT_FOR_TDC = 1u << 2;        // kept out of incremental timing
constexpr unsigned SENSE_SHIFT = 14;             // two bits: a TDB_EDGE_SENSE
constexpr unsigned SENSE_MASK = 0x3u << SENSE_SHIFT;
constexpr unsigned DO_NOT_ANNOTATE = 0x10000;
constexpr unsigned TYPE_SHIFT = 19;              // two bits
constexpr unsigned TYPE_MASK = 0x180000;
}  // namespace tdb_edge_flag

// Values of the edge sense field: which transition at an edge's source makes
// which at its end. A clock edge of sense NEGATIVE clocks its keeper on the
// falling transition.
enum TDB_EDGE_SENSE {
  TDB_EDGE_SENSE_POSITIVE = 0,   // rise to rise, fall to fall
  TDB_EDGE_SENSE_NEGATIVE = 1,   // rise and fall exchanged
  TDB_EDGE_SENSE_NON_UNATE = 2,  // either transition to both (an XOR-like input)
};

// Values of the edge type field.
enum TDB_EDGE_TYPE { TDB_EDGE_TYPE_CLOCK = 0, TDB_EDGE_TYPE_CELL = 1, TDB_EDGE_TYPE_INTERCONNECT = 2 };

// Input port type of an interconnect edge: the largest input port type value.
// Cell arcs carry the port type of the pin they start from.
constexpr int TDB_IC_PORT_TYPE = dsym_get_max_enum<DB_INPUT_PORT_TYPE>();
