/*
 * Holds two-LUT resynthesis's candidate filter and operation, plus the pair-table and symmetry
 * tests they rely on. optimize_one starts at LUT A's output and follows A's latest input to a
 * single-fanout LUT B that this pass may change. It builds one 12-input table of A fed by B. Every
 * other sourced port of A that is symmetric with B's latest input in that table becomes a partner.
 * Partners are tried highest slack first; each try disconnects both ports, reconnects them
 * crosswise and leaves the verdict to implement_try, and the first kept try ends the call.
 */
#include "lutopt/vesk_pr_resyn.h"

#include <algorithm>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cfg/cfg.h"
#include "cut/cut_atom_util.h"
#include "design/vesk_node_kind.h"
#include "h/vesk_amu.h"
#include "h/vesk_incr_route.h"
#include "util/vesk_message.h"
#include "vcm/vcm.h"
#include "zpr/zpr_wireluts.h"

// Defaults are 10 passes, a 50 ps near-critical window, 20 non-critical changes and a margin of
// 100; both switches default to on.
VESK_PR_RESYN::VESK_PR_RESYN(VESK_FLOW* flow, const TDC_INCR_WNS_DOMAIN& domain)
    : VESK_PR_LUTOPT(flow, domain, "vesk_pr_resyn",
                     VESK_LUTOPT_SETTINGS::read("vesk_pr_resyn", 10, 50, 20, "vesk_pr_resyn_nonimprove_exit")),
      m_margin(cfg_get_int_value("vesk_pr_resyn_margin", 100)),
      m_avoid_vimos(cfg_is_on("vesk_pr_resyn_avoid_vimos", true)),
      m_fake_taint(cfg_is_on("vesk_pr_resyn_fake_taint", true)) {}

bool VESK_PR_RESYN::accept_node(CDB_ATOM_NODE* atom) {
  return vesk_lutopt_may_modify(atom) && vesk_lutopt_accept_lut(atom);
}

bool VESK_PR_RESYN::source_is_vimo_reg(int index, const std::vector<VESK_LUTOPT_SOURCE>& sources) {
  // The negative port codes (VCC, GND, open) fail this bounds test, so tied or open ports never
  // count as Vimo registers.
  if (index < 0 || index >= static_cast<int>(sources.size())) return false;
  return CUT_ATOM_UTIL::is_vimo_marked_reg(sources[index].source->get_my_node());
}

void vesk_resyn_pair_table(uint64_t mask_a, uint64_t mask_b, int v, bool v_inverted, VESK_TRUTH_TABLE& out) {
  VESK_TRUTH_TABLE ta, tb, a0, a1;
  vesk_lutmask_from_lut_inputs(mask_a, {0, 1, 2, 3, 4, 5}, ta);
  vesk_lutmask_from_lut_inputs(mask_b, {6, 7, 8, 9, 10, 11}, tb);
  // Index bit v clear is A's input v high: A reads B's output there, or its
  // complement through an inverted input.
  if (v_inverted) tb = ~tb;
  vesk_lutmask_negative_cofactor(ta, v, a0);
  vesk_lutmask_positive_cofactor(ta, v, a1);
  // Each index takes A's value with input v at the level B's output gives there, so input v drops
  // out of the result.
  out = (a0 & tb) | (a1 & ~tb);
}

// A plain exchange of table inputs b+6 and p is tested first; the complemented exchange is tested
// only if that fails. Example: f = x8 & ~x2 swapped gives x2 & ~x8, and complementing both gives
// ~x2 & x8 = f, so the result is INVERTED.
VESK_RESYN_SYMMETRY vesk_resyn_symmetry(const VESK_TRUTH_TABLE& pair, int b, int p) {
  VESK_TRUTH_TABLE g, h1, h;
  vesk_lutmask_swap_inputs(pair, b + 6, p, g);
  if (g == pair) return VESK_RESYN_SYMMETRY::REGULAR;
  vesk_lutmask_invert_input(g, b + 6, h1);
  vesk_lutmask_invert_input(h1, p, h);
  return h == pair ? VESK_RESYN_SYMMETRY::INVERTED : VESK_RESYN_SYMMETRY::NONE;
}

namespace {
bool is_extended(const CDB_ATOM_NODE* lut, const VESK_LUT_INPUTS& inputs) {
  // A port G or H with a source, or the atom's own extended mode, rules the LUT out.
  return inputs.extended() || vesk_is_extended_lut(lut);
}

uint64_t inverted_input(uint64_t mask, int k) {
  VESK_TRUTH_TABLE6 out;
  // Replicating the mask into a one-word table keeps input k inside word 0, and word 0 is the new
  // mask.
  vesk_lutmask_invert_input(VESK_TRUTH_TABLE6::replicated(mask), k, out);
  return out.m_words[0];
}
}  // namespace

bool VESK_PR_RESYN::optimize_one(CDB_ATOM_OTERM* output) {
  CDB_ATOM_NODE* lut_a = output->get_my_node();
  if (!lut_a) return false;
  const int s0 = enter_lut("resyn_one", lut_a, output);
  VESK_LUT_INPUTS in_a, in_b;
  // The seed chains through t_a into t_ab, so the signature covers both LUTs' ids and input
  // slacks.
  const unsigned t_a = collect_lut_inputs(lut_a, in_a, 654321);
  if (is_extended(lut_a, in_a)) {
    vesk_print_message(2, "VM Debug: lut A is in extended mode");
    return false;
  }
  print_lut("  lutA", in_a);
  const int v = in_a.latest_port(m_sources);
  if (v < 0) {
    vesk_print_message(2, "VM Debug: cannot find min var on lut A");
    return false;
  }
  // This is safe to index because latest_port only returns a port with a source record.
  CDB_ATOM_OTERM* b_out = m_sources[in_a.source[v]].source;
  CDB_ATOM_NODE* lut_b = b_out->get_my_node();
  if (!lut_b) return false;
  // B must also be one the design lets this pass change.
  if (!vesk_lutopt_accept_lut(lut_b) || !vesk_lutopt_may_modify(lut_b)) {
    vesk_print_message(2, "VM Debug: min src not LUT");
    return false;
  }
  if (ZPR::WIRELUTS::is_pr_input_wirelut(lut_b) || ZPR::WIRELUTS::is_pr_output_wirelut(lut_b)) {
    vesk_print_message(2, "min src is a PR wirelut");
    return false;
  }
  // B must drive A alone, because changing B's inputs and mask would alter every other load too.
  if (b_out->get_number_of_fanout_nodes() >= 2) {
    vesk_print_message(2, "VM Debug: min src fanout > 1");
    return false;
  }
  vesk_print_message(2, "VM Debug: expand min aid%u ", lut_b->get_id());
  const unsigned t_ab = collect_lut_inputs(lut_b, in_b, t_a);
  if (is_extended(lut_b, in_b)) {
    vesk_print_message(2, "VM Debug: lut B is in extended mode");
    return false;
  }
  // The signature is recorded before the remaining checks, so a pair that fails them is also
  // skipped on later calls with the same signature.
  if (!m_tried.insert(t_ab).second) return false;
  print_lut("  lutB", in_b);
  const int b = in_b.latest_port(m_sources);
  if (b < 0) {
    vesk_print_message(2, "VM Debug: cannot find min var on lut B");
    return false;
  }
  // o is the source record index of B's latest input.
  const int o = in_b.source[b];
  if (m_avoid_vimos && source_is_vimo_reg(o, m_sources)) return false;

  VESK_TRUTH_TABLE pair;
  vesk_resyn_pair_table(in_a.mask, in_b.mask, v, in_a.inverted[v], pair);
  struct PARTNER {
    int port;
    bool inverted;
  };
  std::vector<PARTNER> partners;
  for (int p = 0; p < VESK_LUT_PORTS; ++p) {
    const int index = in_a.source[p];
    // A port fed by B itself would close a loop through B once swapped.
    if (p == v || index < 0 || index == o || m_sources[index].source == b_out) continue;
    if (m_avoid_vimos && source_is_vimo_reg(index, m_sources)) continue;
    switch (vesk_resyn_symmetry(pair, b, p)) {
      case VESK_RESYN_SYMMETRY::REGULAR:
        vesk_print_message(2, "VM Debug: regular symmetry found (%d, %d)", b, p);
        partners.push_back({p, false});
        break;
      case VESK_RESYN_SYMMETRY::INVERTED:
        vesk_print_message(2, "VM Debug: inverted symmetry found (%d, %d)", b, p);
        partners.push_back({p, true});
        break;
      case VESK_RESYN_SYMMETRY::NONE:
        vesk_print_message(2, "VM Debug: no symmetry found (%d, %d)", b, p);
        break;
    }
  }
  // Sorting puts the highest partner slack first; the stable sort keeps port order on ties.
  std::stable_sort(partners.begin(), partners.end(), [&](const PARTNER& x, const PARTNER& y) {
    return m_sources[in_a.source[x.port]].slack > m_sources[in_a.source[y.port]].slack;
  });
  VESK_AMU* amu = VESK_AMU::Get();
  for (const PARTNER& partner : partners) {
    const int p = partner.port;
    const uint64_t checkpoint = take_checkpoint();
    vesk_print_message(2, "VM Debug:   swapping lutB %d lutA %d", b, p);
    // The partner's slack must exceed B's latest slack by at least m_margin. With margin 100 and
    // B's latest at -300, a partner at -250 gives -350, which is skipped; a partner at -150 gives
    // -250, which is tried. The 64-bit sum cannot overflow.
    if (int64_t{m_sources[in_a.source[p]].slack} - m_margin < m_sources[o].slack) continue;
    CDB_ATOM_ITERM* term_b = lut_b->get_input_term_by_type(lut_port_symbol(b));
    CDB_ATOM_ITERM* term_p = lut_a->get_input_term_by_type(lut_port_symbol(p));
    // Both terms are disconnected before either is reconnected.
    VCM_CONNECTION c_b = amu->diconnect_iterm_vcm(term_b);
    VCM_CONNECTION c_p = amu->diconnect_iterm_vcm(term_p);
    // Each signal takes the other's port with its inversion flag; the LUT's
    // mask inverts that input for an inverted symmetry.
    auto take = [&](VCM_CONNECTION& c, int source, bool inverted, CDB_ATOM_NODE* lut, uint64_t mask, int input) {
      c.set_source(m_sources[source].source);
      c.set_inverted(inverted);
      amu->connect_iterm_vcm(c);
      if (partner.inverted)
        amu->set_lutmask(lut, inverted_input(mask, input));
      else if (m_fake_taint)
        amu->set_lutmask(lut, mask);
    };
    // B's port b takes A's partner signal with its inversion, and A's port p takes B's latest
    // signal with its inversion.
    take(c_b, in_a.source[p], in_a.inverted[p], lut_b, in_b.mask, b);
    take(c_p, o, in_b.inverted[b], lut_a, in_a.mask, p);
    // The try is judged by A's output slack against s0; a rejected try goes back to the checkpoint
    // and the next partner is tried.
    if (implement_try(checkpoint, output, output, s0)) {
      // A kept change drops the signature, so the pair may be examined again later.
      m_tried.erase(t_ab);
      return true;
    }
  }
  return false;
}
