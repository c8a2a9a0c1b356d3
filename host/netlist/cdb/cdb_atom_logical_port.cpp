/*
 * Builds a logical port from a terminal that must belong to an atom, copying the atom's id, the
 * port type as a symbol and the index narrowed to 16 bits.
 */
#include "cdb/cdb_atom_logical_port.h"

#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_port_names.h"

CDB_ATOM_LOGICAL_PORT::CDB_ATOM_LOGICAL_PORT(const CDB_ATOM_ITERM* iterm)
    : m_atom_id(static_cast<int>(iterm->get_my_node()->get_id())),
      m_port(dsym_enum_to_symbol(iterm->get_port_type())),
      m_index(static_cast<uint16_t>(iterm->get_port_index())) {}

CDB_ATOM_LOGICAL_PORT::CDB_ATOM_LOGICAL_PORT(const CDB_ATOM_OTERM* oterm)
    : m_atom_id(static_cast<int>(oterm->get_my_node()->get_id())),
      m_port(dsym_enum_to_symbol(oterm->get_port_type())),
      m_index(static_cast<uint16_t>(oterm->get_port_index())) {}
