// VESK_SHIFTREG ("Flow ShiftReg"): before placement legalisation, chains of
// registers that only pass data on are measured, ranked and grouped into
// multi-bit shift registers, and each accepted group is replaced by MLAB
// columns that count their own addresses (shiftreg/vesk_shiftreg_convert.h).
// The edits are final: nothing is tried and undone.
//
// Registers are addressed by their index in the register list of the run;
// the per-register tables are vectors of the list's size.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/vesk_algorithm.h"
#include "fio/fio.h"
#include "ztl/ztl_hash_set_lite.h"
#include "ztl/ztl_int_set.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class VESK_SHIFTREG_MLAB_SITES;
class ZDB_PROJECT_DB;

// One accepted one-bit shift register: `m_number_of_taps` taps of
// `m_tap_distance` registers in one chain from `m_first_dff`; tap t ends at
// `m_tap_oterm_vec`[t].
struct VESK_SHIFTREG_DATA {
  bool m_instance_flag = false;  // instance assignment 524 of the first register
  int m_number_of_taps = 0;
  int m_tap_distance = 0;
  CDB_ATOM_NODE* m_first_dff = nullptr;
  std::vector<CDB_ATOM_OTERM*> m_tap_oterm_vec;
  int get_tap_distance() const { return m_tap_distance; }
};

// One bit of a multi-bit shift register: `length` registers from `head` to
// `tail`. The head stays a register and feeds the memory; the memory takes
// over the tail's fanout.
struct VESK_SHIFTREG_CHAIN {
  int length = 0;
  CDB_ATOM_NODE* head = nullptr;
  CDB_ATOM_NODE* tail = nullptr;
};

// Metric -> register index, largest first; equal metrics in insertion order.
using VESK_SHIFTREG_QUEUE = std::multimap<int, int, std::greater<int>>;

class VESK_SHIFTREG : public VESK_ALGORITHM_BASE {
 public:
  VESK_SHIFTREG(VESK_FLOW* flow, const TDC_INCR_WNS_DOMAIN& domain);
  ~VESK_SHIFTREG() override;
  VESK_ALGORITHM_KIND kind() const override { return VESK_ALGORITHM_KIND::SHIFTREG; }
  // Always true.
  bool run() override;

  // --- registers and chains
  // The register may belong to a shift register.
  bool is_candidate_dff(CDB_ATOM_NODE* atom) const;
  // Eligible, with the control signals of the reference inputs.
  bool check_dff(CDB_ATOM_NODE* atom) const;
  static bool same_signal(const CDB_ATOM_ITERM* a, const CDB_ATOM_ITERM* b);
  static bool same_clock_and_enable(const CDB_ATOM_NODE* a, const CDB_ATOM_NODE* b);
  CDB_ATOM_NODE* get_next_dff(CDB_ATOM_NODE* atom) const;
  CDB_ATOM_NODE* get_prev_dff(CDB_ATOM_NODE* atom) const;
  static bool is_next_dff_in_shift_register(const CDB_ATOM_NODE* atom, const CDB_ATOM_ITERM* iterm);
  // The register whose data input the load is, or null.
  static CDB_ATOM_NODE* data_register(const CDB_ATOM_ITERM* load);
  // The reference inputs of check_dff from the register.
  void set_reference(const CDB_ATOM_NODE* atom);

  // The register list of the design and `m_oterm_index`.
  std::vector<CDB_ATOM_NODE*> collect_registers();
  void find_single_fanout_chains(const std::vector<CDB_ATOM_NODE*>& registers, std::vector<int>* tap_size_vec,
                                 std::vector<CDB_ATOM_OTERM*>* tap_oterm_vec);
  void find_same_size_taps(const std::vector<CDB_ATOM_NODE*>& registers, std::vector<int>* tap_size_vec,
                           std::vector<CDB_ATOM_OTERM*>* tap_oterm_vec, std::vector<int>* tap_count_vec);
  void find_multiple_taps(const std::vector<CDB_ATOM_NODE*>& registers, std::vector<int>* tap_size_vec,
                          std::vector<CDB_ATOM_OTERM*>* tap_oterm_vec, std::vector<int>* tap_count_vec);
  // The ranking: tap size x (tap count + 2) for tap sizes at the minimum or above.
  VESK_SHIFTREG_QUEUE rank_registers(const std::vector<int>& tap_size_vec, const std::vector<int>& tap_count_vec) const;

  // --- candidate selection
  void process_candidates(const std::vector<CDB_ATOM_NODE*>& registers, VESK_SHIFTREG_QUEUE& queue);
  bool check_structure(CDB_ATOM_NODE* reg);
  bool find_next_tap(CDB_ATOM_OTERM* tap_oterm, CDB_ATOM_OTERM** new_tap_oterm);
  void split_taps(int distance);
  void mark_used_registers(std::vector<bool>* already_used);

  // --- merging
  void merge_and_convert();
  bool can_merge(const VESK_SHIFTREG_DATA& head, const VESK_SHIFTREG_DATA& candidate,
                 bool no_merge_across_hierarchies, int max_tap_distance) const;
  void convert_group(const std::vector<VESK_SHIFTREG_DATA*>& group);
  bool chains_overlap(const VESK_SHIFTREG_CHAIN& a, const VESK_SHIFTREG_CHAIN& b) const;
  bool overlaps_any_chain(const VESK_SHIFTREG_CHAIN& chain, const std::vector<VESK_SHIFTREG_CHAIN>& list) const;

  // --- placement-aware trimming and splitting
  // The counts kept in front of (NRI) and behind (NRO) the memory.
  struct EXTRA_REGS {
    int nri = 0;
    int nro = 0;
  };
  void place_and_convert(const std::vector<VESK_SHIFTREG_CHAIN>& chains, int depth);
  bool get_bit_wire_and_margin(int cx, int cy, const VESK_SHIFTREG_CHAIN& chain, int* wire, int* margin);
  int get_worst_case_delay(const std::vector<VESK_SHIFTREG_CHAIN>& chains);
  void get_bit_skews(int cx, int cy, const std::vector<VESK_SHIFTREG_CHAIN>& chains, int* ti, int* to);
  // From the computed values; the fixed counts where the computation is off
  // or the worst-case delay leaves nothing to divide by.
  EXTRA_REGS extra_regs(const std::vector<VESK_SHIFTREG_CHAIN>& chains, int ti, int to, int wcdar,
                        int i_margin) const;
  // `vesk_shift_reg_forward_extra_regs` and `_back_extra_regs`, never negative.
  EXTRA_REGS fixed_extra_regs() const;
  void replace_dff_chains3(const std::vector<VESK_SHIFTREG_CHAIN>& chains, int nri, int nro, int cx, int cy);
  void split_long_chains(const std::vector<VESK_SHIFTREG_CHAIN>& chains, int cx, int cy);

  // The conversion step of a trimmed and split group; replaceable by tests.
  std::function<void(VESK_SHIFTREG*, const std::vector<VESK_SHIFTREG_CHAIN>&, int, int)> m_convert;

  // The capable LABs left for conversions; null on a design without a device.
  VESK_SHIFTREG_MLAB_SITES* mlab_sites();
  // Why nothing was converted, for the line at the default level.
  std::string nothing_converted_reason() const;

  // --- skews and margins before selection
  void capture_skews_and_margins(const std::vector<CDB_ATOM_NODE*>& registers);
  int reg_skew(CDB_ATOM_NODE* reg) const;

  // Counts of the run, for the summary line and the reports.
  struct STATS {
    int registers = 0;
    int chains = 0;      // single-fanout chains of the minimum tap distance or longer
    int candidates = 0;  // accepted one-bit shift registers
    int taps = 0;        // their taps
    int groups = 0;
    int converted = 0;
    int rejected_size = 0;
    int rejected_family = 0;
    int rejected_file = 0;
    int rejected_sites = 0;  // no free LUT-RAM capable LAB left
    int rejected_inverted = 0;  // a register to replace reads its data input inverted
    int removed = 0;
    int columns = 0;
  };

  CDB_ATOM_NODE* m_first_dff = nullptr;
  std::map<const CDB_ATOM_OTERM*, int> m_oterm_index;
  std::map<const CDB_ATOM_OTERM*, int> m_tap_walk_id;
  std::map<const CDB_ATOM_OTERM*, bool> m_removed_oterms;
  ZTL_HASH_SET_LITE<CDB_ATOM_NODE*> m_removed_nodes;
  std::map<const CDB_ATOM_NODE*, int> m_reg_skew;
  std::map<const CDB_ATOM_NODE*, int> m_reg_margin;
  const CDB_ATOM_ITERM* m_ref_clk_iterm = nullptr;
  const CDB_ATOM_ITERM* m_ref_ena_iterm = nullptr;
  const CDB_ATOM_ITERM* m_ref_aclr_iterm = nullptr;
  bool m_debug;
  int m_minimum_tap_distance;
  int m_chain_length = 0;
  int m_tap_distance = 0;
  CDB_ATOM_OTERM* m_first_tap_oterm = nullptr;
  int m_number_of_taps = 0;
  std::vector<CDB_ATOM_OTERM*> m_tap_oterm_vec;
  std::vector<CDB_ATOM_OTERM*> m_saved_tap_oterm_vec;
  std::vector<std::unique_ptr<VESK_SHIFTREG_DATA>> m_candidates;
  ZTL_INT_SET_T<unsigned> m_incremental_atoms;
  int m_forward_extra_regs;
  int m_back_extra_regs;
  int m_min_register_num;
  bool m_placement_aware_extra_regs;
  bool m_placement_aware_merge;
  bool m_use_racad;
  bool m_report_fmax_per_phase;
  bool m_enabled = false;
  // The family and `vesk_shiftreg` let the pass run, the project does not.
  bool m_project_refuses = false;
  bool m_is_varnel;
  bool m_allow_zsf_extra_reg_hint;
  STATS m_stats;
  // The first memory-initialisation file (or its folder) that could not be written.
  std::string m_unwritable_path;
  std::unique_ptr<VESK_SHIFTREG_MLAB_SITES> m_mlab_sites;
};

// The first delay of the register's clock edge as timed; 0 without one.
int vesk_get_register_clock_delay(const CDB_ATOM_NODE* atom);
// The "mifs" directory of the project database, made when missing; its
// path also when it cannot be made (a file in the way, a read-only folder),
// so that writing a file there fails and the candidate is skipped.
std::string vesk_get_mifs_directory(ZDB_PROJECT_DB* database, bool writable);
// Where the memory-initialisation file of a candidate starting at `head` goes.
FIO_PATH vesk_get_mif_path(const CDB_ATOM_NODE* head, const std::string& file_name);
