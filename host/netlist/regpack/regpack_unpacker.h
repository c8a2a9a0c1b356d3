// The engine's packer: moves one register level of a DSP block into fabric
// registers through the caller's netlist modifier (docs/dsp.md).
#pragma once

#include <vector>

#include "cut/cut_block_util.h"
#include "regpack/regpack_packer.h"

namespace REGPACK {

class REGPACK_DSP_PACKER : public PACKER {
 public:
  // `estimate_timing`: refuse a level whose leaving would slow its clock.
  // Before routing nothing else checks it; after routing the caller times
  // the result itself and keeps it only when timing is no worse.
  REGPACK_DSP_PACKER(const DSP_REGISTER_PACKER_ARGS& args, bool estimate_timing);
  STATUS can_unpack_inputs() override;
  STATUS can_unpack_outputs() override;
  STATUS unpack_inputs() override;
  STATUS unpack_outputs() override;

 private:
  // What the new registers take from the level they replace.
  struct LEVEL {
    int stage = 0;      // the pipeline stage that leaves the block
    int selection = 0;  // its clock (type 0) or enable (type 1) selection
    CDB_ATOM_ITERM* clock = nullptr;
    CDB_ATOM_ITERM* clear = nullptr;  // clear 1 when the level is cleared
  };

  STATUS check(bool forward, LEVEL* level);
  STATUS check_clocks();
  STATUS check_clears(bool forward);
  STATUS check_inputs();
  STATUS unpack(bool forward);
  // Whether the level leaving would lengthen its clock's critical path.
  bool worsens_timing(bool forward, const LEVEL& level) const;
  // False when the modifier left a new register unplaced.
  bool unpack_inputs(const LEVEL& level, std::vector<CDB_ATOM_NODE*>& changed);
  bool unpack_outputs(const LEVEL& level, std::vector<CDB_ATOM_NODE*>& changed);
  // A register for one bit: clocked by the level's clock, enabled by the
  // DSP's enable `enable_selection` (none for 0), cleared like the level.
  CDB_ATOM_NODE* new_register(const LEVEL& level, int enable_selection, const char* name);
  void set_selection_of_stage0(int port, int selection);
  void set_selection_of_output(int port, int selection);
  void switch_stage_off(int stage);

  bool is_input_port_used(int port) const;
  bool is_output_port_used(int port) const;
  std::vector<int> input_ports() const;
  std::vector<int> used_input_ports() const;
  std::vector<int> used_output_ports() const;

  CDB_ATOM_NODE* m_dsp;
  DEV_FAMILY_ENUM m_family;
  std::shared_ptr<REPORTER> m_reporter;
  std::shared_ptr<NETLIST_MODIFIER> m_modifier;
  CUT_MAC_UNIFIED_UTIL m_own_util;
  CUT_MAC_UNIFIED_UTIL* m_util;
  bool m_estimate_timing;
};

}  // namespace REGPACK
