// VESK_RTM_FLOP: one register that retiming (or useful skew) may move, merge
// or split: its inputs by pin type, its output, the setup margins on both of
// its sides, its critical input and a word of flags. The per-domain manager
// creates, refreshes and expires the records; the moves and the retiming
// state read them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "retime/vesk_rtm_state.h"
#include "timing/vesk_timing_types.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class TDB_NODE;

// The register input pin types: the index into VESK_RTM_FLOP::m_pins, and the
// bit of a pin in a demux mask.
namespace VESK_RTM_PIN {
enum ENUM : int {
  DATA = 0,          // port 20
  CLOCK = 1,         // port 7
  SYNCH_DATA = 2,    // port 32
  SYNCH_CLEAR = 3,   // port 30; left out when tied low
  SYNCH_LOAD = 4,    // port 33; left out when tied low
  ENABLE = 5,        // port 8; left out when tied high
  ASYNCH_CLEAR = 6,  // port 6; left out when tied low
  MAX_INPUT_PINS = 7,
  OTHER_PIN = 9,  // any other port type
};
}

// The register's inputs by pin type, as a demux works on them.
using VESK_RTM_PINS = std::array<CDB_ATOM_ITERM*, VESK_RTM_PIN::MAX_INPUT_PINS>;
// The setup margin of every signal that may end on an input of a demux LUT
// or of a LUT merged with one, by its driving output.
using VESK_RTM_MARGIN_MAP = std::unordered_map<const CDB_ATOM_OTERM*, int>;

// Pins a demux cannot stand in for.
constexpr int VESK_RTM_NEVER_FIXABLE = (1 << VESK_RTM_PIN::CLOCK) | (1 << VESK_RTM_PIN::ASYNCH_CLEAR);

// The candidate order of records: the more critical side first, then a
// register negative on one side only, then the larger imbalance, then the
// smaller atom id.
struct VESK_RTM_FLOP_ORDER {
  int32_t min_margin = 0;
  bool one_sided = false;
  int64_t imbalance = 0;
  uint32_t atom_id = 0;
  bool operator<(const VESK_RTM_FLOP_ORDER& other) const;
};

struct VESK_RTM_FLOP {
  static constexpr int NOTHING_MEASURED = 0x7fffffff;

  // A new record: modified, not valid; the manager runs init at once.
  VESK_RTM_FLOP(CDB_ATOM_NODE* atom, bool skew_opt);

  static int pin_type(const CDB_ATOM_ITERM* iterm);
  // True for a null record too: it stands for none.
  static bool IsExpired(const VESK_RTM_FLOP* flop) { return !flop || flop->m_is_expired; }

  // Stores the input in its pin slot; false for a connected input of another
  // port type on a retiming record, which makes the register not retimable.
  bool record_pin(CDB_ATOM_ITERM* iterm);
  // Rebuilds the pins and decides m_is_valid; nothing to do for a valid,
  // unmodified record.
  void init();
  bool has_clock_network_input() const;
  // Margins against `wns`; `inputs` and `output` choose the sides (a change of
  // which side is more critical recomputes the inputs as well).
  void compute_cost(const VESK_WNS_MAP& wns, bool inputs, bool output, bool corner);
  // One record's refresh by the manager, serial or from a parallel loop.
  void refresh_cost(const VESK_WNS_MAP& wns, bool full);
  // "[NA]", or "[in::neg][out::neg]" such as "[-120::1][35::0]".
  std::string cost_text() const;

  // May the two registers become one; if not, may a demux fix it (`fixable`)
  // and which pin types differ (`mismatch`, a mask over pin types).
  bool is_compatible(const VESK_RTM_FLOP& other, bool ignore_data, bool skip_power_up, bool* fixable,
                     int* mismatch, bool check_location) const;
  // Steps of is_compatible before the power-up test: false when the
  // registers' clocking or location constraints differ, else the pin types
  // whose signals differ go to `mask`.
  bool pin_mismatch(const VESK_RTM_FLOP& other, bool ignore_data, bool check_location, int* mask) const;
  // The same test against a register without a record: every pin must match.
  bool is_compatible_atom(CDB_ATOM_NODE* ff, bool ignore_data, bool skip_power_up,
                          bool check_location) const;
  // The location-constraint boxes of the two atoms agree; an unconstrained
  // LUT only has to be placed inside this register's box.
  bool same_location_constraint(CDB_ATOM_NODE* other, bool other_is_lut) const;
  // The domain index (third key word) of the output's first clock domain; -1
  // without one.
  int get_domain_id() const;

  // --- demux (vesk_rtm_demux): a LUT in front of the data input computes the
  // next state from synchronous controls, which then leave the register.
  // The LUT made (or the driver LUT it merged into), null when none was needed.
  CDB_ATOM_NODE* demux_by_mask(const VESK_WNS_MAP& wns, unsigned demux_mask, bool* merged, bool copy_constraints,
                               const VESK_RTM_HINTS& hint);
  CDB_ATOM_NODE* demux_by_driver(const VESK_WNS_MAP& wns, CDB_ATOM_OTERM* driver, bool* merged,
                                 bool copy_constraints, const VESK_RTM_HINTS& hint);
  CDB_ATOM_NODE* build_demux(const VESK_WNS_MAP& wns, CDB_ATOM_OTERM* driver, bool* rewired, bool* merged,
                             const VESK_RTM_HINTS& hint, bool copy_constraints);
  CDB_ATOM_NODE* create_demux_lut(VESK_RTM_PINS pins, int demux_pin, const VESK_RTM_MARGIN_MAP& margins,
                                  const VESK_RTM_HINTS& hint, bool copy_constraints);
  CDB_ATOM_NODE* merge_demux_into_driver(CDB_ATOM_NODE* driver_lut, CDB_ATOM_NODE* demux_lut,
                                         const VESK_RTM_MARGIN_MAP& margins);
  // The highest pin type from ASYNCH_CLEAR down to CLOCK that `driver`
  // feeds; DATA (0) when none does.
  int demux_pin_of(const CDB_ATOM_OTERM* driver) const;

  // |m_in_margin - m_out_margin| without overflow: an unmeasured side is
  // 0x7fffffff and the other may be negative.
  int64_t imbalance() const;
  int min_margin() const { return m_in_margin < m_out_margin ? m_in_margin : m_out_margin; }
  // A synchronous data, clear, load or enable input.
  bool has_synchronous_controls() const {
    using namespace VESK_RTM_PIN;
    return m_pins[SYNCH_DATA] || m_pins[SYNCH_CLEAR] || m_pins[SYNCH_LOAD] || m_pins[ENABLE];
  }
  // The order of VESK_RTM_FLOP_PTR_LT.
  bool orders_before(const VESK_RTM_FLOP& other) const;
  VESK_RTM_FLOP_ORDER order_key() const;

  CDB_ATOM_NODE* const m_atom;
  CDB_ATOM_ITERM* m_pins[VESK_RTM_PIN::MAX_INPUT_PINS] = {};
  CDB_ATOM_OTERM* m_output = nullptr;  // port 10
  int32_t m_out_margin = NOTHING_MEASURED;
  int32_t m_in_margin = NOTHING_MEASURED;  // of the critical input
  int32_t m_hold_slack = 0x3fffffff;        // skew records only
  int32_t m_lab = -1;                       // when last found valid
  uint16_t m_crit_pin = VESK_RTM_PIN::MAX_INPUT_PINS;
  uint32_t m_in_negative : 1 = 0;
  uint32_t m_out_negative : 1 = 0;
  uint32_t m_has_cost : 1 = 0;
  uint32_t m_is_valid : 1 = 0;
  uint32_t m_is_modified : 1 = 1;  // connections changed: init before use
  uint32_t m_refresh_out : 1 = 0;
  uint32_t m_refresh_in : 1 = 0;
  uint32_t m_is_expired : 1 = 0;  // the register left the netlist
  uint32_t m_is_skew_opt : 1 = 0;
  uint32_t m_cell_kind : 4 = 0;  // useful skew's own
  uint32_t m_queue_node = UINT32_MAX;  // the record's entry in its manager's queue
};

// The design forbids retiming the register; `print` reports it at level 3.
bool vesk_rtm_is_dont_touch_flop(CDB_ATOM_NODE* ff, bool print, const uint64_t* ignored_flags);
// A fan-in edge of the node comes from the clock network.
bool vesk_has_clock_network_fanin(TDB_NODE* node);

// VESK_RTM_FLOP_ORDER of two records; both must be valid.
struct VESK_RTM_FLOP_PTR_LT {
  bool operator()(const VESK_RTM_FLOP* a, const VESK_RTM_FLOP* b) const;
};
