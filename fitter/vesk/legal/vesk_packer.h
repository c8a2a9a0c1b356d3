// VESK_PACKER: finds BLE slots for a register, a LUT, or a LUT with the
// register it drives, inside one LAB whose other atoms keep their slots.
// Every assignment is proved by the host's LAB legality library and the LAB
// manager's chip-level check; the packer models no rule of its own. When a
// plain placement fails it may repack the LAB: LUTs stay, two 5-input LUTs
// may share an ALE to free room, and every register is placed again.
//
// A packer keeps no state between operations: each opens a job on one LAB
// and closes it before it returns, on every path.
#pragma once

#include <map>
#include <vector>

#include "lblk/lblk_opts.h"

class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class FMAIN_LAB_MANAGER;

// The packer's settings, read once when the module is loaded.
struct VESK_PACKER_OPTIONS {
  int allow_carry_repack = 0;  // 0: a LAB with an arithmetic LUT is never repacked
  int allow_slm_repack = 0;    // 0: a LAB with SLM data at an ALE's first slot is never repacked
  int check_feasible = 1;      // 1: the legality library's quick test runs before any packing
  int a2c_lab_check = 1;       // 1: a LAB with an A2C-mapped atom is refused whole; else per ALE
  int pr_lab_check = 0;        // 1: a LAB with a post-route LUT is refused whole; else per ALE
  int use_repack = 1;          // 0: no repacking
};
void vesk_read_packer_options();

class VESK_PACKER {
 public:
  using SLOTS = std::vector<CDB_ATOM_NODE*>;
  using PREVIOUS_SLOTS = std::map<CDB_ATOM_NODE*, int>;

  VESK_PACKER();

  // A slot vector of the LAB that also holds `atom1` (a register, or a LUT
  // when `atom2` is null) and `atom2` (a LUT), into `new_slots`. The netlist
  // is not changed. `too_many_lab_lines` receives the job's report.
  bool pack_atoms(int lab, const SLOTS& lab_slots, CDB_ATOM_NODE* atom1, CDB_ATOM_NODE* atom2,
                  SLOTS* new_slots, bool* too_many_lab_lines, bool no_repack);
  // Puts the new register `reg`, fed by `driver`, into a register slot of
  // the driving LUT's LAB; the edit stays on success, nothing on failure.
  bool try_pack_into_lab(CDB_ATOM_OTERM* driver, CDB_ATOM_NODE* reg, CDB_ATOM_NODE* anchor);

  // --- repacking (the steps are public for the legaliser and the tests)
  bool can_repack(const SLOTS& lab_slots, const CDB_ATOM_NODE* lut) const;
  bool repack_lab(int lab, const SLOTS& lab_slots, CDB_ATOM_NODE* lut, CDB_ATOM_NODE* ff, SLOTS* new_slots);
  // Moves a 5-input LUT next to a sibling that shares its inputs, so the
  // new LUT gets a half-ALE; works on the job's slots.
  bool pack_lut_by_sibling(int lab, CDB_ATOM_NODE* lut);
  // The slot of a 5-input LUT that shares enough inputs with `lut` and whose
  // sibling half holds at most `limit` connected inputs; -1 when none.
  int find_sibling_slot(const SLOTS& slots, const CDB_ATOM_NODE* lut, int limit,
                        const CDB_ATOM_NODE* exclude) const;
  bool repack_flops(int lab, const SLOTS& lab_slots, CDB_ATOM_NODE* extra_ff, const PREVIOUS_SLOTS& previous);
  // The register's slot before the repack, while its half-ALE is unchanged; -1 otherwise.
  int previous_slot(const SLOTS& lab_slots, const PREVIOUS_SLOTS& previous, CDB_ATOM_NODE* reg) const;

  // --- the job
  void start_lab(int lab);
  void reset();
  void set_slot(CDB_ATOM_NODE* atom, int slot);
  bool try_slot(CDB_ATOM_NODE* atom, int slot);
  bool check_slots();
  bool check_feasible(const SLOTS& lab_slots, CDB_ATOM_NODE* a, CDB_ATOM_NODE* b) const;
  bool place_with_lblk(const SLOTS& slots, CDB_ATOM_NODE* lut, CDB_ATOM_NODE* ff,
                       const SLOTS* free_atoms, int lab, bool as_half_ale, bool ff_second,
                       bool need_dedicated);
  // The LUT that alone feeds the register's data input; null otherwise.
  CDB_ATOM_NODE* driving_lut(const CDB_ATOM_NODE* ff) const;
  bool lab_has_pr_created_lut(const SLOTS& slots) const;
  bool lab_has_a2c(const SLOTS& slots) const;
  bool ale_has_a2c(int slot) const;

  const SLOTS& slots() const { return m_slots; }
  int lab_id() const { return m_lab_id; }

 private:
  LBLK_OPTS lab_options() const;
  static int sibling(int slot);

  FMAIN_LAB_MANAGER* m_lab_mgr;
  SLOTS m_slots;
  int m_max_lut_inputs;
  int m_lab_id = -1;
  bool m_fail = false;
  bool m_too_many_lab_lines = false;
  VESK_PACKER_OPTIONS m_options;
  int m_bles_per_lab;
  int m_ales_per_lab;
  int m_frag_per_ale;
  int m_half_ale;
};
