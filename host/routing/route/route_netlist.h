// What has to be routed: every net's source element and, per sink, where its
// route must end. Sinks that need no routing (dedicated connections inside a
// half-ALE, carry and share chains) are left out; clock inputs and inputs
// marked global go on the clock network; every other sink ends at its pin
// (TLP), or at the slot its register sits on.
#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "cdb/cdb_types.h"

class DEV_DEVICE;

enum class ROUTE_SINK_KIND { FABRIC, GLOBAL };

struct ROUTE_SINK {
  CDB_ATOM_ITERM* iterm;
  ROUTE_SINK_KIND kind;
  // FABRIC: the element index the route ends at: the sink's pin, or the
  // in-routing slot its register sits on. For a register on a LAB-level
  // slot, -1: any input line of `x`, `y` will do.
  int target;
  int x, y;  // the tile the sink sits in
  // GLOBAL: the sink takes its clock from a LAB clock line (a clock input of
  // an atom in a LAB slot), else straight from the tile's clock tap.
  bool lab_clock_line;
};

struct ROUTE_NET {
  CDB_ATOM_OTERM* source;
  // The element routes start from: the driver's output; for a register on
  // an in-routing slot, that slot, which belongs to the net feeding the
  // register. -1 for a register on a LAB-level slot: it reaches the pins of
  // its own LAB directly.
  int source_element;
  bool source_on_slot;
  int x, y;  // the driver's tile
  std::vector<ROUTE_SINK> sinks;  // in fanout order
};

// Where an atom sits, as far as routing is concerned.
struct ROUTE_SITE {
  enum KIND { UNPLACED, LAB_SLOT, IO_PAD, BLOCK, ROUTE_SLOT, LAB_VIMO_SLOT, OTHER } kind = UNPLACED;
  int x = -1, y = -1;
  int z = -1;  // LAB slot or pad
  int ale = -1, half = -1;
  int element = -1;  // ROUTE_SLOT: the slot's element index
};
ROUTE_SITE route_site_of(const CDB_ATOM_NODE* atom, const DEV_DEVICE& device);
// The same for a location (gid) whoever sits there.
ROUTE_SITE route_site_of_gid(unsigned gid, const DEV_DEVICE& device);

// The pins a fabric sink may end at: `count` consecutive elements from
// `first`, shared by the sinks of the group `key` (an ALE's data pins, one
// half's control pins, a pad, a block). Sinks of one source share a pin.
struct ROUTE_PIN_GROUP {
  std::tuple<int, int, int, int> key;
  int first = -1;
  int count = 0;
};
// False for a sink whose site has no pins: a register on an in-routing slot
// (it ends at its slot), an unplaced atom or an element no route reaches.
bool route_pin_group(const CDB_ATOM_ITERM* sink, const ROUTE_SITE& site, const DEV_DEVICE& device,
                     ROUTE_PIN_GROUP& group);
// Why a source found no pin of the sink's group (all taken).
std::string route_pin_group_full_text(const CDB_ATOM_ITERM* sink, const ROUTE_SITE& site, const DEV_DEVICE& device);

// The source side of the net of `oterm`: its source element, whether it
// starts on a slot, and the driver's tile. False, with the reason, when the
// driver has no place a route can leave.
bool route_net_source(const CDB_ATOM_OTERM* oterm, const DEV_DEVICE& device, ROUTE_NET& net, std::string& error);

// Sinks by atom id, then port type and index: the order routes are changed in.
bool route_sink_less(const CDB_ATOM_ITERM* a, const CDB_ATOM_ITERM* b);

// Why a sink needs no routing resource: a dedicated connection, a carry or
// share chain, or a data input fed from inside its own half-ALE.
bool route_needs_no_routing(const CDB_ATOM_ITERM* sink, const DEV_DEVICE& device);
// Clock inputs: their connections are ideal.
bool route_is_clock_port(int port);
// A sink that routes on the clock network.
bool route_is_global_sink(const CDB_ATOM_ITERM* sink);

// The nets of the netlist in driver id order. False with `error` naming the
// atom when something cannot be routed at all: an unplaced atom, a block
// whose inputs need more pins than it has, a register on a slot with other
// inputs than data and clock.
bool route_collect_nets(const CDB_ATOM_NETLIST& netlist, const DEV_DEVICE& device,
                        std::vector<ROUTE_NET>& nets, std::string& error);
