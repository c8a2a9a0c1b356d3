// Signals about atom netlist edits. Every signal passes the changed atom
// first and is fired synchronously inside the edit, on every path that makes
// the change. Kept out of the netlist headers: Boost.Signals2 is heavy.
#pragma once

#include <boost/signals2/signal.hpp>

#include "cdb/cdb_types.h"

struct CDB_ATOM_NOTIFIER {
  boost::signals2::signal<void(const CDB_ATOM_NODE&)> m_atom_created;
  // Fired before the atom leaves its netlist; its terminals are disconnected.
  boost::signals2::signal<void(const CDB_ATOM_NODE&)> m_atom_deleted;
  // An output terminal of a deleted atom, fired before m_atom_deleted.
  boost::signals2::signal<void(const CDB_ATOM_NODE&, const CDB_ATOM_OTERM&)> m_oterm_deleted;
  // An input terminal of the atom was connected or disconnected.
  boost::signals2::signal<void(const CDB_ATOM_NODE&, const CDB_ATOM_ITERM&)> m_connection_changed;
  // The atom's LUT mask changed.
  boost::signals2::signal<void(const CDB_ATOM_NODE&)> m_lutmask_changed;
  // A parameter or atom datum (by id) was set through the atom-data
  // interface or the change manager.
  boost::signals2::signal<void(const CDB_ATOM_NODE&, int)> m_parameter_changed;
};
