// Register and LUT predicates of single atoms and terminals, over the design
// context of the call (LAB manager, LUT input count). None changes anything.
#pragma once

class CDB_ATOM_ITERM;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;

// A register whose bypass datum is set.
bool vesk_is_bypassed_ff(const CDB_ATOM_NODE* atom);
// A register in the design's set of fixed (rfpar) registers.
bool vesk_is_fixed_register(const CDB_ATOM_NODE* atom);
// A bypassed register whose enable input (port type 8) is missing or undriven.
bool vesk_is_bypassed_ff_no_port8_source(const CDB_ATOM_NODE* atom);
// A register among the flattened loads or drivers of the atom has its bypass datum set.
bool vesk_fanout_reg_has_cga_flag(const CDB_ATOM_NODE* atom);
// A flattened load or driver of the atom is an in-routing register.
bool vesk_fanout_has_vimo_or_marked_reg(const CDB_ATOM_NODE* atom);
// A LUT in arithmetic use: an output used as carry, sum or share with local
// fanout, or a connected carry or share input.
bool vesk_is_arith_lcell(const CDB_ATOM_NODE* atom);
// A LUT in extended mode (bit 44): inputs A to H, the mask's two halves
// chosen by H.
bool vesk_is_extended_lut(const CDB_ATOM_NODE* atom);
int vesk_count_connected_data_inputs(const CDB_ATOM_NODE* atom);
bool vesk_has_connected_data_input(const CDB_ATOM_NODE* atom);
// A LUT data input reads its driver inverted (an inverted constant is GND).
bool vesk_has_inverted_data_input(const CDB_ATOM_NODE* atom);
// The only output with local fanout; null when none or several.
CDB_ATOM_OTERM* vesk_single_fanout_oterm(const CDB_ATOM_NODE* atom);
// The iterm is a register's data input fed by a LUT packed in the same ALE
// half. With `strict`, an arithmetic LUT counts when it feeds from its sum output.
bool vesk_is_lut_fed_ff_data(const CDB_ATOM_ITERM* iterm, bool strict);
// The LUT's single fanout output feeds a packed register that itself has a
// single fanout output; that register's data input and output are returned.
bool vesk_get_packed_ff(const CDB_ATOM_NODE* lut, CDB_ATOM_ITERM** ff_iterm = nullptr,
                        CDB_ATOM_OTERM** ff_oterm = nullptr);
// A register fed by its packed LUT, or a LUT feeding its packed register.
bool vesk_has_lut_data_source(const CDB_ATOM_NODE* atom);
// A LUT that post-route optimisation created (bit 55) or a partial-
// reconfiguration input wire-LUT.
bool vesk_is_pr_created_lut(const CDB_ATOM_NODE* atom);
// The atom is A2C-constrained and one of its outputs, or else one of its
// inputs, is mapped onto a cell port.
bool vesk_has_a2c_term_constraint(const CDB_ATOM_NODE* atom);
