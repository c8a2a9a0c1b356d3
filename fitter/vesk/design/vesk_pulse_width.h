// A register's pulse-width setting (enumerated datum 72; 0 is the default).
#pragma once

class CDB_ATOM_NODE;

// 0 when the register has no such datum.
int vesk_read_ff_pulse_width(const CDB_ATOM_NODE* ff);
