// One ALE of a LAB state, or an ALE checked on its own (positions 0..5).
#pragma once

#include <vector>

#include "lblk/lblk_opts.h"
#include "lblk/lblk_rules.h"
#include "lblk/lblk_tx.h"

class LBLK_ALE {
 public:
  // Library start-up; idempotent, and every check works without it.
  static void initialize();

  LBLK_ALE() = default;
  // The ALE's view of a placed region (used by LBLK_LAB and the LAB manager).
  LBLK_ALE(const LBLK_SLOTS& slots, int ale, bool legal);

  // Checks the transaction's atoms as the contents of one ALE.
  bool apply(const LBLK_TX_ON_ATOMS& tx, const LBLK_OPTS& opts);
  bool is_legal() const { return m_legal; }
  const std::vector<CDB_ATOM_NODE*>& get_atoms() const { return m_atoms; }
  // At most eight register inputs fed through the ALE's dedicated paths.
  const std::vector<CDB_ATOM_ITERM*>& get_dedicated_connections() const { return m_dedicated; }
  // A register input may be fed through a wire LUT when the LUT fragment of
  // the register's half is free to become one.
  bool can_ff_use_wirelut(const CDB_ATOM_ITERM* iterm) const;

 private:
  std::vector<CDB_ATOM_NODE*> m_atoms;
  std::vector<CDB_ATOM_ITERM*> m_dedicated;
  std::vector<CDB_ATOM_ITERM*> m_wirelut_inputs;
  bool m_legal = false;
};
