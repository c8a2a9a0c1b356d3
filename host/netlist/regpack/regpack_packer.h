// The register-packing engine: for one DSP block a packer checks and carries
// out the unpacking of one register level out of the block into fabric
// registers (docs/dsp.md, "Register-packing engine").
#pragma once

#include <memory>
#include <string>

#include "dev/dev_family.h"
#include "regpack/regpack_callbacks.h"

class CDB_ATOM_NETLIST;
class CUT_MAC_UNIFIED_UTIL;

namespace REGPACK {

// What a post-route packer works with: the DSP utility (whose parameter
// writes may go through a change manager) and the netlist modifier are set
// after construction.
class DSP_REGISTER_PACKER_ARGS {
 public:
  DSP_REGISTER_PACKER_ARGS(CDB_ATOM_NODE* dsp, DEV_FAMILY_ENUM family, std::shared_ptr<REPORTER> reporter)
      : m_dsp(dsp), m_family(family), m_reporter(std::move(reporter)) {}
  void set_mac_util(CUT_MAC_UNIFIED_UTIL* util) { m_mac_util = util; }
  void set_netlist_modifier(std::shared_ptr<NETLIST_MODIFIER> modifier) { m_modifier = std::move(modifier); }

  CDB_ATOM_NODE* dsp() const { return m_dsp; }
  DEV_FAMILY_ENUM family() const { return m_family; }
  const std::shared_ptr<REPORTER>& reporter() const { return m_reporter; }
  CUT_MAC_UNIFIED_UTIL* mac_util() const { return m_mac_util; }
  const std::shared_ptr<NETLIST_MODIFIER>& netlist_modifier() const { return m_modifier; }

 private:
  CDB_ATOM_NODE* m_dsp;
  DEV_FAMILY_ENUM m_family;
  std::shared_ptr<REPORTER> m_reporter;
  CUT_MAC_UNIFIED_UTIL* m_mac_util = nullptr;
  std::shared_ptr<NETLIST_MODIFIER> m_modifier;
};

class PACKER {
 public:
  // Before routing: the packer reads the DSP with its own utility.
  static std::shared_ptr<PACKER> create_register_packer(CDB_ATOM_NODE* dsp, std::shared_ptr<REPORTER> reporter,
                                                        DEV_FAMILY_ENUM family,
                                                        std::shared_ptr<NETLIST_MODIFIER> modifier);
  // After routing; the arguments must name a utility and a modifier.
  static std::shared_ptr<PACKER> create_dsp_packer(const DSP_REGISTER_PACKER_ARGS& args);

  virtual ~PACKER() = default;
  // Checks only: whether one register level can leave the block in front of
  // its inputs (backward) / behind its outputs (forward).
  virtual STATUS can_unpack_inputs() = 0;
  virtual STATUS can_unpack_outputs() = 0;
  // The unpacking; STATUS_SUCCESS when the netlist changed. A refusal
  // leaves the netlist as it was; STATUS_OTHER after the edits means the
  // modifier could not place every new register (the caller undoes them).
  virtual STATUS unpack_inputs() = 0;
  virtual STATUS unpack_outputs() = 0;
};

// The engine's DSP report: a details table with a row per DSP of the
// netlist and a summary table, shaped by `custom`, in its results folder.
// False when the customisation gives no folder.
bool print_dsp_report(CDB_ATOM_NETLIST* netlist, CUT_MAC_UNIFIED_UTIL* util, REPORT_CUSTOMIZATION* custom);
// "<used> / <total> ( <percent> % )", the percentage rounded down.
std::string create_usage_string(int used, int total);

}  // namespace REGPACK
