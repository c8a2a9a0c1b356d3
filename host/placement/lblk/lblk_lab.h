// A LAB state built from a transaction and checked by the rules.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "json/json.h"
#include "lblk/lblk_ale.h"
#include "lblk/lblk_opts.h"
#include "lblk/lblk_reason.h"
#include "lblk/lblk_tx.h"

class CDB_ATOM_NETLIST;

class LBLK_LAB {
 public:
  // Rebuilds the state from the transaction: fixed atoms at their slots, the
  // rest placed by the rules. True when every atom found a slot and no rule fails.
  bool apply(const LBLK_TX_ON_ATOMS& tx, const LBLK_OPTS& opts);
  // Whether the transaction could fit at all, without placing it; the state is unchanged.
  bool check_only(const LBLK_TX_ON_ATOMS& tx, const LBLK_OPTS& opts,
                  LBLK_ILLEGALITY_REASON& reason) const;

  bool is_legal() const { return m_reasons.empty() && !m_atoms.empty(); }
  // One entry per slot (null: empty) after apply.
  const std::vector<CDB_ATOM_NODE*>& get_atoms() const { return m_atoms; }
  const std::vector<CDB_ATOM_NODE*>& get_unplaced_atoms() const { return m_unplaced; }
  const std::vector<LBLK_ILLEGALITY_REASON>& get_illegality_reasons() const { return m_reasons; }
  std::vector<LBLK_ALE>::const_iterator begin_ales() const { return m_ales.begin(); }
  std::vector<LBLK_ALE>::const_iterator end_ales() const { return m_ales.end(); }

  json::Object toJson(const CDB_ATOM_NETLIST* netlist) const;

 private:
  std::vector<CDB_ATOM_NODE*> m_atoms;
  std::vector<CDB_ATOM_NODE*> m_unplaced;
  std::vector<LBLK_ILLEGALITY_REASON> m_reasons;
  std::vector<LBLK_ALE> m_ales;
};

std::ostream& operator<<(std::ostream& out, const LBLK_LAB& lab);
