/*
 * Links an attribute to the atom-deleted signal, so the value of an atom the netlist deletes is
 * erased; the scoped connection sits behind a pointer and ends on disconnect or when the link is
 * destroyed.
 */
#include "amm/amm_atom_attr.h"

#include <boost/signals2/connection.hpp>

#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_notifier.h"

struct AMM_NOTIFIER_LINK::CONNECTION {
  boost::signals2::scoped_connection m_deleted;
};

AMM_NOTIFIER_LINK::AMM_NOTIFIER_LINK() : m_connection(std::make_unique<CONNECTION>()) {}

AMM_NOTIFIER_LINK::~AMM_NOTIFIER_LINK() = default;

void AMM_NOTIFIER_LINK::connect(GEN_ATTR<CDB_ATOM_NODE>* attribute) {
  // The lambda keeps the raw attribute pointer; assigning m_deleted ends any earlier connection of
  // this link first.
  m_connection->m_deleted = CDB_ATOM_NODE::get_notifier().m_atom_deleted.connect(
      [attribute](const CDB_ATOM_NODE& atom) { attribute->erase(&atom); });
}

void AMM_NOTIFIER_LINK::disconnect() { m_connection->m_deleted.disconnect(); }
