// The chip legality of in-routing registers over a routed design: which
// slots hold a register and on which clock, the rules such a register must
// meet, the routing of its clock on the clock network, and the row clocks
// with their delay settings. Every edit can write an undo step to a journal,
// which is how the change manager's checkpoints take them back.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cdb/cdb_types.h"

class CDB_CHIP_DB_ENTRY;
class CDB_RE_ROUTING;
class DEV_DEVICE;

// Why a register may not sit on a slot.
enum LCHIP_VIMO_REASON : int {
  LCHIP_VIMO_LEGAL = 0,
  LCHIP_VIMO_NOT_A_FREE_SLOT,    // not an in-routing register slot, or taken
  LCHIP_VIMO_NON_GLOBAL_CLOCK,   // the clock is not a global signal
  LCHIP_VIMO_UNROUTED_CLOCK,     // the clock has no global clock in the routing
  LCHIP_VIMO_CLOCK_OVERUSE,      // the tile's slots need more clock lines than they have
  LCHIP_VIMO_UNREACHABLE_LOADS,  // a load cannot be reached from the slot
};
const char* lchip_vimo_reason_text(LCHIP_VIMO_REASON reason);

// The in-routing register slots of one tile share this many clock lines;
// each distinct (clock, inversion) pair they use takes one.
constexpr int LCHIP_VIMO_CLOCK_LINES = 2;

// The LAB clock lines of a LAB tile.
constexpr int LCHIP_LAB_CLOCK_LINES = 2;

// Delay (ps) of each row-clock delay setting: 0 none, 1 to 3 the settings
// every device has; setting 4 exists on the devices with four register
// delay values (trait 58). The row clock's delay shows on the connection
// into every clock input routed through it.
int lchip_rowclock_delay_ps(int setting);
// The highest setting of the current device (3, or 4 with trait 58).
int lchip_max_rowclock_setting(const DEV_DEVICE& device);
// The row clock a clock input is routed on (-1 none) and its region.
std::pair<int, int> lchip_routed_rowclock(const CDB_RE_ROUTING& routing, const DEV_DEVICE& device,
                                          const CDB_ATOM_ITERM* sink);

class LCHIP_VIMO_MANAGER {
 public:
  using JOURNAL = std::vector<std::function<void()>>;

  // Over the chip entry's netlist and routing (the routing must exist) on
  // the current device. Row-clock settings live in the routing.
  explicit LCHIP_VIMO_MANAGER(CDB_CHIP_DB_ENTRY* chip);
  ~LCHIP_VIMO_MANAGER();
  LCHIP_VIMO_MANAGER(const LCHIP_VIMO_MANAGER&) = delete;
  LCHIP_VIMO_MANAGER& operator=(const LCHIP_VIMO_MANAGER&) = delete;

  // With `read_placed`, takes the registers already on slots (their clock
  // and its inversion) as placed. The other three flags select modes this
  // host does not have and are ignored.
  void initialize(bool read_placed, bool, bool, bool);

  // Edits from now on write their undo steps to `journal` (null: none).
  void set_journal(JOURNAL* journal) { m_journal = journal; }

  // --- in-routing registers
  // An in-routing register slot a register can take (a routing-line or wire
  // register, or a LAB-level clear or enable slot; never the carry slot).
  bool is_slot(unsigned gid) const;
  bool is_placed(unsigned gid) const { return m_slots.count(gid) != 0; }
  // Whether a register clocked by `clock` (inverted or not) may take the
  // free slot `gid`. `check_clock_routing` also asks that the clock has a
  // global clock in the routing.
  std::pair<bool, LCHIP_VIMO_REASON> can_place(unsigned gid, const CDB_ATOM_OTERM* clock, bool inverted,
                                               bool check_clock_routing) const;
  // Takes the slot for a register on `clock`. With `check`, refuses what
  // can_place refuses; without, records the placement anyway (the change
  // manager reports it at implement).
  bool place(unsigned gid, const CDB_ATOM_OTERM* clock, bool inverted, bool check);
  void unplace(unsigned gid);
  // The rules for the register on its slot, against the other slots, its
  // clock as it is now: free slot, global clock, routed clock, clock lines.
  LCHIP_VIMO_REASON check_register(const CDB_ATOM_NODE* reg) const;
  // The routing rule: `load` of a register on a slot can be reached from
  // the slot (a LAB-level slot reaches the pins of its own LAB; a routing
  // slot what the routing graph leads to from it).
  LCHIP_VIMO_REASON check_load(const CDB_ATOM_NODE* reg, const CDB_ATOM_ITERM* load) const;

  // --- clocks of in-routing registers
  // Takes the clock input of a register on a slot off the clock network.
  void incremental_unroute_vimo_clock(const CDB_ATOM_NODE* reg);
  // The clocks (their drivers) and clock inputs of the registers on slots
  // among `atoms` that are not routed.
  void incremental_get_clocks_to_be_rerouted(const std::vector<CDB_ATOM_NODE*>& atoms,
                                             std::vector<CDB_ATOM_OTERM*>& clocks,
                                             std::vector<CDB_ATOM_ITERM*>& inputs) const;
  // Routes those clock inputs; false, with `why`, when one finds no path.
  bool incremental_commit_clock_routing(const std::vector<CDB_ATOM_NODE*>& atoms, std::string* why = nullptr);
  // One clock input onto its net's clock network: the tile's clock tap
  // where the net has it already, else the net's global clock, its row
  // clock in the input's half-sector region (a spare one when the net has
  // none there) and the tap. False, with `why`, when the net has no global
  // clock or the region no spare row clock.
  bool route_clock(const CDB_ATOM_ITERM* sink, std::string& why);
  // Takes a clock input's route off (and the elements only it used).
  bool unroute_clock(const CDB_ATOM_ITERM* sink);

  // --- row clocks (ids are their element gids)
  // The row clock a clock input is routed on (-1 none) and its region.
  std::pair<int, int> get_routed_rowclock(const CDB_ATOM_ITERM* sink) const;
  int get_rowclock_gid_region_id(int rowclock) const;
  // The row clocks of the region of `rowclock` that carry no net, in id order.
  std::vector<int> get_unused_rowclocks(int rowclock) const;
  // Settings 1 to 3, 4 on devices with trait 58; false for any other.
  bool assign_rowclock_to_delay(int rowclock, int setting);
  void unassign_delayed_rowclock(int rowclock);
  int get_rowclock_delay_setting(int rowclock) const;
  // Moves the clock input, with the inputs sharing its LAB clock line (its
  // tile's clock tap, for an input without one), onto `rowclock` of the
  // same region. `moved` receives every input moved, the given one first.
  // False, with nothing changed, when `rowclock` is of another region, the
  // input is not on a row clock, or the tap also carries more of the net
  // (a LAB clock line below the tap, the tap's other line): the net's tree
  // would hold the tap twice.
  // The atoms of the moved inputs, like those of the inputs on a row clock
  // whose setting changes, are tainted for the timing accessories' refresh.
  bool move_iterm_to_rowclock(const CDB_ATOM_ITERM* sink, int rowclock, std::vector<const CDB_ATOM_ITERM*>& moved);
  // The delay setting of the row clock a clock input is routed on;
  // negative when it is on none.
  int get_routed_rowclock_delay(const CDB_ATOM_ITERM* sink) const;
  // LAB clock lines at (x, y) that carry no clock.
  int get_num_unused_labclks(int x, int y) const;

 private:
  struct SLOT_USE {
    const CDB_ATOM_OTERM* clock;
    bool inverted;
  };
  std::pair<int, int> tile_of(unsigned gid) const;
  LCHIP_VIMO_REASON rules(unsigned gid, const CDB_ATOM_OTERM* clock, bool inverted, bool check_clock_routing) const;
  // The live record of the net's global clock element, or -1.
  int global_record(const CDB_ATOM_OTERM* clock) const;
  // The live child of `record` that is element `gid`, or -1.
  int child_element(int record, unsigned gid) const;
  // Whether a live record of any net uses the element.
  bool element_in_use(unsigned gid) const;
  int add_element(int parent, unsigned gid);
  void add_sink(int parent, const CDB_ATOM_ITERM* sink);
  // Unlinks the record and the elements above it that nothing else uses.
  void unlink_branch(int record);
  void journal(std::function<void()> undo) {
    if (m_journal) m_journal->push_back(std::move(undo));
  }
  void taint_sinks_of(int rowclock) const;

  CDB_ATOM_NETLIST* m_netlist;
  CDB_RE_ROUTING* m_routing;
  const DEV_DEVICE* m_device;
  JOURNAL* m_journal = nullptr;
  std::map<unsigned, SLOT_USE> m_slots;
  // check_load's search state, kept between calls: an element is seen when
  // its mark equals the search's number, so no search clears or allocates.
  mutable std::vector<uint32_t> m_seen;
  mutable uint32_t m_search = 0;
  mutable std::vector<std::pair<int, unsigned>> m_open;  // (distance, gid), a heap
};
