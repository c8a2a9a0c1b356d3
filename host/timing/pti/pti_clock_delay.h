// Where a clock-delay setting shows in timing. A register's setting (atom
// datum 72) and the delay setting of the row clock its clock input is routed
// on are two separate things the device adds at separate places: the
// register's clock arc, the last routing hop of its clock input, or the
// connection into the clock pin (docs/timing.md, "Clock edges"). All values
// are the slow corner's, in ps; corners scale them.
#pragma once

#include <functional>
#include <utility>

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class DEV_DEVICE;

// A clock sink's class, by where its setting shows; decided from the atom and
// its site on the current device as the module's cell modes are.
enum PTI_CLOCK_CLASS : int {
  PTI_CLOCK_NONE,         // no clock-delay setting: not a register or block
  PTI_CLOCK_ARC,          // the register's clock arc (LAB registers; in-routing
                          // registers of LAB slots and of LAB and write-back lines;
                          // in-routing registers at a site that cannot hold one)
  PTI_CLOCK_IO_LINE,      // the last hop of its clock input (in-routing registers of I/O lines)
  PTI_CLOCK_SEQ_BYPASS,   // the bypass arc, shortened (0 ps today, so nothing shows)
  PTI_CLOCK_COMB_BYPASS,  // nowhere: its clock is not timed
  PTI_CLOCK_ROW,          // its row clock; the datum mirrors it (in-routing registers on wires)
  PTI_CLOCK_BLOCK,        // RAM, MLAB, DSP and FP-MAC blocks: the datum is ignored
};
PTI_CLOCK_CLASS pti_clock_class(const CDB_ATOM_NODE* atom);

// The current device (or its base device) has four register delay values
// and a fifth row-clock setting (trait 58).
bool pti_current_device_has_4skew();

// The delay of setting `index` (0 to 4) in the class's table; 0 for an index
// the table lacks (the three-value tables end at 3).
int pti_clock_setting_delay(PTI_CLOCK_CLASS cls, int index, bool four_value);
// Whether the datum's setting exists for the atom on the current device:
// index 4 needs trait 58.
bool pti_clock_setting_exists(int index);

// The atom's setting as its clock arc carries it (0 unless PTI_CLOCK_ARC).
int pti_clock_arc_delay(const CDB_ATOM_NODE* atom);
// The setting on the last routing hop of the clock input (I/O lines only).
int pti_clock_pin_hop_delay(const CDB_ATOM_ITERM* clock_input);

// The row clock a clock input is routed on (its element gid, -1 without one)
// and that row clock's delay, from the callback the routing side installs
// while a routed design's timing netlist lives; {-1, 0} without one.
using PTI_ROWCLOCK_CALLBACK = std::function<std::pair<int, int>(const CDB_ATOM_ITERM* clock_input)>;
void pti_set_rowclock_callback(PTI_ROWCLOCK_CALLBACK callback);
std::pair<int, int> pti_rowclock_of(const CDB_ATOM_ITERM* clock_input);
