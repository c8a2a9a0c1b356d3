/*
 * Retimes a near-critical LUT by moving its least-slack input to another data port and rotating
 * the mask, so the function stays the same. Candidate ports come from vesk_lut_rot_partners and
 * are ordered so that free or tied ports come first. Each swap is made through the change manager
 * after a checkpoint, and the base class's implement_try keeps it only when timing improves,
 * restoring otherwise. m_tried holds a hash of the LUT's inputs and slacks, so an unchanged LUT is
 * not retried. The hash is removed again after a kept swap.
 */
#include "lutopt/vesk_lut_rot.h"

#include <algorithm>
#include <climits>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cfg/cfg.h"
#include "cut/cut_atom_util.h"
#include "design/vesk_node_kind.h"
#include "design/vesk_terminals.h"
#include "h/vesk_amu.h"
#include "postroute/vesk_rotate_reroute.h"
#include "util/vesk_message.h"
#include "vcm/vcm.h"

namespace {
bool is_vimo_source(const VESK_LUTOPT_SOURCE& source) {
  return CUT_ATOM_UTIL::is_vimo_marked_reg(source.source->get_my_node());
}
}  // namespace

// The defaults are 10 passes, a near-critical window of 50 and 10 non-critical operations, with a
// partner slack margin of 50.
VESK_LUT_ROT::VESK_LUT_ROT(VESK_FLOW* flow, const TDC_INCR_WNS_DOMAIN& domain)
    : VESK_PR_LUTOPT(flow, domain, "vesk_lut_rot",
                     VESK_LUTOPT_SETTINGS::read("vesk_lut_rot", 10, 50, 10, "post_route_resyn_nonimprove_exit")),
      m_margin(cfg_get_int_value("post_route_rot_margin", 50)),
      m_avoid_vimos(cfg_is_on("vesk_lut_rot_avoid_vimos", true)) {}

// Extended mode uses a fixed table. Otherwise the partners run from w+1 to 5 while port 5 is in
// use, and from max(w+1, 2) to 4 otherwise. So w=0 with port 5 free gives 2, 3, 4, and w=3 with
// port 5 used gives 4, 5.
std::vector<int> vesk_lut_rot_partners(const VESK_LUT_INPUTS& inputs, bool extended, int w) {
  if (extended) {
    switch (w) {
      case 0: return {1, 4};
      case 1: return {4};
      case 2: return {3};
      case 5: return {6};
      default: return {};
    }
  }
  std::vector<int> out;
  const int first = inputs.in_use(5) ? w + 1 : std::max(w + 1, 2);
  const int last = inputs.in_use(5) ? 5 : 4;
  for (int p = first; p <= last; ++p) out.push_back(p);
  return out;
}

bool VESK_LUT_ROT::optimize_one(CDB_ATOM_OTERM* output) {
  CDB_ATOM_NODE* lut = output->get_my_node();
  if (!lut) return false;
  const int s0 = enter_lut("rotate_one", lut, output);
  VESK_LUT_INPUTS inputs;
  const unsigned signature = collect_lut_inputs(lut, inputs, 123456);
  // The same LUT with the same inputs and slacks was already tried and did not improve, so it is
  // skipped.
  if (!m_tried.insert(signature).second) return false;
  print_lut("  ", inputs);
  const int w = inputs.latest_port(m_sources);
  // No port has a signal source, for example when every input is tied.
  if (w < 0) return false;
  const VESK_LUTOPT_SOURCE v = m_sources[inputs.source[w]];
  if (m_avoid_vimos && is_vimo_source(v)) return false;
  const bool extended = inputs.extended() || vesk_is_extended_lut(lut);
  std::vector<int> partners = vesk_lut_rot_partners(inputs, extended, w);
  // Free and tied ports first, then by decreasing slack of their signal.
  auto key = [&](int p) { return inputs.source[p] >= 0 ? m_sources[inputs.source[p]].slack : INT_MAX; };
  std::stable_sort(partners.begin(), partners.end(), [&](int x, int y) { return key(x) > key(y); });
  VESK_AMU* amu = VESK_AMU::Get();
  const VESK_LUT_MODE mode = extended ? VESK_LUT_MODE::EXTENDED : VESK_LUT_MODE::NORMAL;
  for (int p : partners) {
    const int index = inputs.source[p];
    if (index >= 0 && m_avoid_vimos && is_vimo_source(m_sources[index])) continue;
    // The partner's signal needs at least m_margin more slack than the latest one. The 64-bit
    // arithmetic keeps the subtraction from overflowing. With latest slack -200 and margin 50, a
    // partner at -140 qualifies and one at -160 does not.
    if (index >= 0 && int64_t{m_sources[index].slack} - m_margin < v.slack) continue;
    CDB_ATOM_ITERM* term_w = lut->get_input_term_by_type(lut_port_symbol(w));
    if (!inputs.in_use(p) && vesk_lut_port_pin_taken(lut, DB_DATAA + p, term_w)) {
      vesk_print_message(2, "VM Debug:   port %d is free but its pin carries another input", p);
      continue;
    }
    // The checkpoint is taken before any disconnect, so implement_try can undo the whole swap.
    const uint64_t checkpoint = take_checkpoint();
    vesk_print_message(2, "VM Debug:   swapping %d %d", w, p);
    VCM_CONNECTION c_w = amu->diconnect_iterm_vcm(term_w);
    // A free port simply receives the latest signal. Otherwise the two connections trade ports.
    if (!inputs.in_use(p)) {
      c_w.set_dest(lut, DB_DATAA + p, 0);
      vesk_print_message(2, "VM Debug:   swapping into unused port %d", p);
    } else {
      CDB_ATOM_ITERM* term_p = lut->get_input_term_by_type(lut_port_symbol(p));
      VCM_CONNECTION c_p = amu->diconnect_iterm_vcm(term_p);
      c_p.set_dest(term_w);
      amu->connect_iterm_vcm(c_p);
      c_w.set_dest(term_p);
    }
    amu->connect_iterm_vcm(c_w);
    // The mask is rotated for the same two ports, so the LUT computes the same function after the
    // rewiring.
    amu->set_lutmask(lut, vesk_rotate_lutmask(inputs.mask, mode, DB_DATAA + w, DB_DATAA + p));
    if (implement_try(checkpoint, output, output, s0)) {
      m_tried.erase(signature);
      return true;
    }
  }
  return false;
}
