// The members each object of a design file may have (docs/design_format.md).
// The reader refuses any other, so that a misspelt member cannot drop data.
#pragma once

#include <array>

namespace DESIGN_MEMBERS {

// Members of the root object. design_object checks every object the reader visits against one of
// these lists, so a key left out of a list is refused even where the reader has code that uses it.
inline constexpr std::array ROOT = {"vesk_design", "name",   "device", "clocks", "io_timing",       "regions",
                                    "labs",        "assignments", "partitions", "atoms", "row_clock_delays"};
inline constexpr std::array DEVICE = {"family", "ny", "columns", "clock_sectors", "rfpar", "tracks", "traits"};
inline constexpr std::array CLOCK = {"name", "net", "period_ps", "rise_ps", "fall_ps"};
inline constexpr std::array IO_TIMING = {"pad", "clock", "delay_ps"};
inline constexpr std::array REGION = {"index", "floating", "origin", "rectangles"};
inline constexpr std::array LAB = {"site", "location", "modifiable"};
inline constexpr std::array ASSIGNMENT = {"target", "type", "variable", "value", "flags", "info"};
inline constexpr std::array PARTITION = {"name", "hpath"};
// Members of one atom, at every level: a black box's "netlist" holds an array of atoms that is
// checked against this same list.
inline constexpr std::array ATOM = {"name",    "type",     "wysiwyg", "modifiable", "latch",      "implementation",
                                    "bits",    "flags",    "lutmask", "params",     "outputs",    "inputs",
                                    "eplace",  "location", "lab",     "constraint", "metadata",   "pr_wirelut",
                                    "netlist", "power_up"};
inline constexpr std::array LUTMASK = {"inputs", "value"};
inline constexpr std::array PARAM = {"kind", "id", "value"};
// Members of an output. "slice" is accepted only on an MLAB column's data output, and a "route" is
// checked only after every net has been connected.
inline constexpr std::array OUTPUT = {"port", "index", "net", "usages", "global", "cell_ports", "boundary", "slice",
                                      "route"};
// Members of an input. An input takes "net" or "constant" but not both. "pos" orders a net's loads
// and "pin" rotates a LUT data input.
inline constexpr std::array INPUT = {"port",   "index",      "net", "constant", "inverted", "global",
                                     "dedicated", "usages", "cell_ports", "pos", "pin",      "boundary"};
inline constexpr std::array BOUNDARY = {"port", "index"};
inline constexpr std::array LOCATION = {"gid", "element"};
// A LAB slot gives both "ale" and "frag", or neither; without them the atom belongs to the LAB but
// has no slot.
inline constexpr std::array LAB_SLOT = {"site", "ale", "frag"};
inline constexpr std::array CONSTRAINT = {"box", "source", "region"};
inline constexpr std::array ROUTE_BRANCH = {"from", "path", "sinks"};

}  // namespace DESIGN_MEMBERS
