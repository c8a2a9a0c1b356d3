// The placer's LAB database: which atom sits in which LAB, ALE and fragment,
// where each LAB is, and the per-LAB and per-terminal settings the placer
// keeps. Every edit is visible to the next query. The newest manager answers
// the delay estimate's atom positions with its LAB locations.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "lblk/lblk_ale.h"
#include "lblk/lblk_geometry.h"
#include "lblk/lblk_opts.h"

class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_ITERM;
class CDB_ATOM_OTERM;
class DEV_DEVICE;
class LBLK_LAB;

class FMAIN_LAB_MANAGER {
 public:
  explicit FMAIN_LAB_MANAGER(int family);
  ~FMAIN_LAB_MANAGER();
  FMAIN_LAB_MANAGER(const FMAIN_LAB_MANAGER&) = delete;
  FMAIN_LAB_MANAGER& operator=(const FMAIN_LAB_MANAGER&) = delete;

  // --- geometry
  int num_ales_per_lab() const { return LBLK_ALES_PER_LAB; }
  int num_frags_per_ale() const { return LBLK_FRAGS_PER_ALE; }
  int num_bles_per_lab() const { return LBLK_SLOTS_PER_LAB; }
  int num_labs() const { return static_cast<int>(m_labs.size()); }

  // --- the database
  // Replaces the database by `size` empty LABs without site or location.
  void create_lab_database(int size);
  // Appends an empty LAB at a grid site; its location starts at the site.
  int add_lab(int site_x, int site_y);
  // Replaces the database by one LAB per LAB tile of the device (x-major) and
  // slots every atom whose gid is an ALE site of one of them.
  void load_placement(const CDB_ATOM_NETLIST& netlist, const DEV_DEVICE& device);
  // The LAB whose site is (x, y); -1 when none.
  int fetch_lab_id_at_location(int x, int y) const;
  // The LAB's grid site; false for a LAB without one.
  bool get_lab_site(int lab, int& x, int& y) const;

  // --- membership
  // LAB of the atom, -1 when none; ALE and fragment are -1 for an unslotted atom.
  int lab_of_atom(const CDB_ATOM_NODE* atom, int* ale = nullptr, int* frag = nullptr) const;
  // One entry per slot (slot = ALE x 6 + fragment), null when empty.
  std::vector<CDB_ATOM_NODE*> lab_slots(int lab) const;
  // Slotted atoms in slot order, then the unslotted ones.
  void lab_atoms(int lab, std::vector<CDB_ATOM_NODE*>& atoms) const;
  const std::vector<CDB_ATOM_NODE*>& lab_unslotted_atoms(int lab) const;
  // Moves the atom there (ALE and fragment -1: into the LAB without a slot).
  // The slot must be empty.
  void add_atom_to_lab(CDB_ATOM_NODE* atom, int lab, int ale, int frag);
  // Takes the atom out of its LAB, if any. A deleted atom leaves by itself.
  // With either edit, an atom whose estimated position changes gets its
  // connections re-estimated in the current timing netlist.
  void remove_atom_from_lab(const CDB_ATOM_NODE* atom);
  // Slots, unslotted lists, the atom map and the site map agree; on failure
  // `why` tells the first disagreement.
  bool verify(std::string* why = nullptr) const;

  // --- per-LAB flags and locks
  bool is_lab_modifiable(int lab) const { return checked(lab).m_modifiable; }
  void set_lab_modifiable(int lab, bool modifiable) { checked(lab).m_modifiable = modifiable; }
  // An excluded LAB stands aside: its atoms count as in no LAB for moves,
  // and it offers no location to score.
  bool is_lab_excluded(int lab) const { return checked(lab).m_excluded; }
  void set_lab_excluded(int lab, bool excluded) { checked(lab).m_excluded = excluded; }
  bool locks_enabled() const { return m_locks_enabled; }
  void set_locks_enabled(bool enabled) { m_locks_enabled = enabled; }
  bool is_atom_locked(const CDB_ATOM_NODE* atom) const { return m_locked.count(atom) != 0; }
  void set_atom_locked(const CDB_ATOM_NODE* atom, bool locked);

  // --- location
  bool get_lab_location(int lab, float& x, float& y) const;
  // `origin` tells who moved the LAB; 0 for an ordinary update, the only kind kept.
  void set_lab_location(int lab, float x, float y, int origin);

  // --- ALE views, rebuilt on demand after a change
  void note_ale_change(int lab, int ale);
  bool ale_needs_update(int lab, int ale) const;
  void update_ale(int lab, int ale);
  // The ALE as last updated; null before the first update.
  const LBLK_ALE* get_ale(int lab, int ale) const;

  // --- legality setup and the chip-level view
  void fill_lblk_opts(LBLK_OPTS* opts) const;
  // The chip-level view limits the distinct clocks of the LABs of one site row.
  bool accepts_lab_in_lchip(int lab, const LBLK_LAB* state) const;
  void refresh_lchip();

  // --- register, SLM and terminal settings
  void lab_rfpar_regs(int lab, std::vector<CDB_ATOM_NODE*>& regs) const;
  void add_lab_rfpar_reg(int lab, CDB_ATOM_NODE* reg);
  bool has_dedicated_disable(const CDB_ATOM_ITERM* iterm) const;
  // There is no clear: once set, the setting stays.
  void set_dedicated_disable(const CDB_ATOM_ITERM* iterm);
  bool lut_is_slm(const CDB_ATOM_NODE* atom) const { return m_slm.count(atom) != 0; }
  // Takes the atom's SLM data away, handing it to `data` when given.
  void remove_slm_data(const CDB_ATOM_NODE* atom, std::vector<int>* data = nullptr);
  void restore_slm_data(const CDB_ATOM_NODE* atom, const std::vector<int>& data);
  bool has_a2c_metadata(const CDB_ATOM_ITERM* iterm) const { return m_a2c.count(iterm) != 0; }
  void set_a2c_metadata(const CDB_ATOM_ITERM* iterm) { m_a2c.insert(iterm); }
  void clear_a2c_metadata(const CDB_ATOM_ITERM* iterm) { m_a2c.erase(iterm); }

  // --- LUT input pins (bit k of a mask: pin DATAA + k, scaled by pin_mask_unit)
  int pin_mask_unit() const { return 1; }
  int max_ale_input_sources() const;
  // 0 for a LUT in a slot, 1 for an arithmetic one (only DATAA..DATAD swap);
  // -1 when its inputs cannot be rolled. `count_lut_sources` asks that the
  // drivers of the ALE's LUTs be counted against the ALE's pins.
  int lut_pin_mode(const CDB_ATOM_NODE* lut, bool* count_lut_sources) const;
  int legal_input_pins(int input, int pin_mode, const CDB_ATOM_ITERM* iterm) const;

 private:
  struct LAB {
    int m_site_x = -1;
    int m_site_y = -1;
    bool m_has_location = false;
    float m_x = 0.0f;
    float m_y = 0.0f;
    bool m_modifiable = true;
    bool m_excluded = false;
    std::vector<CDB_ATOM_NODE*> m_slots = std::vector<CDB_ATOM_NODE*>(LBLK_SLOTS_PER_LAB, nullptr);
    std::vector<CDB_ATOM_NODE*> m_unslotted;
    std::vector<CDB_ATOM_NODE*> m_rfpar_regs;
    std::vector<std::unique_ptr<LBLK_ALE>> m_ales = std::vector<std::unique_ptr<LBLK_ALE>>(LBLK_ALES_PER_LAB);
    std::vector<bool> m_ale_stale = std::vector<bool>(LBLK_ALES_PER_LAB, true);
    std::set<const CDB_ATOM_OTERM*> m_lchip_clocks;  // as of the last refresh
  };
  struct WATCH;
  struct POSITION {
    int m_lab;
    int m_ale;
    int m_frag;
  };

  // Takes the atom out of its LAB, without re-estimating its connections.
  void unlink_atom(const CDB_ATOM_NODE* atom);
  LAB& checked(int lab);
  const LAB& checked(int lab) const;
  void check_ale(int lab, int ale) const;

  int m_family;
  std::vector<LAB> m_labs;
  std::map<std::pair<int, int>, int> m_site_labs;
  std::map<int, std::vector<int>> m_row_labs;  // LABs by site row, for the row-clock check
  std::unordered_map<const CDB_ATOM_NODE*, POSITION> m_positions;
  bool m_locks_enabled = false;
  std::unordered_set<const CDB_ATOM_NODE*> m_locked;
  std::unordered_set<const CDB_ATOM_ITERM*> m_dedicated_disable;
  std::unordered_map<const CDB_ATOM_NODE*, std::vector<int>> m_slm;
  std::unordered_set<const CDB_ATOM_ITERM*> m_a2c;
  std::unique_ptr<WATCH> m_watch;  // follows atom deletion
};
