// VESK_REGPACK ("Flow RegPack"): moves one register level at a time out of
// DSP blocks whose connections to neighbouring LUTs are near-critical and
// whose clocks are slow enough, forward (behind the outputs) or backward (in
// front of the inputs). The engine flow has the register-packing engine do
// the edits; the in-house flow balances the block's stages and edits itself.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/vesk_algorithm.h"
#include "ztl/ztl_int_set.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class CUT_MAC_UNIFIED_UTIL;
class VCM_ATOM_PARAM_MOD;
namespace VESK_RP {
class REPORTER;
class NETLIST_MODIFIER;
}  // namespace VESK_RP
namespace FITTER::FFV {
class FITTER_SUBSTAGE_VERIFIER;
}

// Fmax thresholds (MHz) of a MAC mode by register levels 0-4; -1 none.
using VESK_REGPACK_FMAX_LEVELS = std::array<int, 5>;

// The highest (forward) or lowest (backward) pipeline stage in use.
std::pair<int, bool> vesk_regpack_select_pipeline_stage(const CDB_ATOM_NODE* node,
                                                        const CUT_MAC_UNIFIED_UTIL& util, bool forward);
// The control inputs that need no input register while tied to a constant.
bool vesk_regpack_is_control_port(int port);
// Exactly one distinct driver on the clock pins.
bool vesk_regpack_has_single_clock(const CDB_ATOM_NODE* node, const CUT_MAC_UNIFIED_UTIL& util);
bool vesk_regpack_has_prerouted_connections(const CDB_ATOM_NODE* node);
bool vesk_regpack_same_clear_signal(const CDB_ATOM_ITERM* a, const CDB_ATOM_ITERM* b);
// The parameter of pipeline stage 1 or 2's clock (type 0).
int vesk_regpack_pipeline_param(int stage);
// The user's assignments leave the block to the in-house flow.
bool vesk_regpack_user_allows(const CDB_ATOM_NODE* node);
// The ports that must share a register configuration with `port`.
void vesk_regpack_sister_ports(int port, std::vector<int>& out);
// Legal DSPs, well-formed registers and LUTs.
bool vesk_regpack_check_legality(CDB_ATOM_NETLIST* netlist);

class VESK_REGPACK : public VESK_ALGORITHM_BASE {
 public:
  VESK_REGPACK(VESK_FLOW* flow, const TDC_INCR_WNS_DOMAIN& domain);
  ~VESK_REGPACK() override;

  VESK_ALGORITHM_KIND kind() const override { return VESK_ALGORITHM_KIND::REGPACK; }
  bool run() override;

  // --- engine flow
  bool run_engine_flow();
  std::vector<CDB_ATOM_NODE*> collect_candidates(CDB_ATOM_NETLIST* netlist);
  std::unique_ptr<FITTER::FFV::FITTER_SUBSTAGE_VERIFIER> create_verifier(bool has_candidates) const;
  int unpack_candidates(const std::vector<CDB_ATOM_NODE*>& candidates);
  void update_port_mapping();

  // --- port and stage queries
  bool is_input_port_used(const CDB_ATOM_NODE* node, int port) const;
  bool is_output_port_used(const CDB_ATOM_NODE* node, int port) const;
  bool has_lut_inputs(const CDB_ATOM_NODE* node) const;
  bool has_lut_outputs(const CDB_ATOM_NODE* node) const;
  bool is_stage_registered(const CDB_ATOM_NODE* node, int stage) const;
  bool is_stage_unregistered(const CDB_ATOM_NODE* node, int stage) const;
  int input_clock_index(const CDB_ATOM_NODE* node, int port, int stage) const;
  int input_clock_enable_index(const CDB_ATOM_NODE* node, int port, int stage) const;
  int output_clock_enable_index(const CDB_ATOM_NODE* node, int port) const;
  bool has_common_clock_enable(const CDB_ATOM_NODE* node) const;
  int input_margin(const CDB_ATOM_NODE* node) const;
  int output_margin(const CDB_ATOM_NODE* node) const;

  // --- the decision
  void init_fmax_thresholds();
  // The threshold in MHz; a table's -1 reads as 0.
  int fmax_threshold(const CDB_ATOM_NODE* node, int levels) const;
  // The table's value itself (-1: configured as none; 0 for a mode without an entry).
  int fmax_threshold_entry(const CDB_ATOM_NODE* node, int levels) const;
  bool accept_unpacking(CDB_ATOM_NODE* node, int margin, int threshold, bool has_lut, bool forward);
  bool check_fmax_and_margin(CDB_ATOM_NODE* node, CDB_ATOM_ITERM* clock, int stage, bool forward);
  // Tmin and constraint period per clock, from the analyser's clock list.
  void fill_clock_periods();
  // RACAD applied, timing committed and updated, the clock periods read:
  // before the blocks are judged.
  void prepare_timing();
  // The closing dump, legality check, port mapping, report, the verifier's
  // end and the closing message.
  void finish_run(CDB_ATOM_NETLIST* netlist, int unpacked, size_t candidates,
                  std::unique_ptr<FITTER::FFV::FITTER_SUBSTAGE_VERIFIER>& verifier);
  // At the default level: the blocks, the candidates and the reasons the
  // blocks were recorded with.
  void say_why_nothing_was_unpacked(CDB_ATOM_NETLIST* netlist, size_t candidates) const;

  // --- in-house flow
  void run_inhouse_flow();
  // The family's register: whether its clear, synchronous clear and enable
  // have programmable inversion, and their polarities; the flow's first step.
  void record_prototype_register();
  bool can_move_stage_register(CDB_ATOM_NODE* node, int from, int to);
  bool move_stage_register(CDB_ATOM_NODE* node, int from, int to);
  void balance_stages(CDB_ATOM_NODE* node);
  void normalize_pipeline(CDB_ATOM_NODE* node, bool check);
  void cleanup_clears(CDB_ATOM_NODE* node);
  bool can_unpack_stage(CDB_ATOM_NODE* node, int stage, bool forward, bool with_timing);
  bool check_control_inversion(CDB_ATOM_NODE* node, bool forward);
  bool has_blocking_input_terminal(CDB_ATOM_NODE* node);
  void collect_constant_ports(const CDB_ATOM_NODE* node, std::vector<int>& out) const;
  bool unpack_stage(CDB_ATOM_NODE* node, int stage, bool forward);
  void insert_input_registers(CDB_ATOM_NODE* node, int port, CDB_ATOM_ITERM* enable);
  void insert_output_registers(CDB_ATOM_NODE* node, int port, CDB_ATOM_ITERM* enable);

  const std::vector<int>& input_ports() const { return m_input_ports; }
  const std::vector<int>& output_ports() const { return m_output_ports; }
  const ZTL_INT_SET_T<unsigned>& modified_atoms() const { return m_modified_atoms; }
  VESK_RP::REPORTER& reporter() const { return *m_reporter; }
  CUT_MAC_UNIFIED_UTIL& mac_util() const { return *m_mac_util; }
  std::map<int, int>& tmin_periods() { return m_tmin; }
  std::map<int, int>& constraint_periods() { return m_constraint; }
  void set_accepted(bool forward, bool backward) {
    m_forward_accepted = forward;
    m_backward_accepted = backward;
  }

 private:
  void mark_modified(const CDB_ATOM_NODE* atom);
  void dump_netlist(const char* file) const;
  bool enable_polarity_matches(const CDB_ATOM_ITERM* term, bool mac_polarity) const;
  // Prints and ends the pass's run with the legality messages of the failing DSPs.
  void require_legality(CDB_ATOM_NETLIST* netlist) const;

  ZTL_INT_SET_T<unsigned> m_modified_atoms;
  // The stage being unpacked by the in-house flow.
  int m_ble_x = -1;
  int m_ble_y = -1;
  CDB_ATOM_ITERM* m_unpack_clock = nullptr;
  CDB_ATOM_ITERM* m_unpack_enable = nullptr;
  CDB_ATOM_ITERM* m_unpack_aclr = nullptr;
  CDB_ATOM_ITERM* m_unpack_sclr = nullptr;
  // DSP settings are written through the modification context, so that
  // undoing the change tree gives the blocks their settings back.
  std::unique_ptr<VCM_ATOM_PARAM_MOD> m_param_mod;
  std::unique_ptr<CUT_MAC_UNIFIED_UTIL> m_mac_util;
  std::vector<int> m_input_ports;
  std::vector<int> m_output_ports;
  std::map<int, int> m_tmin;
  std::map<int, int> m_constraint;
  // The family's register: programmable inversion and polarity of its clear,
  // synchronous clear and enable.
  bool m_ff_aclr_inversion = false;
  bool m_ff_aclr_polarity = false;
  bool m_ff_sclr_inversion = false;
  bool m_ff_sclr_polarity = false;
  bool m_ff_ena_inversion = false;
  bool m_ff_ena_polarity = false;
  int m_input_threshold = 1000;
  int m_output_threshold = 1000;
  bool m_forward_accepted = false;
  bool m_backward_accepted = false;
  std::unordered_map<int, VESK_REGPACK_FMAX_LEVELS> m_fmax_thresholds;
  bool m_allow_vcc_unpacking = true;
  bool m_forced_legality_check = false;
  bool m_dump_netlist = false;
  bool m_verification = false;
  std::shared_ptr<VESK_RP::REPORTER> m_reporter;
  std::shared_ptr<VESK_RP::NETLIST_MODIFIER> m_modifier;
};

// The process-wide "already ran" flag; tests clear it.
void vesk_regpack_reset_for_tests();
