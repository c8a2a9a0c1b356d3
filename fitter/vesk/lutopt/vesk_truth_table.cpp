// Truth-table operations: whole words with masks and shifts for inputs 0 to
// 5, blocks of words for inputs 6 to 11. Nothing allocates.
#include <boost/range/iterator_range.hpp>

#include "cdb/cdb_atom_node.h"
#include "cut/cut_lcell_util.h"
#include "dev/dev_family.h"
#include "dev/dygr_lab_layout.h"
#include "dev/dygr_place_info.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "h/vesk_incr_route.h"
#include "place/place_db.h"
#include "util/vesk_message.h"

namespace {
// Bit i of PROJECTION[k] is set exactly when bit k of i is set, so it marks the entries where
// input k is 1; for k = 0 that is every odd index.
constexpr uint64_t PROJECTION[6] = {0xAAAAAAAAAAAAAAAAull, 0xCCCCCCCCCCCCCCCCull, 0xF0F0F0F0F0F0F0F0ull,
                                    0xFF00FF00FF00FF00ull, 0xFFFF0000FFFF0000ull, 0xFFFFFFFF00000000ull};

template <int W>
void check_input(int k) {
  VESK_ASSERT(k >= 0 && k < VESK_TRUTH_TABLE_OF<W>::num_inputs);
}

// Applies `word(w, P, s)` to every word (k below 6), or `block(low, high,
// out_low, out_high)` to every pair of blocks of B words (k of 6 or more).
template <int W, class WORD, class BLOCK>
void transform(const VESK_TRUTH_TABLE_OF<W>& f, int k, VESK_TRUTH_TABLE_OF<W>& out, WORD word, BLOCK block) {
  check_input<W>(k);
  out = VESK_TRUTH_TABLE_OF<W>();
  if (k < 6) {
    const uint64_t p = PROJECTION[k];
    // s is the distance between two entries that differ only in input k, for example 8 for k = 3.
    const unsigned s = 1u << k;
    for (int i = 0; i < W; ++i) out.m_words[i] = word(f.m_words[i], p, s);
    return;
  }
  // For k of 6 or more, input k selects between blocks of b = 2^(k-6) words: k = 6 pairs
  // neighbouring words, and k = 7 pairs words 0-1 with 2-3.
  const int b = 1 << (k - 6);
  for (int group = 0; group < W; group += 2 * b)
    for (int i = 0; i < b; ++i)
      block(f.m_words[group + i], f.m_words[group + b + i], out.m_words[group + i], out.m_words[group + b + i]);
}
}  // namespace

// Inputs 6 and above are not spread within one word, so they get 0.
uint64_t vesk_lutmask_input_projection(int k) { return k >= 0 && k < 6 ? PROJECTION[k] : 0; }

template <int W>
void vesk_lutmask_input_mask(int k, VESK_TRUTH_TABLE_OF<W>& out) {
  check_input<W>(k);
  for (int i = 0; i < W; ++i)
    out.m_words[i] = k < 6 ? PROJECTION[k] : (((i >> (k - 6)) & 1) ? ~uint64_t{0} : 0);
}

template <int W>
void vesk_lutmask_positive_cofactor(const VESK_TRUTH_TABLE_OF<W>& f, int k, VESK_TRUTH_TABLE_OF<W>& out) {
  transform(
      f, k, out, [](uint64_t w, uint64_t p, unsigned s) { return (w & p) | ((w & p) >> s); },
      [](uint64_t, uint64_t high, uint64_t& lo, uint64_t& hi) { lo = hi = high; });
}

template <int W>
void vesk_lutmask_negative_cofactor(const VESK_TRUTH_TABLE_OF<W>& f, int k, VESK_TRUTH_TABLE_OF<W>& out) {
  transform(
      f, k, out, [](uint64_t w, uint64_t p, unsigned s) { return (w & ~p) | ((w & ~p) << s); },
      [](uint64_t low, uint64_t, uint64_t& lo, uint64_t& hi) { lo = hi = low; });
}

template <int W>
void vesk_lutmask_invert_input(const VESK_TRUTH_TABLE_OF<W>& f, int k, VESK_TRUTH_TABLE_OF<W>& out) {
  transform(
      f, k, out, [](uint64_t w, uint64_t p, unsigned s) { return ((w & p) >> s) | ((w & ~p) << s); },
      [](uint64_t low, uint64_t high, uint64_t& lo, uint64_t& hi) {
        lo = high;
        hi = low;
      });
}

template <int W>
void vesk_lutmask_shift_up(const VESK_TRUTH_TABLE_OF<W>& f, int k, VESK_TRUTH_TABLE_OF<W>& out) {
  transform(
      f, k, out, [](uint64_t w, uint64_t, unsigned s) { return w << s; },
      [](uint64_t low, uint64_t, uint64_t& lo, uint64_t& hi) {
        lo = 0;
        hi = low;
      });
}

template <int W>
void vesk_lutmask_shift_down(const VESK_TRUTH_TABLE_OF<W>& f, int k, VESK_TRUTH_TABLE_OF<W>& out) {
  transform(
      f, k, out, [](uint64_t w, uint64_t, unsigned s) { return w >> s; },
      [](uint64_t, uint64_t high, uint64_t& lo, uint64_t& hi) {
        lo = high;
        hi = 0;
      });
}

template <int W>
void vesk_lutmask_swap_inputs(const VESK_TRUTH_TABLE_OF<W>& f, int a, int c, VESK_TRUTH_TABLE_OF<W>& out) {
  check_input<W>(a);
  check_input<W>(c);
  if (a == c) {
    out = f;
    return;
  }
  VESK_TRUTH_TABLE_OF<W> ma, mc, t1, t2;
  vesk_lutmask_input_mask(a, ma);
  vesk_lutmask_input_mask(c, mc);
  // Where a and c agree the value stays.
  out = f & ~((ma & ~mc) | (~ma & mc));
  // a = 1, c = 0 takes the value at a = 0, c = 1 ...
  vesk_lutmask_shift_up(f & ~ma, a, t1);
  // Example with a = 0, c = 1: f[2] (a 0, c 1) shifts up to index 3, mc keeps it, and the shift
  // down lands it at index 1 (a 1, c 0).
  vesk_lutmask_shift_down(mc & t1, c, t2);
  out = out | t2;
  // ... and a = 0, c = 1 the value at a = 1, c = 0. Each shift moves away
  // from a half that is zero, so the word shifts are exact.
  vesk_lutmask_shift_down(f & ma, a, t1);
  // Index 1 (a 1, c 0) shifts down to 0, ~mc keeps it, and the shift up lands it at index 2.
  vesk_lutmask_shift_up(~mc & t1, c, t2);
  out = out | t2;
}

template <int W>
bool vesk_lutmask_depends_on_input(const VESK_TRUTH_TABLE_OF<W>& f, int k) {
  check_input<W>(k);
  if (k < 6) {
    const uint64_t p = PROJECTION[k];
    const unsigned s = 1u << k;
    for (uint64_t w : f.m_words)
      if ((w & p) != ((w << s) & p)) return true;
    return false;
  }
  const int b = 1 << (k - 6);
  for (int group = 0; group < W; group += 2 * b)
    for (int i = 0; i < b; ++i)
      if (f.m_words[group + i] != f.m_words[group + b + i]) return true;
  return false;
}

template <int W>
int vesk_lutmask_support_size(const VESK_TRUTH_TABLE_OF<W>& f) {
  int n = 0;
  // Inputs are counted up to num_inputs, so a constant table gives 0.
  for (int k = 0; k < VESK_TRUTH_TABLE_OF<W>::num_inputs; ++k) n += vesk_lutmask_depends_on_input(f, k) ? 1 : 0;
  return n;
}

#define VESK_TRUTH_TABLE_INSTANCES(W)                                                                        \
  template void vesk_lutmask_input_mask<W>(int, VESK_TRUTH_TABLE_OF<W>&);                                    \
  template void vesk_lutmask_positive_cofactor<W>(const VESK_TRUTH_TABLE_OF<W>&, int, VESK_TRUTH_TABLE_OF<W>&); \
  template void vesk_lutmask_negative_cofactor<W>(const VESK_TRUTH_TABLE_OF<W>&, int, VESK_TRUTH_TABLE_OF<W>&); \
  template void vesk_lutmask_invert_input<W>(const VESK_TRUTH_TABLE_OF<W>&, int, VESK_TRUTH_TABLE_OF<W>&);      \
  template void vesk_lutmask_swap_inputs<W>(const VESK_TRUTH_TABLE_OF<W>&, int, int, VESK_TRUTH_TABLE_OF<W>&);  \
  template void vesk_lutmask_shift_up<W>(const VESK_TRUTH_TABLE_OF<W>&, int, VESK_TRUTH_TABLE_OF<W>&);          \
  template void vesk_lutmask_shift_down<W>(const VESK_TRUTH_TABLE_OF<W>&, int, VESK_TRUTH_TABLE_OF<W>&);        \
  template bool vesk_lutmask_depends_on_input<W>(const VESK_TRUTH_TABLE_OF<W>&, int);                          \
  template int vesk_lutmask_support_size<W>(const VESK_TRUTH_TABLE_OF<W>&);
// Only the one-word table (64 entries) and the 64-word table (4096 entries) are instantiated.
VESK_TRUTH_TABLE_INSTANCES(1)
VESK_TRUTH_TABLE_INSTANCES(64)
#undef VESK_TRUTH_TABLE_INSTANCES

void vesk_lutmask_from_lut(const CDB_ATOM_NODE* lut, bool upper, VESK_TRUTH_TABLE& out) {
  if (!lut->is_lcell_comb()) MSG_INTERNAL_ERROR::report("atom->is_lcell_comb()", "VESK", __FILE__, __LINE__);
  // The mask is replicated over every word, so the table ignores inputs 6 to 11.
  out = VESK_TRUTH_TABLE::replicated(CUT_LCELL_UTIL::get_lutmask(lut));
  if (!upper) return;
  VESK_TRUTH_TABLE swapped;
  // With upper set, swapping each k with k + 6 moves the mask onto table inputs 6 to 11.
  for (int k = 0; k < 6; ++k) {
    vesk_lutmask_swap_inputs(out, k, k + 6, swapped);
    out = swapped;
  }
}

void vesk_lutmask_from_lut_inputs(uint64_t mask, const std::array<int, 6>& placement, VESK_TRUTH_TABLE& out) {
  out = VESK_TRUTH_TABLE::replicated(mask);
  VESK_TRUTH_TABLE next;
  // Under the active-low index a high signal is index bit 0.
  for (int j = 0; j < 6; ++j) {
    // -1 and -2 are the VCC and GND port codes; any other negative code leaves that input
    // untouched.
    if (placement[j] == -1) vesk_lutmask_negative_cofactor(out, j, next);
    else if (placement[j] == -2) vesk_lutmask_positive_cofactor(out, j, next);
    else continue;
    out = next;
  }
  // where[j] is the table input now holding LUT input j, and who[t] is the LUT input now at table
  // input t; both start as the identity.
  std::array<int, 12> where{}, who{};
  for (int i = 0; i < 12; ++i) where[i] = who[i] = i;
  for (int j = 0; j < 6; ++j) {
    const int t = placement[j];
    if (t < 0) continue;
    const int cur = where[j];
    const int o = who[t];
    // LUT input j is brought to t, and whoever sat at t moves to j's old place cur. Example:
    // placement[0] = 6 gives where[0] = 6, who[6] = 0, where[6] = 0, who[0] = 6.
    vesk_lutmask_swap_inputs(out, t, cur, next);
    out = next;
    where[j] = t;
    who[t] = j;
    where[o] = cur;
    who[cur] = o;
  }
}

// Returns true only when the partner location has a legal id, holds no atom, has a place block
// with a known LAB sublocation, and every register slot that lab_z_range lists for that index and
// half is empty.
bool vesk_lut_partner_location_free(const CDB_ATOM_NODE* lut) {
  if (!lut->is_lcell_comb()) MSG_INTERNAL_ERROR::report("atom->is_lcell_comb()", "VESK", __FILE__, __LINE__);
  const VESK_AMU* amu = VESK_AMU::Get();
  const PLACE_DB* db = PLACE_DB::get();
  const unsigned partner = amu->get_partner_gid(lut->get_location_index());
  if (partner == DEV_ILLEGAL_GLOBAL_ID || db->get_atom(partner)) return false;
  const DYGR_PLACE_BLOCK* block = VESK_DESIGN::Get()->m_place_info->get_place_block(partner);
  LAB::LAB_SUBLOCATION_INFO info{};
  if (!block || !amu->find_lab_sublocation(block->get_z(), info)) return false;
  const auto [x, y] = db->get_xy_from_gid(partner);
  for (const LAB::LAB_SUBLOCATION_INFO& sub : amu->lab_z_range(info.index, info.half, DYGR_LAB_SLOT_FF)) {
    const unsigned gid = amu->sublocation_gid(x, y, sub);
    // Any occupied register slot of that range makes the location not free.
    if (gid != DEV_ILLEGAL_GLOBAL_ID && db->get_atom(gid)) return false;
  }
  return true;
}
