// Placement-aware trimming and splitting: the memory of a group goes to the
// centre of its registers; enough registers stay in front of it and behind it
// to cover the wire to and from that centre, and the rest of every chain is
// cut into pieces that one memory column can hold.
#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "gen/gen_profile.h"
#include "h/vesk_design.h"
#include "hdb/hdb_derived_option.h"
#include "shiftreg/vesk_shiftreg.h"
#include "shiftreg/vesk_shiftreg_convert.h"
#include "timing/vesk_anno.h"
#include "timing/vesk_tdb_api.h"
#include "timing/vesk_tdb_budget.h"
#include "util/vesk_message.h"

namespace {

// Registers to keep out of the memory at its input and its output side.
constexpr int INPUT_LAYERS_VARIABLE = 843;
// Looked up per register as an instance assignment. The largest value found can only raise the
// computed count.
constexpr int OUTPUT_LAYERS_VARIABLE = 844;
constexpr int DELAY_ALLOWANCE = 500;
constexpr float SAFETY_FACTOR = 1.5f;
// The longest chain one memory column takes.
constexpr int MAX_SUBCHAIN = 33;


// Registers to keep for a delay to cover: ceil((delay + allowance) x factor /
// worst-case delay), in single precision as the placer's estimate is.
// A count beyond any chain: larger ones change nothing and only risk overflow.
constexpr int MAX_LAYERS = 1 << 20;

// For a delay of 1000 and a worst-case delay of 300: (1000 + 500) × 1.5 / 300 = 7.5, which rounds
// up to 8. `wcdar` must be positive. A negative result passes through and is clamped by the
// caller.
int layers_for(float delay, int wcdar) {
  const float layers = std::ceil((delay + DELAY_ALLOWANCE) * SAFETY_FACTOR / static_cast<float>(wcdar));
  return layers >= static_cast<float>(MAX_LAYERS) ? MAX_LAYERS : static_cast<int>(layers);
}

// Stops at the end of the chain, so stepping past the last register gives null.
CDB_ATOM_NODE* advance(const VESK_SHIFTREG& pass, CDB_ATOM_NODE* reg, int steps) {
  for (int k = 0; k < steps && reg; ++k) reg = pass.get_next_dff(reg);
  return reg;
}

}  // namespace

// The centre is the rounded mean of the head and tail positions of every chain. Heads at (0,0) and
// (2,0) with tails at (4,4) and (6,4) give sums 12 and 8 over 4 points, so the centre is (3,2).
// `chains` must not be empty. The bounding box is used only in the debug message.
void VESK_SHIFTREG::place_and_convert(const std::vector<VESK_SHIFTREG_CHAIN>& chains, int depth) {
  const int width = static_cast<int>(chains.size());
  int min_x = -1, min_y = -1;
  chains.front().head->get_eplace_location(min_x, min_y);
  int max_x = min_x, max_y = min_y;
  double sum_x = 0, sum_y = 0;
  for (const VESK_SHIFTREG_CHAIN& chain : chains)
    for (const CDB_ATOM_NODE* reg : {chain.head, chain.tail}) {
      int x = -1, y = -1;
      reg->get_eplace_location(x, y);
      min_x = std::min(min_x, x);
      min_y = std::min(min_y, y);
      max_x = std::max(max_x, x);
      max_y = std::max(max_y, y);
      sum_x += x;
      sum_y += y;
    }
  const int cx = static_cast<int>(std::round(sum_x / (2.0 * width)));
  const int cy = static_cast<int>(std::round(sum_y / (2.0 * width)));
  int i_wire = 0, i_margin = INT_MAX;
  for (const VESK_SHIFTREG_CHAIN& chain : chains) {
    int wire = 0, margin = 0;
    // The loop stops at the first chain with no usable first hop. If that is the first chain,
    // `i_margin` stays at INT_MAX and counts as non-negative below.
    if (!get_bit_wire_and_margin(cx, cy, chain, &wire, &margin)) break;
    i_wire = std::max(i_wire, wire);
    i_margin = std::min(i_margin, margin);
  }
  const int wcdar = get_worst_case_delay(chains);
  if (m_debug)
    vesk_print_message(2, "width=%d depth=%d center=[%d,%d] box=[%d,%d]", width, depth, cx, cy, max_x - min_x,
                       max_y - min_y);
  int ti = 0, to = 0;
  get_bit_skews(cx, cy, chains, &ti, &to);
  // Only the input skew is floored at zero; a negative output skew is what makes output registers
  // needed.
  ti = std::max(ti, 0);
  EXTRA_REGS extra = extra_regs(chains, ti, to, wcdar, i_margin);
  if (m_debug)
    vesk_print_message(2, " NRI=%d NRO=%d Ti=%d To=%d WCDAR=%d i_wire=%d i_margin=%d", extra.nri, extra.nro, ti, to,
                       wcdar, i_wire, i_margin);
  // The computed counts are replaced here, after the debug print, so the print still shows the
  // placement-aware values.
  if (!m_placement_aware_extra_regs) extra = fixed_extra_regs();
  replace_dff_chains3(chains, extra.nri, extra.nro, cx, cy);
}

VESK_SHIFTREG::EXTRA_REGS VESK_SHIFTREG::fixed_extra_regs() const {
  return {std::clamp(m_forward_extra_regs, 0, MAX_LAYERS), std::clamp(m_back_extra_regs, 0, MAX_LAYERS)};
}

// When the margin is negative, neither branch sets the counts, and they come only from the hints
// and the final clamp.
VESK_SHIFTREG::EXTRA_REGS VESK_SHIFTREG::extra_regs(const std::vector<VESK_SHIFTREG_CHAIN>& chains, int ti, int to,
                                                    int wcdar, int i_margin) const {
  EXTRA_REGS extra;
  if (i_margin >= 0 && wcdar <= 0) {
    // Nothing to divide by: the fixed counts stand in for the computation.
    if (m_debug) vesk_print_message(2, "Worst-case delay %d: keeping the fixed register counts", wcdar);
    extra = fixed_extra_regs();
  } else if (i_margin >= 0) {
    extra.nri = layers_for(static_cast<float>(ti), wcdar);
    // The input side keeps one register fewer than its layer count. For ti = 1000 and wcdar = 300,
    // 8 layers become 7.
    if (extra.nri > 0) --extra.nri;
    // A positive output skew needs no output registers. A skew of -400 with wcdar 300 gives
    // ceil(900 × 1.5 / 300) = 5.
    extra.nro = to > 0 ? 0 : layers_for(-static_cast<float>(to), wcdar);
  }
  if (m_allow_zsf_extra_reg_hint) {
    for (auto [variable, count] : {std::pair{INPUT_LAYERS_VARIABLE, &extra.nri},
                                   std::pair{OUTPUT_LAYERS_VARIABLE, &extra.nro}}) {
      GEN_PROFILER bin("VESK", "VESK_SHIFTREG::num_excluded_layers_with_zsf", 0x7ffffeff);
      for (const VESK_SHIFTREG_CHAIN& chain : chains)
        for (CDB_ATOM_NODE* reg = chain.head; reg; reg = reg == chain.tail ? nullptr : get_next_dff(reg)) {
          auto option = HDB_DERIVED_OPTION<4, 0>::get_single_option(reg->get_instance_name(), variable, true);
          if (option) *count = std::max(*count, option->get_value());
        }
      GEN_PROFILE_BINS::close("VESK_SHIFTREG::num_excluded_layers_with_zsf");
    }
  }
  // The clamp also catches negative values from hints or from `layers_for`.
  extra.nri = std::clamp(extra.nri, 0, MAX_LAYERS);
  extra.nro = std::clamp(extra.nro, 0, MAX_LAYERS);
  return extra;
}

// Returns false for a chain shorter than the minimum tap distance, for a chain with no head, or
// for a head with no next register. Pending timing changes are committed before the WNS map is
// read, so the margin reflects them.
bool VESK_SHIFTREG::get_bit_wire_and_margin(int cx, int cy, const VESK_SHIFTREG_CHAIN& chain, int* wire,
                                            int* margin) {
  if (chain.length < m_minimum_tap_distance || !chain.head) return false;
  CDB_ATOM_NODE* next = get_next_dff(chain.head);
  if (!next) return false;
  CDB_ATOM_ITERM* d = next->get_input_term_by_type(DB_DATA_IN);
  VESK_TDB_API* tdb = VESK_DESIGN::Get()->m_tdb_api.get();
  tdb->commit_changes();
  VESK_WNS_MAP wns_map;
  tdb->get_wns_map(wns_map);
  const int m = tdb->get_iterm_margin(d, wns_map);
  int hx = -1, hy = -1, nx = -1, ny = -1;
  chain.head->get_eplace_location(hx, hy);
  next->get_eplace_location(nx, ny);
  const int a = vesk_estimate_connection_delay(hx, hy, nx, ny, d);
  *wire = vesk_estimate_connection_delay(hx, hy, cx, cy, d);
  // An unconstrained input reports an unbounded margin.
  *margin = vesk_saturate_int(int64_t{a} + m);
  return true;
}

// The result comes from the first chain that has a second register. In debug mode the loop goes on
// only to print every chain's value. Each value is the head's skew plus the next register's margin
// plus the hop delay, minus the next register's skew. The sum is taken in 64 bits and then
// saturated to int. With no such chain the result is 0.
int VESK_SHIFTREG::get_worst_case_delay(const std::vector<VESK_SHIFTREG_CHAIN>& chains) {
  int result = 0;
  bool found = false;
  for (size_t i = 0; i < chains.size(); ++i) {
    CDB_ATOM_NODE* head = chains[i].head;
    CDB_ATOM_NODE* next = head ? get_next_dff(head) : nullptr;
    if (!next) continue;
    int hx = -1, hy = -1, nx = -1, ny = -1;
    head->get_eplace_location(hx, hy);
    next->get_eplace_location(nx, ny);
    const int a = vesk_estimate_connection_delay(hx, hy, nx, ny, next->get_input_term_by_type(DB_DATA_IN));
    const int value = vesk_saturate_int(int64_t{reg_skew(head)} + m_reg_margin[next] + a - reg_skew(next));
    if (!found) result = value;
    found = true;
    if (!m_debug) break;
    vesk_print_message(2, "worst-case-delay[%d]=%d", static_cast<int>(i), value);
  }
  return result;
}

// `ti` is the largest head skew plus the wire from the head to the centre, or the head skew alone
// when there is no usable hop. `to` is the smallest tail skew minus the delay from the centre to
// the tail. The first chain seeds both values.
void VESK_SHIFTREG::get_bit_skews(int cx, int cy, const std::vector<VESK_SHIFTREG_CHAIN>& chains, int* ti, int* to) {
  for (size_t i = 0; i < chains.size(); ++i) {
    const VESK_SHIFTREG_CHAIN& chain = chains[i];
    const int c = chain.head ? reg_skew(chain.head) : 0;
    int b = chain.tail ? reg_skew(chain.tail) : 0;
    if (m_debug) vesk_print_message(2, "BITSKEW: %d %d", c, b);
    int wire = 0, margin = 0;
    const int f = get_bit_wire_and_margin(cx, cy, chain, &wire, &margin) ? vesk_saturate_int(int64_t{c} + wire) : c;
    if (chain.tail) {
      int tx = -1, ty = -1;
      chain.tail->get_eplace_location(tx, ty);
      b = vesk_saturate_int(int64_t{b} - vesk_estimate_connection_delay(cx, cy, tx, ty, chain.tail->get_input_term_by_type(DB_DATA_IN)));
    } else if (m_debug) {
      vesk_print_message(2, "last_dff is NULL");
    }
    *ti = i == 0 ? f : std::max(*ti, f);
    *to = i == 0 ? b : std::min(*to, b);
  }
}

void VESK_SHIFTREG::replace_dff_chains3(const std::vector<VESK_SHIFTREG_CHAIN>& chains, int nri, int nro, int cx,
                                        int cy) {
  if (chains.empty()) return;
  // Every chain is taken to have the first chain's length.
  const int d = chains.front().length;
  std::vector<VESK_SHIFTREG_CHAIN> trimmed;
  for (const VESK_SHIFTREG_CHAIN& chain : chains) {
    CDB_ATOM_NODE* head = advance(*this, chain.head, nri);
    // For d = 20, nri = 3 and nro = 2, the new head is the 4th register. Counting e = 14 steps on
    // gives the 18th register as the tail, and the recorded length is 15.
    const int e = d - nri - nro - 1;
    CDB_ATOM_NODE* tail = e >= 1 ? advance(*this, head, e) : head;
    const CDB_ATOM_OTERM* q = tail ? tail->get_output_term_by_type(DB_REG_OUT) : nullptr;
    // A chain is dropped when trimming runs past its end or when its new tail's output was already
    // removed.
    if (q && !m_removed_oterms.count(q))
      trimmed.push_back({d - nri - nro, head, tail});
    else if (m_debug)
      vesk_print_message(2, "replace_dff_chains3: We already removed this chain. Skip it. ");
  }
  split_long_chains(trimmed, cx, cy);
}

// For a length of 80: (79 / 33) + 1 = 3 parts of 26 registers each. One register is skipped at the
// front and one is left at the back, so the leftovers split between both ends. Chains of 33 or
// fewer are converted whole. Every chain is cut using the first chain's length.
void VESK_SHIFTREG::split_long_chains(const std::vector<VESK_SHIFTREG_CHAIN>& chains, int cx, int cy) {
  if (chains.empty()) return;
  const int length = chains.front().length;
  if (length <= MAX_SUBCHAIN) {
    m_convert(this, chains, cx, cy);
    return;
  }
  const int parts = (length - 1) / MAX_SUBCHAIN + 1;
  const int part_length = length / parts;
  const int skip = (length % parts) / 2;
  if (m_debug)
    vesk_print_message(2, "Replace a chain of length %d by %d subchains of length %d", length, parts, part_length);
  std::vector<VESK_SHIFTREG_CHAIN> split;
  for (const VESK_SHIFTREG_CHAIN& chain : chains) {
    CDB_ATOM_NODE* head = advance(*this, chain.head, skip);
    for (int k = 0; k < parts; ++k) {
      if (m_debug) vesk_print_message(2, "Subchain %d out of %d", k, parts);
      CDB_ATOM_NODE* tail = advance(*this, head, part_length - 1);
      const CDB_ATOM_OTERM* q = tail ? tail->get_output_term_by_type(DB_REG_OUT) : nullptr;
      if (q && !m_removed_oterms.count(q)) {
        split.push_back({part_length, head, tail});
        // The next piece starts right after this piece's tail; the head moves on only when a piece
        // is taken.
        head = get_next_dff(tail);
      } else if (m_debug) {
        vesk_print_message(2, "We already removed this chain. Skip it");
      }
    }
  }
  m_convert(this, split, cx, cy);
}
