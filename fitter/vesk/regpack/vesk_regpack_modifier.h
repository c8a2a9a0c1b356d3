// The register-packing engine's netlist modifiers: every edit of an
// unpacking goes through the modification context, in direct mode before
// routing and through the change manager after it. After routing the moved
// registers are placed by margin: each near-critical register about the
// centre of its own box (the block and the logic it connects to), the
// relaxed ones together, last.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "cut/cut_block_util.h"
#include "regpack/regpack_callbacks.h"
#include "timing/vesk_timing_types.h"

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class CDB_LUTMASK;
class CUT_MAC_UNIFIED_UTIL;
class VESK_AMU;

// An integer placement box; (1, 1, 0, 0) is empty.
struct VESK_REGPACK_BOX {
  int xmin = 1, ymin = 1, xmax = 0, ymax = 0;
  bool is_valid() const { return xmax >= xmin && ymax >= ymin; }
  static VESK_REGPACK_BOX at(int x, int y) { return {x, y, x, y}; }
  // The bounding box when both are valid, else the valid one (the second
  // when neither is).
  static VESK_REGPACK_BOX unite(const VESK_REGPACK_BOX& a, const VESK_REGPACK_BOX& b);
};

// The 6-input mask that passes input `input` (0-5) through.
CDB_LUTMASK vesk_regpack_pass_through_mask(int input);

// DSP parameter edits through the modification context: before routing they
// are recorded in the change tree, after routing they go to the change
// manager, so that undoing either gives the block its settings back.
class VCM_ATOM_PARAM_MOD : public CUT_MAC_ATOM_PARAM_MOD_INTERFACE {
 public:
  bool set_bool_param(CDB_ATOM_NODE* node, int parameter, bool value) override;
  bool set_enum_param(CDB_ATOM_NODE* node, int parameter, int value) override;
};

namespace VESK_RP {

class NETLIST_MODIFIER : public REGPACK::NETLIST_MODIFIER {
 public:
  NETLIST_MODIFIER(VESK_AMU* amu, CUT_MAC_UNIFIED_UTIL* mac_util) : m_amu(amu), m_mac_util(mac_util) {}

  CDB_ATOM_NODE* create_register(CDB_ATOM_NODE* model, CDB_ATOM_ITERM* clock, const char* name) override;
  CDB_ATOM_ITERM* create_lut(CDB_ATOM_NODE* model, DB_INPUT_PORT_TYPE port, const char* name) override;
  CDB_ATOM_ITERM* get_or_create_input_term(CDB_ATOM_NODE* atom, DB_INPUT_PORT_TYPE port, unsigned index) override;
  CDB_ATOM_OTERM* get_or_create_output_term(CDB_ATOM_NODE* atom, DB_OUTPUT_PORT_TYPE port, unsigned index) override;
  void connect(CDB_ATOM_OTERM* source, CDB_ATOM_ITERM* sink) override;
  void disconnect(CDB_ATOM_ITERM* sink) override;
  void change_iterms_source(CDB_ATOM_OTERM* source, const std::vector<CDB_ATOM_ITERM*>& sinks) override;
  void connect_like(CDB_ATOM_ITERM* like, CDB_ATOM_NODE* atom, DB_INPUT_PORT_TYPE port, unsigned index, bool invert) override;
  void set_input_port_clock(CDB_ATOM_NODE* dsp, int port, int clock, int stage) override;
  void set_output_port_clock(CDB_ATOM_NODE* dsp, int port, int clock) override;
  void set_input_port_clock_enable(CDB_ATOM_NODE* dsp, int port, int enable, int stage) override;
  void set_output_port_clock_enable(CDB_ATOM_NODE* dsp, int port, int enable) override;
  void set_clear_type(CDB_ATOM_NODE* dsp, int type) override;

 protected:
  // Before routing a new atom goes to the model's BLE location when it has one.
  void place_like(const CDB_ATOM_NODE* model, CDB_ATOM_NODE* atom) const;

  VESK_AMU* m_amu;
  CUT_MAC_UNIFIED_UTIL* m_mac_util;
};

class VCM_NETLIST_MODIFIER : public NETLIST_MODIFIER {
 public:
  VCM_NETLIST_MODIFIER(VESK_AMU* amu, CUT_MAC_UNIFIED_UTIL* mac_util, const VESK_WNS_MAP* wns_map)
      : NETLIST_MODIFIER(amu, mac_util), m_wns_map(wns_map) {}

  CDB_ATOM_NODE* create_register(CDB_ATOM_NODE* model, CDB_ATOM_ITERM* clock, const char* name) override;
  CDB_ATOM_ITERM* create_lut(CDB_ATOM_NODE* model, DB_INPUT_PORT_TYPE port, const char* name) override;
  bool place_input_ffs(const std::vector<std::pair<CDB_ATOM_NODE*, CDB_ATOM_ITERM*>>& pairs,
                       const std::vector<CDB_ATOM_ITERM*>& inputs) override;
  bool place_output_ffs(const std::vector<std::pair<CDB_ATOM_NODE*, CDB_ATOM_OTERM*>>& pairs,
                        const std::vector<CDB_ATOM_ITERM*>& inputs) override;
  CDB_ATOM_ITERM* get_or_create_input_term(CDB_ATOM_NODE* atom, DB_INPUT_PORT_TYPE port, unsigned index) override;
  CDB_ATOM_OTERM* get_or_create_output_term(CDB_ATOM_NODE* atom, DB_OUTPUT_PORT_TYPE port, unsigned index) override;
  void connect(CDB_ATOM_OTERM* source, CDB_ATOM_ITERM* sink) override;
  void disconnect(CDB_ATOM_ITERM* sink) override;
  void connect_like(CDB_ATOM_ITERM* like, CDB_ATOM_NODE* atom, DB_INPUT_PORT_TYPE port, unsigned index, bool invert) override;

  struct GROUP {
    std::vector<CDB_ATOM_NODE*> registers;
    VESK_REGPACK_BOX box;
  };
  // Places the group's registers about the centre of its box; returns how
  // many stay unplaced.
  int place_group(const GROUP& group) const;
  // Atoms created so far.
  int created() const { return m_created; }

 private:
  // A near-critical register forms a group of its own; relaxed ones share one.
  static void add_to_group(std::vector<GROUP>& groups, GROUP& relaxed, CDB_ATOM_NODE* reg,
                           const VESK_REGPACK_BOX& box, bool is_relaxed);
  // Own groups first, the relaxed group last; false after the message when
  // some register stays unplaced.
  bool place_groups(std::vector<GROUP> groups, GROUP relaxed, size_t count) const;
  int margin_of(const CDB_ATOM_ITERM* input) const;
  void mark_pending() const;

  const VESK_WNS_MAP* m_wns_map;
  int m_created = 0;
};

}  // namespace VESK_RP
