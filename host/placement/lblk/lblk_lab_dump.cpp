// Text and JSON views of a LAB state, for debug dumps.
#include <ostream>

#include "lblk/lblk_cell.h"
#include "lblk/lblk_geometry.h"
#include "lblk/lblk_lab.h"

namespace {

json::Value atom_value(const CDB_ATOM_NODE* atom) {
  // Empty slots become null so that slot arrays keep their positions.
  if (!atom) return json::Null{};
  return lblk_atom_name(atom);
}

}  // namespace

// The netlist is not read; names come from lblk_atom_name.
json::Object LBLK_LAB::toJson(const CDB_ATOM_NETLIST* /*netlist*/) const {
  json::Object lab;
  lab["legal"] = is_legal();
  json::Array reasons;
  for (LBLK_ILLEGALITY_REASON reason : m_reasons) {
    json::Object entry;
    // Both the numeric code and the readable name are written for each reason.
    entry["code"] = static_cast<int>(reason);
    entry["name"] = lblk_reason_name(reason);
    reasons.push_back(std::move(entry));
  }
  lab["reasons"] = std::move(reasons);
  json::Array ales;
  // Before any apply, m_ales is empty and the array stays empty.
  for (size_t i = 0; i < m_ales.size(); ++i) {
    json::Object ale;
    ale["index"] = i;
    ale["legal"] = m_ales[i].is_legal();
    json::Array slots;
    // One entry per fragment, six per ALE, with null for an empty fragment.
    for (const CDB_ATOM_NODE* atom : m_ales[i].get_atoms()) slots.push_back(atom_value(atom));
    ale["slots"] = std::move(slots);
    // Only the count of dedicated connections is written, not which inputs they are.
    ale["dedicated_connections"] = m_ales[i].get_dedicated_connections().size();
    ales.push_back(std::move(ale));
  }
  lab["ales"] = std::move(ales);
  json::Array unplaced;
  for (const CDB_ATOM_NODE* atom : m_unplaced) unplaced.push_back(atom_value(atom));
  lab["unplaced"] = std::move(unplaced);
  return lab;
}

std::ostream& operator<<(std::ostream& out, const LBLK_LAB& lab) {
  out << "LAB " << (lab.is_legal() ? "legal" : "illegal") << "\n";
  for (LBLK_ILLEGALITY_REASON reason : lab.get_illegality_reasons())
    out << "  reason " << reason << "\n";
  const std::vector<CDB_ATOM_NODE*>& atoms = lab.get_atoms();
  // Example: slot 14 prints as ALE 2, frag 2.
  for (size_t s = 0; s < atoms.size(); ++s)
    if (atoms[s])
      out << "  ALE " << lblk_ale_of(s) << " frag " << lblk_frag_of(s) << ": "
          << lblk_atom_name(atoms[s]) << "\n";
  for (const CDB_ATOM_NODE* atom : lab.get_unplaced_atoms())
    out << "  unplaced: " << lblk_atom_name(atom) << "\n";
  return out;
}
