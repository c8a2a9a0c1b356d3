// The estimate of one connection from the atoms' positions: the interconnect
// part of the delay model applied to a driver and a sink.
#pragma once

#include "cdb/cdb_types.h"

// Answers an atom's position; false when it does not know it.
using PTI_POSITION_CALLBACK = bool (*)(const CDB_ATOM_NODE* atom, int& x, int& y);
// Positions come from this callback first (the newest LAB manager sets it to
// its LAB locations), else from the atoms' estimated placement. Null removes it.
void pti_set_position_callback(PTI_POSITION_CALLBACK callback);
bool pti_atom_position(const CDB_ATOM_NODE* atom, int& x, int& y);
// Answers whether a register's data input takes the dedicated path where the
// atoms now sit; false when it does not know.
using PTI_DEDICATED_CALLBACK = bool (*)(const CDB_ATOM_ITERM* sink, bool& dedicated);
// The newest LAB manager answers by its slots, so that a stage's estimates
// follow the rule the commit then writes; without an answer the sink's
// committed path (`uses_dedicated_path`) counts. Null removes it.
void pti_set_dedicated_callback(PTI_DEDICATED_CALLBACK callback);

// What the distance formula needs of a connection.
struct PTI_CONNECTION {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  bool same_lab = false;  // both ends at one LAB position
  bool dedicated = false;  // the dedicated callback's answer, else the committed path
  int lut_pin = -1;  // LUT data input index 0..5 of the sink, or -1
  bool clock_sink = false;  // into a clock input: the clock is ideal
};

// The connection's slow-corner maximum delay (ps).
int pti_connection_max_delay(int family, const PTI_CONNECTION& connection);
// The connection of `driver` to `sink` as the netlist and positions give it;
// the sink's LUT pin follows a saved pin rotation.
// An end without a position counts as (0, 0) and never as the same LAB.
PTI_CONNECTION pti_describe_connection(const CDB_ATOM_OTERM* driver, const CDB_ATOM_ITERM* sink);
// The LUT data-input index (0..5) that `sink` arrives on when it uses input
// port `port`; -1 when the sink is not a LUT data input.
int pti_lut_pin_of(const CDB_ATOM_ITERM* sink, int port);
// The LUT data-input index `sink` arrives on after its saved pin rotation.
int pti_sink_lut_pin(const CDB_ATOM_ITERM* sink);
