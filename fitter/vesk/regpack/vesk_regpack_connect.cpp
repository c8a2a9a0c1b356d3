/*
 * Builds VESK_CONNECTION records and uses them to put a register between a driver and its loads.
 * vesk_regpack_saved_connection reads the current drive of an input terminal, and
 * vesk_regpack_output_connection describes an output terminal driving a chosen sink. The two
 * rewiring routines combine these records with the AMU singleton.
 * vesk_regpack_reconnect_through_register captures the drive, disconnects it and connects twice.
 * vesk_regpack_move_fanout_to_register connects and then moves the earlier loads.
 */
#include "regpack/vesk_regpack_connect.h"

#include <vector>

#include "amm/amm_atom_mod_utility.h"
#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "design/vesk_terminals.h"

VESK_CONNECTION vesk_regpack_saved_connection(const CDB_ATOM_ITERM* term) {
  VESK_AMU* amu = VESK_AMU::Get();
  VESK_CONNECTION connection;
  amu->m_amm_util->read_connection(term, connection);
  // The read connection's src_node is replaced by the timing node that drives the terminal.
  connection.src_node = amu->timing_source_of(term);
  return connection;
}

VESK_CONNECTION vesk_regpack_output_connection(CDB_ATOM_OTERM* source, CDB_ATOM_ITERM* sink) {
  VESK_CONNECTION connection;
  connection.oterm = source;
  connection.src_atom = source->get_my_node();
  connection.src_port_type = source->get_port_type();
  connection.src_port_index = uint16_t(source->get_port_index());
  // The timing node comes from the first flattened load of `source`; with no load, src_node stays
  // null.
  const CDB_ATOM_ITERM* load = source->get_first_fanout(CDB_TRAVERSE::FLATTEN);
  connection.src_node = load ? VESK_AMU::Get()->timing_source_of(load) : nullptr;
  connection.reset_destination(sink);
  return connection;
}

void vesk_regpack_set_destination(VESK_CONNECTION& connection, CDB_ATOM_NODE* atom, int port, unsigned index) {
  // Clearing iterm leaves the destination named only by atom, port type and index, so the input
  // need not exist yet.
  connection.iterm = nullptr;
  connection.dst_atom = atom;
  connection.dst_port_type = DB_INPUT_PORT_TYPE(port);
  connection.dst_port_index = uint16_t(index);
}

void vesk_regpack_reconnect_through_register(CDB_ATOM_ITERM* term, CDB_ATOM_NODE* reg) {
  VESK_AMU* amu = VESK_AMU::Get();
  // The drive is read before the disconnect below, because afterwards `term` no longer has it.
  VESK_CONNECTION connection = vesk_regpack_saved_connection(term);
  amu->disconnect_iterm(term, nullptr, false);
  connection.reset_destination(reg->get_input_term_by_type(DB_DATA_IN));
  amu->connect_iterm(connection, true);
  // The register output's timing node is taken from whatever that output drives at this point, or
  // null if it drives nothing.
  amu->connect_iterm(vesk_regpack_output_connection(reg->get_output_term_by_type(DB_REG_OUT), term), true);
}

void vesk_regpack_move_fanout_to_register(CDB_ATOM_OTERM* output, CDB_ATOM_NODE* reg) {
  VESK_AMU* amu = VESK_AMU::Get();
  std::vector<CDB_ATOM_ITERM*> loads;
  // The loads are gathered before the register's data input joins the net, so the list moved below
  // holds only the earlier loads.
  vesk_collect_fanout_iterms(output, loads);
  amu->connect_iterm(vesk_regpack_output_connection(output, reg->get_input_term_by_type(DB_DATA_IN)), true);
  amu->change_iterms_source(loads, reg->get_output_term_by_type(DB_REG_OUT));
}
