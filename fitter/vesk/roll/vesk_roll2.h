// The LUT input roller: gives each data input of a LUT the physical pin its
// criticality deserves. Inputs are ranked by their setup margin without their
// own cell arc (the most critical first); each takes the highest free legal
// pin above the one it has. The result lives in the host's saved pin
// rotations; under a marker every change is recorded, so a roll can be undone.
#pragma once

#include <set>
#include <vector>

#include "cdb/cdb_types.h"
#include "timing/vesk_timing_types.h"

class FMAIN_LAB_MANAGER;
class VESK_TDB_API;

class VESK_ROLL_API {
 public:
  virtual ~VESK_ROLL_API() = default;
  // True when at least one input got a new pin.
  virtual bool roll(CDB_ATOM_NODE* lut, VESK_WNS_MAP& wns) = 0;
};

class VESK_ROLL2 : public VESK_ROLL_API {
 public:
  // One driven data input of the LUT being rolled.
  struct INPUT_DELAY {
    CDB_ATOM_OTERM* source = nullptr;
    CDB_ATOM_ITERM* iterm = nullptr;
    int adjusted_margin = 0;  // margin + the input's own cell-arc delay
    int index = 0;            // port type DATAA + index
  };

  explicit VESK_ROLL2(int verbosity);
  bool roll(CDB_ATOM_NODE* lut, VESK_WNS_MAP& wns) override;

  bool collect_input_delays(CDB_ATOM_NODE* lut, std::vector<INPUT_DELAY>& records,
                            const VESK_WNS_MAP& wns, bool print_only) const;
  bool assign_pins(CDB_ATOM_NODE* lut, const std::vector<INPUT_DELAY>& records) const;
  // A pin that two different signals of the LUT would share after the roll
  // chose `chosen` (per record; none keeps the pin), else none.
  DB_INPUT_PORT_TYPE shared_pin(const CDB_ATOM_NODE* lut, const std::vector<INPUT_DELAY>& records,
                                const std::vector<DB_INPUT_PORT_TYPE>& chosen) const;
  // Pins the LUT's ALE can still give to a new distinct signal; -1 outside a slot.
  int count_free_pins(const CDB_ATOM_NODE* lut, bool* shared_a, bool* shared_b,
                      bool count_lut_sources) const;
  // Pins no input may be moved onto, complemented.
  int allowed_pin_mask(const CDB_ATOM_NODE* lut) const;
  // The new pin, or none (the largest port type) when the input keeps its own.
  DB_INPUT_PORT_TYPE choose_pin(std::set<int>& taken, int current, const CDB_ATOM_ITERM* iterm,
                                int allowed, int pin_mode, int index, int* free_pins,
                                bool shared_a, bool shared_b) const;

 private:
  FMAIN_LAB_MANAGER* m_lab_mgr;
  VESK_TDB_API* m_tdb_api;
  int m_pin_bit;
  unsigned m_frags_half;
  unsigned m_frags_per_ale;
  unsigned m_max_inputs;
  int m_pins_per_ale;
  int m_max_ale_sources;
  int m_verbose;
};
