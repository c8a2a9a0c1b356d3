/*
 * Keeps one process-wide notifier, created on first use as a function-local static and handed out
 * by CDB_ATOM_NODE::get_notifier. A test reset hook disconnects the slots of all six signals, so
 * subscribers from one test never hear the next.
 */
#include "cdb/cdb_atom_notifier.h"

#include "cdb/cdb_atom_node.h"
#include "host_test/host_test.h"

namespace {
CDB_ATOM_NOTIFIER& notifier() {
  static CDB_ATOM_NOTIFIER instance;
  return instance;
}

// Subscribers of an earlier test must not hear the next one.
const host_test::RESET_HOOK reset_hook([] {
  CDB_ATOM_NOTIFIER& n = notifier();
  n.m_atom_created.disconnect_all_slots();
  n.m_atom_deleted.disconnect_all_slots();
  n.m_oterm_deleted.disconnect_all_slots();
  n.m_connection_changed.disconnect_all_slots();
  n.m_lutmask_changed.disconnect_all_slots();
  n.m_parameter_changed.disconnect_all_slots();
});
}  // namespace

CDB_ATOM_NOTIFIER& CDB_ATOM_NODE::get_notifier() { return notifier(); }
