// The skew-opt trick: for the sink of a critical connection after routing,
// one clock-delay setting later on the sink's clock (a register's datum 72,
// or a block's clock pin onto a spare row clock with a delay), made through
// the change manager and kept only when the WNS cost does not fall and no
// changed register gets a negative hold slack.
#pragma once

#include <cstdint>
#include <vector>

#include "apply/vesk_apply_soln.h"
#include "timing/vesk_clock_delay.h"
#include "timing/vesk_timing_types.h"

class PLACE_DB;

class VESK_SKEW_OPT_SOLN_GENERATOR : public VESK_SOLN_GENERATOR {
 public:
  VESK_SKEW_OPT_SOLN_GENERATOR();
  void generate(VESK_APPLY* engine, VESK_APPLY_DRIVER* driver, std::vector<VESK_APPLY_SOLN*>& out) override;
  // Declines sinks that cannot take a clock delay: unmodifiable atoms, the
  // driver's own, kinds other than registers and blocks, registers outside
  // LAB and in-routing sites, bypassed registers.
  VESK_APPLY_DRIVER* create_driver(VESK_APPLY* engine, CDB_ATOM_OTERM* oterm, CDB_ATOM_ITERM* iterm) override;

 private:
  int m_msg_level;
  bool m_enabled;  // vesk_skew_opt_trick and a device of family 28
};

class VESK_SKEW_OPT_SOLN : public VESK_APPLY_SOLN {
 public:
  static constexpr uint8_t NO_INDEX = 255;

  VESK_SKEW_OPT_SOLN(const VESK_WNS_MAP* wns_map, int msg_level);
  const char* name() const override { return "Skew-opt"; }
  VESK_SOLN_KIND kind() const override { return VESK_SOLN_KIND::SKEW_OPT; }
  bool implement() override;

  // The setting index (0-4) the atom's clock moves to, NO_INDEX for none.
  uint8_t choose_skew_index(CDB_ATOM_NODE* atom, CDB_ATOM_ITERM* sink) const;
  // The registers that change their setting with the atom.
  std::vector<CDB_ATOM_NODE*> collect_clock_delay_group(CDB_ATOM_NODE* atom) const;
  std::vector<CDB_ATOM_NODE*> collect_ale_registers(CDB_ATOM_NODE* atom) const;
  // The WNS cost against `baseline` does not fall and the changed registers
  // keep a hold slack of at least 0.
  bool check_timing(const VESK_WNS_MAP& baseline) const;

 private:
  uint8_t choose_register_index(CDB_ATOM_NODE* atom) const;
  uint8_t smallest_setting_on_clock_path(CDB_ATOM_NODE* atom, uint8_t ceiling) const;
  bool set_group_setting(const std::vector<CDB_ATOM_NODE*>& group, int setting) const;

  int m_msg_level;
  PLACE_DB* m_place_db;
  const VESK_WNS_MAP* m_wns_map;
  uint8_t m_ceiling;  // 4 with trait 58, else 3
  bool m_alm_leim_opt;
  bool m_ram_dsp_row_clock_opt;
  bool m_two_skew_values;
};

bool vesk_is_register_element_atom(const CDB_ATOM_NODE* atom);
// Both at LAB sites whose sub-location records share ALE half and index.
bool vesk_same_lab_subloc_group(const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b);
// The clock input whose delay skews `sink`: port 7, or for a memory the
// physical clock of the sink's port (35 when that one is not connected).
CDB_ATOM_ITERM* vesk_get_skew_clock_iterm(CDB_ATOM_NODE* atom, const CDB_ATOM_ITERM* sink);
void vesk_log_skew_setup_degraded(int level, int before, int after);
