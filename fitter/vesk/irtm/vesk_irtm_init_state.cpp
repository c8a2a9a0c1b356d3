/*
 * Computes, for one planned retiming move, the power-up value that each affected net must carry,
 * so that the move can be refused when those values clash and the move's new slot registers can be
 * given matching power-ups. Values are 0, 1 or 2, where 2 means don't care, and they are kept in
 * m_values, keyed by each net's driver. compute_initial_condition seeds the map from the bypassed
 * registers, the re-enabled registers and any Q-feedback partner. It then walks the move's LUTs in
 * planning order: forward moves push known input values through each LUT table, and backward moves
 * search for an input vector that yields the required output. require records a value and fails on
 * a definite conflict, force overwrites without checking, and apply_power_up later reads the
 * finished map back into the slot registers.
 */
#include "irtm/vesk_irtm_init_state.h"

#include <map>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cdb/cdb_lutmask.h"
#include "cga/cga.h"
#include "cut/cut_lcell_util.h"
#include "h/vesk_amu.h"
#include "irtm/vesk_irtm_log.h"
#include "irtm/vesk_irtm_move.h"
#include "irtm/vesk_irtm_util.h"
#include "place/place_db.h"

namespace {

bool is_extended(const CDB_ATOM_NODE* lut) { return lut->test_bit(CDB_ATOM_BITS_EXTENDED_LUT); }
// An extended LUT is never treated as an adder, even when util reports it as an adder LUT.
bool is_adder(CDB_ATOM_NODE* lut) { return !is_extended(lut) && util()->is_adder_lut(lut); }

CDB_ATOM_OTERM* main_output(CDB_ATOM_NODE* lut) {
  // Adders expose their result on the sum output; every other LUT uses the combinational output.
  return lut->get_output_term_by_type(is_adder(lut) ? DB_SUM_OUT : DB_COMB_OUT);
}

// Data inputs are numbered from DB_DATAA, so k = 2 is DB_DATAA + 2.
CDB_ATOM_ITERM* data_input(const CDB_ATOM_NODE* lut, int k) { return lut->get_input_term_by_type(DB_DATAA + k); }

// A 32-bit half of an extended LUT's table as a six-input mask.
bool half_depends_on(uint64_t mask, bool upper, int input) {
  const uint64_t half = upper ? mask >> 32 : mask & 0xffffffffu;
  // Copying the half into both 32-bit halves makes the six-input mask independent of input 5, so
  // only inputs 0 to 4 can test as relevant.
  return !CDB_LUTMASK(6, half | (half << 32)).is_independent_of(input);
}

// Whether data input k matters; `index` is the candidate input vector, or
// -1 before one is known.
bool relevant(CDB_ATOM_NODE* lut, int k, int index) {
  const uint64_t mask = CUT_LCELL_UTIL::get_lutmask(lut);
  // Plain and adder LUTs test input k directly against the whole mask.
  if (!is_extended(lut)) return !CDB_LUTMASK(6, mask).is_independent_of(k);
  switch (k) {
    // Input 7 of an extended LUT always counts.
    case 7: return true;
    case 5:
    // Inputs 5 and 6 are tested as inputs 2 and 3 of the upper half.
    case 6: return half_depends_on(mask, true, k - 3);
    case 2:
    // Inputs 2 and 3 are tested only in the lower half.
    case 3: return half_depends_on(mask, false, k);
    // Other inputs count if the lower half uses them, or the upper half while index is below 128;
    // the -1 used before a vector is known passes that test, so both halves are checked.
    default: return half_depends_on(mask, false, k) || (index < 128 && half_depends_on(mask, true, k));
  }
}

// One table lookup: the output bit and, for adders, the carry bit (0 for other LUTs).
struct TABLE_VALUE {
  int out;
  int carry;
};

// The table at LUT index i (input values inverted); an adder's sum and carry
// with carry-in `carry_in` (0 or 1).
TABLE_VALUE read_table(CDB_ATOM_NODE* lut, unsigned i, int carry_in) {
  const uint64_t mask = CUT_LCELL_UTIL::get_lutmask(lut);
  if (is_extended(lut)) {
    // Indices from 128 up select a bit in the upper 32 through a remap of the index bits; lower
    // indices use their low five bits and so read only the lower half.
    const unsigned bit = i >= 128 ? 32 + (((i >> 3) & 12) | (i & 19)) : (i & 31);
    return {int((mask >> bit) & 1), 0};
  }
  // A plain LUT returns bit i of its mask.
  if (!is_adder(lut)) return {int((mask >> i) & 1), 0};
  // Adders keep a propagate bit at i and a generate bit at 16 + i: with propagate 1 and carry-in
  // 1, the sum is 0 and the carry is 1; with propagate 0, the sum equals the carry-in and the
  // carry is the generate bit.
  const int propagate = int((mask >> i) & 1);
  const int generate = int((mask >> (16 + i)) & 1);
  return {propagate ^ carry_in, propagate ? carry_in : generate};
}

// The value a relevant input without a driver carries: its tie.
int tied_level(const CDB_ATOM_ITERM* iterm) { return iterm->is_logical_vcc() ? 1 : 0; }

// A net's value as an input reads it, or the value its net must carry for the
// input to read `value`: an inverted input sees the complement.
int as_read(const CDB_ATOM_ITERM* iterm, int value) {
  // Don't-care passes through unchanged, while 0 and 1 flip on an inverted input, so the same call
  // converts in either direction.
  return iterm->is_inverted() && value != IRTM_PU_DONT_CARE ? 1 - value : value;
}

}  // namespace

IRTM_INITIAL_STATE::IRTM_INITIAL_STATE(bool preserve, const CGA_INTERFACE* cga, int prefer)
    : m_preserve(preserve), m_cga(cga), m_prefer(prefer) {
  // Reserves at least eight buckets and allows at most one entry per bucket on average before the
  // map grows.
  m_values.rehash(8);
  m_values.max_load_factor(1.0f);
}

int IRTM_INITIAL_STATE::get_power_up(const CDB_ATOM_NODE* atom) const {
  VESK_ASSERT(atom->is_ff());
  bool dont_care = false;
  // A power-up marked don't-care in the CGA data overrides the atom's high/low setting.
  m_cga->get_bool_data(atom, CGA_BOOL_DATA_POWER_UP_DONT_CARE, dont_care);
  if (dont_care) return IRTM_PU_DONT_CARE;
  return atom->get_power_up_high() ? IRTM_PU_HIGH : IRTM_PU_LOW;
}

int IRTM_INITIAL_STATE::get_max_inputs(CDB_ATOM_NODE* atom) {
  // Only combinational cells with the extended bit count as eight-input; an extended bit on any
  // other atom falls through to the adder and plain checks.
  if (atom->is_lcell_comb() && is_extended(atom)) return 8;
  if (util()->is_adder_lut(atom)) return 4;
  return util()->is_plain_lut(atom) ? 6 : 0;
}

bool IRTM_INITIAL_STATE::known(const CDB_ATOM_OTERM* net, int& value) const {
  // A driver without loads can take any value, so it is reported as don't-care without consulting
  // the map.
  if (!net->has_fanout(CDB_TRAVERSE::FLATTEN)) {
    value = IRTM_PU_DONT_CARE;
    return true;
  }
  auto it = m_values.find(net);
  if (it == m_values.end()) return false;
  value = it->second;
  return true;
}

bool IRTM_INITIAL_STATE::require(const CDB_ATOM_OTERM* net, int value) {
  int current = 0;
  // Fails only when the net already holds a definite value different from the new one; asking a
  // definite net to become don't-care also fails, while a stored don't-care is simply overwritten.
  if (known(net, current) && current != IRTM_PU_DONT_CARE && current != value) return false;
  m_values[net] = value;
  return true;
}

// Overwrites unconditionally, even a definite value.
void IRTM_INITIAL_STATE::force(const CDB_ATOM_OTERM* net, int value) { m_values[net] = value; }

bool IRTM_INITIAL_STATE::preserve_initial_state(const IRTM_MOVE& move, bool backward) {
  if (!m_preserve) return true;
  if (compute_initial_condition(move, backward)) return true;
  irtm_print("     Failed to compute inital condition");
  return false;
}

bool IRTM_INITIAL_STATE::lab_control_values(CDB_ATOM_NODE* reg, int power_up) {
  const CDB_ATOM_ITERM* sclr = reg->get_input_term_by_type(DB_SCLR);
  const CDB_ATOM_ITERM* ena = reg->get_input_term_by_type(DB_ENA);
  const CDB_ATOM_OTERM* clear = sclr ? sclr->get_source() : nullptr;
  const CDB_ATOM_OTERM* enable = ena ? ena->get_source() : nullptr;
  // With neither a clear nor an enable connected, the register's power-up puts no demand on other
  // nets.
  if (!clear && !enable) return true;
  // Values are given as the register reads them and are converted through as_read into what the
  // driving net must carry.
  const auto clear_is = [&](int value) { return require(clear, as_read(sclr, value)); };
  const auto enable_is = [&](int value) { return require(enable, as_read(ena, value)); };
  switch (power_up) {
    case IRTM_PU_DONT_CARE:
      // A don't-care register leaves both control nets free.
      return (!clear || clear_is(IRTM_PU_DONT_CARE)) && (!enable || enable_is(IRTM_PU_DONT_CARE));
    case IRTM_PU_LOW:
      // When the register powers up low and has no clear, the enable must read high.
      if (!clear) return enable_is(IRTM_PU_HIGH);
      // With a clear, the data source is forced to don't-care, replacing any value already
      // recorded, and the clear must read low while the enable is left free.
      force(reg->get_input_term_by_type(DB_DATA_IN)->get_source(), IRTM_PU_DONT_CARE);
      return clear_is(IRTM_PU_LOW) && (!enable || enable_is(IRTM_PU_DONT_CARE));
    default:
      // For a register that powers up high, the enable must read high and the clear must read low.
      return (!enable || enable_is(IRTM_PU_HIGH)) && (!clear || clear_is(IRTM_PU_LOW));
  }
}

bool IRTM_INITIAL_STATE::compute_initial_condition(const IRTM_MOVE& move, bool backward) {
  // Each call starts from an empty map, so values from an earlier move never carry over.
  m_values.clear();
  const PLACE_DB* place = PLACE_DB::get();
  for (const unsigned gid : move.m_bypassed_ffs) {
    CDB_ATOM_NODE* ff = place->get_atom(gid);
    VESK_ASSERT(ff != nullptr);
    const int power_up = get_power_up(ff);
    const CDB_ATOM_ITERM* data = ff->get_input_term_by_type(DB_DATA_IN);
    // Backward, the register's data source must carry its power-up as read through the data input;
    // forward, its Q output carries the power-up directly.
    const bool ok = backward ? require(data->get_source(), as_read(data, power_up))
                             : require(ff->get_output_term_by_type(DB_REG_OUT), power_up);
    if (!ok) return false;
    // Only backward moves of non-slot registers also constrain their clear and enable nets.
    if (backward && !util()->is_vimo_gid(gid) && !lab_control_values(ff, power_up)) return false;
  }
  for (const unsigned gid : move.m_enabled_ffs) {
    const CDB_ATOM_NODE* ff = place->get_atom(gid);
    VESK_ASSERT(ff != nullptr);
    // An ALM register starts at its own power-up, which apply_power_up writes
    // only into slots (an earlier forward move of a high register leaves a
    // high one bypassed): the net must carry that value.
    const bool own = !util()->is_vimo_gid(gid) && get_power_up(ff) == IRTM_PU_HIGH;
    const int value = own ? IRTM_PU_HIGH : IRTM_PU_LOW;
    const CDB_ATOM_ITERM* data = ff->get_input_term_by_type(DB_DATA_IN);
    // Backward, the re-enabled register's Q must carry the value; forward, its data source must
    // carry it as read.
    const bool ok = backward ? require(ff->get_output_term_by_type(DB_REG_OUT), value)
                             : require(data->get_source(), as_read(data, value));
    if (!ok) return false;
  }
  if (backward && move.m_qfbk_gid != IRTM_NO_GID) {
    const CDB_ATOM_NODE* partner = place->get_atom(move.m_qfbk_gid);
    VESK_ASSERT(partner != nullptr);
    int value = 0;
    // The partner's Q value must already be in the map from the steps above; the partner's data
    // source must then carry that value as read.
    if (!known(partner->get_output_term_by_type(DB_REG_OUT), value)) VESK_ASSERT(0);
    const CDB_ATOM_ITERM* data = partner->get_input_term_by_type(DB_DATA_IN);
    if (!require(data->get_source(), as_read(data, value))) return false;
  }
  // LUTs are handled in planning order: forward_lut asserts that its inputs are known, so each LUT
  // relies on values recorded by the registers and by earlier LUTs.
  for (CDB_ATOM_NODE* lut : move.m_luts)
    if (!(backward ? backward_lut(lut) : forward_lut(lut))) return false;
  return true;
}

bool IRTM_INITIAL_STATE::forward_lut(CDB_ATOM_NODE* lut) {
  const int n = get_max_inputs(lut);
  // x collects the input values as bits, with bit k set when input k reads high.
  unsigned x = 0;
  bool all_dont_care = true;
  for (int k = 0; k < n; ++k) {
    // Irrelevant inputs stay 0 in x and do not affect all_dont_care.
    if (!relevant(lut, k, -1)) continue;
    const CDB_ATOM_ITERM* iterm = data_input(lut, k);
    VESK_ASSERT(iterm != nullptr);
    int value = 0;
    if (const CDB_ATOM_OTERM* source = iterm->get_source()) {
      if (!known(source, value)) VESK_ASSERT(0);
      value = as_read(iterm, value);
    } else {
      // An input without a driver reads its tie level.
      value = tied_level(iterm);
    }
    if (value == IRTM_PU_HIGH) x |= 1u << k;
    // A don't-care input mixed with definite ones leaves its bit at 0.
    all_dont_care &= value == IRTM_PU_DONT_CARE;
  }
  // When every relevant input is don't-care, or no input is relevant, every loaded output becomes
  // don't-care.
  if (all_dont_care) {
    for (const CDB_ATOM_OTERM* out : lut->oterms())
      if (out->has_fanout(CDB_TRAVERSE::FLATTEN) && !require(out, IRTM_PU_DONT_CARE)) return false;
    return true;
  }
  int carry_in = 0;
  const bool adder = is_adder(lut);
  if (adder)
    if (const CDB_ATOM_ITERM* cin = lut->get_input_term_by_type(DB_CARRY_IN); cin && cin->get_source()) {
      if (!known(cin->get_source(), carry_in)) VESK_ASSERT(0);
      // A don't-care carry-in makes the sum and any loaded carry-out don't-care.
      if (carry_in == IRTM_PU_DONT_CARE) {
        const CDB_ATOM_OTERM* carry_out = lut->get_output_term_by_type(DB_CARRY_OUT);
        return require(main_output(lut), IRTM_PU_DONT_CARE) &&
               (!carry_out || !carry_out->has_fanout() || require(carry_out, IRTM_PU_DONT_CARE));
      }
    }
  // The table is indexed by the inverted vector: with n = 4 and inputs 0 and 2 high, x = 5 and the
  // index is 5 ^ 15 = 10.
  const TABLE_VALUE value = read_table(lut, x ^ ((1u << n) - 1), carry_in);
  if (!require(main_output(lut), value.out)) return false;
  const CDB_ATOM_OTERM* carry_out = adder ? lut->get_output_term_by_type(DB_CARRY_OUT) : nullptr;
  // A carry-out is constrained only when it has loads.
  return !carry_out || !carry_out->has_fanout() || require(carry_out, value.carry);
}

bool IRTM_INITIAL_STATE::backward_lut(CDB_ATOM_NODE* lut) {
  const int n = get_max_inputs(lut);
  const bool adder = is_adder(lut);
  const CDB_ATOM_OTERM* out = main_output(lut);
  int expected = IRTM_PU_DONT_CARE;
  // An output without loads leaves expected at don't-care.
  if (out->has_fanout(CDB_TRAVERSE::FLATTEN) && !known(out, expected)) VESK_ASSERT(0);
  const CDB_ATOM_OTERM* carry_out = adder ? lut->get_output_term_by_type(DB_CARRY_OUT) : nullptr;
  // When nothing is demanded of the output, every driven input is required to be don't-care and a
  // loaded carry-out is forced to don't-care.
  if (expected == IRTM_PU_DONT_CARE) {
    for (const CDB_ATOM_ITERM* iterm : lut->iterms())
      if (iterm->get_source() && !require(iterm->get_source(), IRTM_PU_DONT_CARE)) return false;
    if (carry_out && carry_out->has_fanout()) {
      int value = IRTM_PU_DONT_CARE;
      if (known(carry_out, value) && value != IRTM_PU_DONT_CARE) VESK_ASSERT(0);
      force(carry_out, IRTM_PU_DONT_CARE);
    }
    return true;
  }
  int carry_in = 0;
  // An unknown carry-in becomes don't-care, which skips the search below and so makes this LUT
  // fail.
  if (adder)
    if (const CDB_ATOM_ITERM* cin = lut->get_input_term_by_type(DB_CARRY_IN); cin && cin->get_source())
      if (!known(cin->get_source(), carry_in)) carry_in = IRTM_PU_DONT_CARE;
  // Each candidate is tried on a copy: only the chosen one is written.
  const unsigned count = 1u << n;
  int best_score = 0;
  int first = -1, best = -1;
  // Candidate j is the input vector itself, tried in ascending order, and its table index is j ^
  // (count - 1); only vectors whose table output matches expected go on to the trial assignment.
  for (unsigned j = 0; j < count && carry_in != IRTM_PU_DONT_CARE; ++j) {
    const TABLE_VALUE value = read_table(lut, j ^ (count - 1), carry_in);
    if (value.out != expected) continue;
    const auto saved = m_values;
    const bool solved = assign_lut_inputs(lut, j, value.carry);
    m_values = saved;
    if (!solved) continue;
    if (first == -1) first = static_cast<int>(j);
    // Without a preference, the first solvable vector wins.
    if (m_prefer == IRTM_PU_DONT_CARE) break;
    int score = 0;
    // The score counts relevant inputs whose bit equals the preferred value: with prefer 1 and
    // relevant inputs 1 and 2, j = 6 scores 2.
    for (int k = 0; k < n; ++k)
      score += relevant(lut, k, static_cast<int>(j)) && int((j >> k) & 1) == m_prefer;
    // The comparison is strict, so among equal scores the lowest j is kept.
    if (score > best_score) {
      best_score = score;
      best = static_cast<int>(j);
    }
  }
  if (first == -1) return false;
  if (best_score > 0) irtm_print("Best score : %d / %d", best_score, n);
  // A zero best score means no candidate matched the preference, so the first solvable vector is
  // used.
  const unsigned chosen = static_cast<unsigned>(best_score > 0 ? best : first);
  const TABLE_VALUE value = read_table(lut, chosen ^ (count - 1), carry_in);
  const int out_val = value.out, curr_val = expected;
  VESK_ASSERT(out_val == curr_val);
  // The chosen vector already passed on a copy, so writing it for real is expected to succeed.
  if (!assign_lut_inputs(lut, chosen, value.carry)) VESK_ASSERT(0);
  return true;
}

bool IRTM_INITIAL_STATE::assign_lut_inputs(CDB_ATOM_NODE* lut, unsigned j, int carry) {
  const int n = get_max_inputs(lut);
  const bool extended = is_extended(lut);
  std::map<const CDB_ATOM_OTERM*, int> collected;
  for (int k = 0; k < n; ++k) {
    const CDB_ATOM_ITERM* iterm = data_input(lut, k);
    // Inputs with no term or no driver place no demand.
    const CDB_ATOM_OTERM* source = iterm ? iterm->get_source() : nullptr;
    if (!source) continue;
    int proposal = int((j >> k) & 1);
    // In an extended LUT, the half selected by j ignores some inputs (5 and 6 from 128 up, 2 and 3
    // below); these and irrelevant inputs are proposed as don't-care.
    if (extended && ((j >= 128 && (k == 5 || k == 6)) || (j < 128 && (k == 2 || k == 3))))
      proposal = IRTM_PU_DONT_CARE;
    else if (!relevant(lut, k, static_cast<int>(j)))
      proposal = IRTM_PU_DONT_CARE;
    proposal = as_read(iterm, proposal);  // what the source must carry
    int value = proposal, current = 0;
    // A definite recorded value wins over a don't-care proposal, and a different definite proposal
    // fails.
    if (known(source, current)) {
      if (current == proposal || proposal == IRTM_PU_DONT_CARE)
        value = current;
      else if (current != IRTM_PU_DONT_CARE)
        return false;
    }
    // Several inputs can share one driver: a don't-care entry takes the first definite value, and
    // two different definite values fail.
    auto [entry, inserted] = collected.emplace(source, value);
    if (inserted || value == IRTM_PU_DONT_CARE) continue;
    if (entry->second == IRTM_PU_DONT_CARE)
      entry->second = value;
    else if (entry->second != value)
      return false;
  }
  // Agreed values are written only after every input has been checked, so a conflict found in the
  // loop leaves the map untouched.
  for (const auto& [source, value] : collected) {
    auto it = m_values.find(source);
    if (it == m_values.end() || it->second == IRTM_PU_DONT_CARE)
      m_values[source] = value;
    else if (it->second != value)
      VESK_ASSERT(0);
  }
  const CDB_ATOM_OTERM* carry_out = is_adder(lut) ? lut->get_output_term_by_type(DB_CARRY_OUT) : nullptr;
  // The carry from the chosen row is required on a loaded carry-out; this check comes after the
  // input values have been written.
  return !carry_out || !carry_out->has_fanout() || require(carry_out, carry);
}

void IRTM_INITIAL_STATE::apply_power_up(const IRTM_MOVE& move) {
  if (!m_preserve) return;
  const PLACE_DB* place = PLACE_DB::get();
  VESK_AMU* amu = VESK_AMU::Get();
  // Slots in both lists are handled the same way, and non-slot registers are skipped.
  for (const std::vector<unsigned>* list : {&move.m_new_slots, &move.m_enabled_ffs})
    for (const unsigned gid : *list) {
      if (!util()->is_vimo_gid(gid)) continue;
      CDB_ATOM_NODE* reg = place->get_atom(gid);
      const CDB_ATOM_ITERM* data = reg->get_input_term_by_type(DB_DATA_IN);
      const CDB_ATOM_OTERM* source = data->get_source();
      int value = IRTM_PU_DONT_CARE;
      // A source without loads yields don't-care; otherwise the map must hold its value, which is
      // then read through the data input's inversion.
      if (source->has_fanout(CDB_TRAVERSE::FLATTEN)) {
        auto it = m_values.find(source);
        if (it == m_values.end()) VESK_ASSERT(0);
        value = as_read(data, it->second);
      }
      // The slot is marked high, or don't-care, or low when neither flag is set.
      amu->set_power_up_vcm(reg, value == IRTM_PU_HIGH, value == IRTM_PU_DONT_CARE);
    }
}
