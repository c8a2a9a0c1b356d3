#include "resyn_cone_capture.h"

#include <fmt/format.h>

#include <map>
#include <memory>
#include <set>

#include "cdb/cdb_atom_node.h"
#include "cut/cut_lcell_util.h"
#include "h/vesk_design.h"
#include "resyn/vesk_divisor.h"
#include "resyn/vesk_soln.h"
#include "resyn/vesk_vars.h"

namespace {

// The boundary signals of the expanded cone: every source a cone LUT reads
// that no cone LUT drives, in variable order.
struct BOUNDARY {
  std::map<const CDB_ATOM_OTERM*, int> signal_of;
  CONE base;  // names and arrivals, no LUTs
};

BOUNDARY boundary_of(const VESK_RESYN& engine) {
  BOUNDARY b;
  b.base.active_low = engine.vars()->is_active_low();
  std::set<const CDB_ATOM_OTERM*> read, internal;
  for (const CDB_ATOM_NODE* lut : engine.m_expand_nodes) {
    internal.insert(lut->get_output_term_by_type(DB_COMB_OUT));
    for (int k = 0; k < engine.vars()->input_count(); ++k)
      if (const CDB_ATOM_ITERM* iterm = lut->get_input_term_by_type(DB_DATAA + k))
        if (const CDB_ATOM_OTERM* source = iterm->get_source()) read.insert(source);
  }
  for (const VESK_VARS_ITEM* var : engine.vars()->vars()) {
    if (!var->m_source || !read.count(var->m_source) || internal.count(var->m_source)) continue;
    b.signal_of[var->m_source] = static_cast<int>(b.base.input_names.size());
    b.base.input_names.push_back(fmt::format("s{}", var->m_index));
    b.base.arrivals.push_back(-static_cast<long long>(var->m_margin));
  }
  return b;
}

CONE old_cone_of(const VESK_RESYN& engine, BOUNDARY b) {
  CONE cone = b.base;
  const int inputs = static_cast<int>(cone.input_names.size());
  // The root last, as it drives the output.
  std::vector<const CDB_ATOM_NODE*> order(engine.m_expand_nodes.rbegin(), engine.m_expand_nodes.rend());
  for (size_t i = 0; i < order.size(); ++i)
    b.signal_of[order[i]->get_output_term_by_type(DB_COMB_OUT)] = inputs + static_cast<int>(i);
  for (const CDB_ATOM_NODE* node : order) {
    CONE_LUT lut;
    lut.mask = CUT_LCELL_UTIL::get_lutmask(node);
    for (int k = 0; k < engine.vars()->input_count(); ++k) {
      CONE_PIN pin;
      const CDB_ATOM_ITERM* iterm = node->get_input_term_by_type(DB_DATAA + k);
      if (iterm && iterm->get_source()) {
        pin.kind = CONE_PIN::SIGNAL;
        pin.signal = b.signal_of.at(iterm->get_source());
      } else if (iterm && iterm->is_vcc_or_gnd()) {
        pin.kind = iterm->is_inverted() ? CONE_PIN::TIED_LOW : CONE_PIN::TIED_HIGH;
      }
      lut.pins.push_back(pin);
    }
    cone.luts.push_back(std::move(lut));
  }
  return cone;
}

// The LUTs the final one reads, as the solution implements them; false when
// the network reads the output of an absorbed LUT (a reconvergent cone whose
// old LUT stays), which the comparison leaves out.
bool new_network_of(const VESK_RESYN& engine, const BOUNDARY& b, int margin, CONE& cone) {
  cone = b.base;
  const int inputs = static_cast<int>(cone.input_names.size());
  std::unique_ptr<VESK_SOLN> soln(
      engine.vars()->make_soln(engine.divisor()->cover(), engine.m_expand_nodes, engine.area_cost(), margin));
  soln->mark_used(static_cast<int>(soln->m_luts.size()) - 1);
  std::vector<int> signal_of_lut(soln->m_luts.size(), -1);
  for (size_t i = 0; i < soln->m_luts.size(); ++i) {
    const VESK_SOLN_LUT& made = soln->m_luts[i];
    if (!made.m_is_used) continue;
    CONE_LUT lut;
    lut.mask = made.m_mask;
    for (int signal : made.m_support) {
      CONE_PIN pin;
      pin.kind = CONE_PIN::SIGNAL;
      if (signal < soln->m_boundary_signals) {
        const auto found = b.signal_of.find(soln->m_inputs[signal].m_oterm);
        if (found == b.signal_of.end()) return false;
        pin.signal = found->second;
      } else {
        pin.signal = signal_of_lut[signal - soln->m_boundary_signals];
      }
      lut.pins.push_back(pin);
    }
    // The mask spans every LUT input; the ones past the support read nothing.
    lut.pins.resize(engine.vars()->input_count());
    signal_of_lut[i] = inputs + static_cast<int>(cone.luts.size());
    cone.luts.push_back(std::move(lut));
  }
  return true;
}

}  // namespace

RESYN_CONE_RECORDER::RESYN_CONE_RECORDER(int min_improvement) : VESK_RES(-1, false) {
  // As the trick list sets "resyn -bob -mi N".
  m_not_bob = false;
  m_mi = min_improvement;
}

void RESYN_CONE_RECORDER::priced(const VESK_RESYN& engine, int margin, bool accepted) {
  const BOUNDARY b = boundary_of(engine);
  PRICED_CONE cone;
  if (!new_network_of(engine, b, margin, cone.new_network)) {
    ++m_reconvergent;
    return;
  }
  cone.old_cone = old_cone_of(engine, b);
  cone.margin = margin;
  cone.ref_margin = engine.m_ref_margin;
  cone.accepted = accepted;
  m_cones.push_back(std::move(cone));
}
