// The move and duplicate generators: which drivers and sinks qualify, which
// loads a copy takes, and which scored location becomes a solution.
#include <algorithm>
#include <cstdlib>
#include <set>

#include "apply/vesk_apply.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cfg/cfg.h"
#include "core/vesk_startup.h"
#include "design/vesk_node_kind.h"
#include "design/vesk_terminals.h"
#include "dup/vesk_dup_soln.h"
#include "dup/vesk_loc_eval.h"
#include "h/vesk_design.h"
#include "msg/msg.h"
#include "place/lab_manager.h"
#include "sta/sta.h"
#include "tdb/tdb_edge.h"
#include "tdb/tdb_node.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"

namespace {

// Operation code passed to the dont-touch query in create_driver.
constexpr int OP_DUPLICATE = 7;
// Margin read for an untimed node; loads with it are skipped.
constexpr int NO_MARGIN = 0x7fffffff;

// Filled by vesk_read_dup_options, read by vesk_dup_options and the VESK_RDUP constructor.
VESK_DUP_OPTIONS g_options;

VESK_DESIGN* design() { return VESK_DESIGN::Get(); }
VESK_TDB_API* tdb() { return design()->m_tdb_api.get(); }

// An atom counts as placed when it has a placement location; the coordinates are discarded.
bool placed(const CDB_ATOM_NODE* atom) {
  int x, y;
  return atom->get_eplace_location(x, y);
}

// True for a terminal with a timing node that is not a clock-network input.
bool timed_outside_clock_network(const CDB_ATOM_ITERM* iterm) {
  return tdb()->get_iterm_node(iterm) &&
         !tdb()->is_input_in_clock_network(iterm->get_my_node(), iterm->get_port_type());
}

// -1 when there is no LAB manager.
int lab_of(const CDB_ATOM_NODE* atom) {
  const FMAIN_LAB_MANAGER* labs = design()->m_lab_mgr;
  return labs ? labs->lab_of_atom(atom) : -1;
}

// The entry of the kind with the largest margin, the earliest on ties.
const VESK_LOC_EVAL_CANDIDATE* best_of_kind(const VESK_LOC_EVAL& eval, uint8_t is_dup) {
  const VESK_LOC_EVAL_CANDIDATE* best = nullptr;
  for (const VESK_LOC_EVAL_CANDIDATE& c : eval.m_best)
    if (c.is_dup == is_dup && (!best || c.margin > best->margin)) best = &c;
  return best;
}

// A timing endpoint's input: the analyser's endpoints are keepers, reached
// from their data pins.
bool is_endpoint_input(const TDB_NODE* node) {
  if (node->is_endpoint()) return true;
  // Clock edges are ignored, so a terminal that clocks a keeper does not count.
  for (const TDB_EDGE* edge : node->fanout_edges())
    if (!edge->is_clock_edge() && edge->get_dst_node() && edge->get_dst_node()->is_endpoint()) return true;
  return false;
}

void flag_fixed(std::vector<VESK_LOC_EVAL_EDGE>& edges, const CDB_ATOM_ITERM* iterm) {
  for (VESK_LOC_EVAL_EDGE& edge : edges)
    if (edge.iterm == iterm) edge.fixed = true;
}

}  // namespace

// True when any flattened load is the output-enable pin of an IO pad.
bool vesk_feeds_pad_output_enable(const CDB_ATOM_OTERM* oterm) {
  for (CDB_ATOM_ITERM* load : oterm->fanout(CDB_TRAVERSE::FLATTEN))
    if (load->get_port_type() == DB_OE && load->get_my_node() && load->get_my_node()->is_io_pad()) return true;
  return false;
}

// Must run before any VESK_RDUP is constructed, since its constructor copies rdup_any and
// rdup_ignore_dont_touch from these options.
void vesk_read_dup_options() {
  g_options.rdup_any = cfg_is_on("vesk_rdup_any", true);
  g_options.rdup_ignore_dont_touch = cfg_is_on("vesk_rdup_ignore_dont_touch", false);
  g_options.alm_merge = cfg_is_on("vesk_dup_alm_merge", true);
  g_options.move_partner = cfg_is_on("vesk_dup_move_partner", false);
  g_options.write_verilog = cfg_is_on("vesk_verify_write_verilog", false);
  g_options.verilog_levels = cfg_get_int_value("vesk_verify_levels", 1);
}

const VESK_DUP_OPTIONS& vesk_dup_options() { return g_options; }

// Each setting comes from configuration with the default shown; vesk_endpoint_max_tie of -1 turns
// the endpoint tie check off.
VESK_MDUP::VESK_MDUP(int mode, bool debug)
    : m_mode(mode),
      m_endpoint_max_tie(cfg_get_int_value("vesk_endpoint_max_tie", 10)),
      m_endpoint_offset(cfg_get_int_value("vesk_endpoint_offset", 0)),
      m_dup_dist_threshold(cfg_get_int_value("vesk_dup_dist_threshold", 0)),
      m_half_ale_check_partner(cfg_is_on("vesk_half_ale_check_partner", false)),
      m_disable_reg_dup(cfg_is_on("vesk_disable_reg_dup", false)),
      m_move_half_ale(cfg_is_on("vesk_move_half_ale", true)),
      m_dup_move_endpoint(cfg_is_on("vesk_dup_move_endpoint", true)),
      m_allow_slm(cfg_is_on("vesk_mdup_allow_slm", true)),
      m_disable_flop_dup(cfg_is_on("vesk_disable_flop_dup", false)),
      m_debug(debug) {}

// False once any timed input has more than one outgoing timing arc; inputs without a timing node
// pass.
bool VESK_MDUP::has_single_arc_inputs(const CDB_ATOM_NODE* atom) {
  for (const CDB_ATOM_ITERM* iterm : atom->iterms()) {
    TDB_NODE* node = tdb()->get_iterm_node(iterm);
    if (node && node->fanout_edges().size() > 1) return false;
  }
  return true;
}

// Returns the first rule the driver breaks, or null; the string is the tally key, so the order of
// checks decides which rule a driver is counted under.
const char* VESK_MDUP::driver_refusal(CDB_ATOM_OTERM* oterm) const {
  CDB_ATOM_NODE* atom = oterm ? oterm->get_my_node() : nullptr;
  if (!atom) return "driver without atom";
  const int type = oterm->get_port_type();
  // Only two output port types are accepted.
  if (type != 9 && type != 10) return "driver port";
  VESK_DESIGN* d = design();
  if (d->is_vimo_reg(atom)) return "in-routing register";
  if (vesk_is_bypassed_ff(atom)) return "bypassed register";
  if (vesk_fanout_has_vimo_or_marked_reg(atom)) return "next to an in-routing or fixed register";
  if (vesk_fanout_reg_has_cga_flag(atom)) return "next to a bypassed register";
  if (!atom->is_lcell_comb() && !atom->is_ff()) return "neither LUT nor register";
  if (!placed(atom)) return "unplaced driver";
  if (vesk_is_arith_lcell(atom)) return "arithmetic LUT";
  if (vesk_feeds_pad_output_enable(oterm)) return "feeds an output enable";
  // The single-arc rule applies only to LUTs.
  if (atom->is_lcell_comb() && !has_single_arc_inputs(atom)) return "input with several arcs";
  if (tdb()->is_clock_network_atom(atom)) return "clock network";
  if (!m_move_half_ale && vesk_has_lut_data_source(atom)) return "LUT data source";
  if (!m_allow_slm && d->lut_is_slm(atom)) return "SLM";
  if (!d->node_lab_flag(atom)) return "LAB flag";
  if (!d->is_atom_modifiable(atom, true, true, true)) return "not modifiable";
  return nullptr;
}

// Same contract as driver_refusal, for the sink terminal.
const char* VESK_MDUP::sink_refusal(CDB_ATOM_ITERM* iterm) const {
  const CDB_ATOM_NODE* atom = iterm ? iterm->get_my_node() : nullptr;
  if (!atom) return "no sink";
  if (iterm->is_global()) return "global sink";
  if (!placed(atom)) return "unplaced sink";
  if (!m_move_half_ale && vesk_is_lut_fed_ff_data(iterm, false)) return "sink fed by its half-ALE LUT";
  if (!timed_outside_clock_network(iterm)) return "sink untimed or in the clock network";
  return nullptr;
}

// With the check on, refuses a sink whose paired register takes the same port type from the same
// source; two unconnected inputs do not count as the same.
bool VESK_MDUP::partner_ok(CDB_ATOM_ITERM* iterm) const {
  if (!m_half_ale_check_partner) return true;
  const CDB_ATOM_NODE* other = design()->get_paired_register(iterm->get_my_node());
  if (!other) return true;
  const CDB_ATOM_ITERM* same = other->get_input_term_by_type(iterm->get_port_type());
  return !(same && same->get_source(CDB_TRAVERSE::FLATTEN) &&
           same->get_source(CDB_TRAVERSE::FLATTEN) == iterm->get_source(CDB_TRAVERSE::FLATTEN));
}

// Counts the other endpoint inputs fed by this sink's source whose margin is no better than this
// one's plus m_endpoint_offset, the sink itself counting as one; e.g. margin -50 and offset 0
// count ties at -60 and -50 but not -40. Too many ties, a tie already marked or no data source
// refuses.
bool VESK_MDUP::endpoint_ok(VESK_APPLY* engine, CDB_ATOM_ITERM* iterm) const {
  if (m_endpoint_max_tie == -1) return true;
  TDB_NODE* node = tdb()->get_iterm_node(iterm);
  TDB_EDGE* edge = node ? tdb()->get_data_ic_fanin_edge(node) : nullptr;
  TDB_NODE* source = edge ? edge->get_src_node() : nullptr;
  if (!source) return false;
  // Widened to 64 bits so adding the offset cannot overflow an untimed 0x7fffffff margin.
  const int64_t limit = static_cast<int64_t>(sta_get_min_margin(engine->m_wns_map, node, true)) + m_endpoint_offset;
  int count = 1;
  for (TDB_EDGE* out : source->fanout_edges()) {
    TDB_NODE* tie = out->get_dst_node();
    if (!tie || tie == node || !is_endpoint_input(tie) || !tie->get_atom()) continue;
    if (sta_get_min_margin(engine->m_wns_map, tie, true) > limit) continue;
    // Outside a pass (a nested try_target) nothing is marked.
    if (++count > m_endpoint_max_tie || (engine->m_marked && engine->is_marked(tie->get_atom()))) return false;
  }
  return true;
}

// Each pair is tallied, accepted or not; a driver feeding its own input is refused only when
// m_dup_move_endpoint is off.
VESK_APPLY_DRIVER* VESK_MDUP::create_driver(VESK_APPLY* engine, CDB_ATOM_OTERM* oterm, CDB_ATOM_ITERM* iterm) {
  ++m_tally.pairs;
  CDB_ATOM_NODE* atom = oterm->get_my_node();
  const bool own_sink = iterm && iterm->get_my_node() == atom;
  const char* refusal = own_sink && !m_dup_move_endpoint ? "own input" : driver_refusal(oterm);
  if (!refusal) refusal = sink_refusal(iterm);
  if (refusal) {
    m_tally.refuse(refusal);
    return nullptr;
  }
  // The dont-touch query is skipped when m_ignore_dont_touch is set.
  bool forbidden = false;
  if (!m_ignore_dont_touch) {
    VESK_MOD_CHECK request;
    request.op = OP_DUPLICATE;
    forbidden = design()->cannot_modify_node(atom, request);
  }
  // Mode 2, a driver feeding its own input, a dont-touch hit, an unmodifiable atom or a register
  // with register copies disabled each rule out a copy.
  const bool no_dup = m_mode == 2 || own_sink || forbidden || !atom->is_modifiable() ||
                      (m_disable_reg_dup && atom->is_ff());
  return new VESK_LOC_EVAL(oterm, &engine->m_wns_map, no_dup, m_debug);
}

// Chooses the loads a copy would take: timed, located loads near the sink. m_loads is cleared
// first and stays empty when no copy makes sense; otherwise scored gets the taken loads plus any
// promoted ones.
void VESK_MDUP::collect_dup_loads(CDB_ATOM_OTERM* driver, CDB_ATOM_ITERM* sink, const VESK_WNS_MAP& map,
                                  std::vector<CDB_ATOM_ITERM*>& scored) {
  m_loads.clear();
  int sx, sy;
  if (!sink->get_my_node() || !design()->get_iterm_location(sink, sx, sy)) return;
  std::vector<CDB_ATOM_ITERM*> taken;
  int timed = 0;
  for (CDB_ATOM_ITERM* load : driver->fanout(CDB_TRAVERSE::FLATTEN)) {
    // The walk stops at the first global load, so loads after it are never considered.
    if (load->is_global()) break;
    const CDB_ATOM_NODE* atom = load->get_my_node();
    int x, y;
    if (!atom || !design()->get_iterm_location(load, x, y)) continue;
    TDB_NODE* node = tdb()->get_iterm_node(load);
    if (!node || sta_get_min_margin(map, node, true) == NO_MARGIN) continue;
    ++timed;
    // Manhattan distance to the sink; the default threshold 0 keeps only loads at the sink's own
    // position, while the rdup default of 8 reaches e.g. 3 across and 5 up.
    if (std::abs(x - sx) + std::abs(y - sy) > m_dup_dist_threshold) continue;
    // Outside rdup only LUT and register loads are taken.
    if (!m_rdup && !atom->is_lcell_comb() && !atom->is_ff()) continue;
    if (vesk_is_lut_fed_ff_data(load, false)) continue;
    taken.push_back(load);
  }
  // A copy that would take every timed load is a move.
  if (taken.empty() || static_cast<int>(taken.size()) == timed) return;
  scored = taken;
  // m_loads receives the terminals the copy will drive.
  promote_boundary_loads(driver, taken, scored);
}

// A taken load driven directly keeps its own terminal; loads reached only through a hierarchy
// boundary are taken by giving the copy the boundary's terminal, which carries every other load
// behind it too, so those are added to scored.
void VESK_MDUP::promote_boundary_loads(CDB_ATOM_OTERM* driver, std::vector<CDB_ATOM_ITERM*>& taken,
                                       std::vector<CDB_ATOM_ITERM*>& scored) {
  std::set<CDB_ATOM_ITERM*> behind_boundary;
  for (CDB_ATOM_ITERM* load : taken)
    if (load->get_source() == driver)
      m_loads.push_back(load);
    else
      behind_boundary.insert(load);
  if (behind_boundary.empty()) return;
  // Only the direct fan-out is searched for boundaries.
  for (CDB_ATOM_ITERM* direct : driver->fanout()) {
    if (!direct->get_my_node() || !cdb_is_hierarchical(direct->get_my_node())) continue;
    std::vector<CDB_ATOM_ITERM*> behind;
    vesk_collect_hier_fanout(direct, behind);
    // A boundary with none of the taken loads behind it stays with the original driver.
    if (std::none_of(behind.begin(), behind.end(), [&](CDB_ATOM_ITERM* l) { return behind_boundary.count(l); }))
      continue;
    vesk_print_message(2, "ZHD Boundary has %d rightside loads (is_dup)", static_cast<int>(behind.size()));
    m_loads.push_back(direct);
    for (CDB_ATOM_ITERM* load : behind)
      if (!behind_boundary.count(load)) {
        vesk_print_message(2, "ZHD Promote %s", design()->get_iterm_name(load).c_str());
        scored.push_back(load);
      }
  }
}

// Builds at most one move and one copy solution for the driver. The copy is built from the scored
// locations before the half-ALE step, because that step clears m_best and refills it with joint
// moves.
void VESK_MDUP::generate(VESK_APPLY* engine, VESK_APPLY_DRIVER* driver, std::vector<VESK_APPLY_SOLN*>& out) {
  VESK_LOC_EVAL& eval = static_cast<VESK_LOC_EVAL&>(*driver);
  CDB_ATOM_OTERM* oterm = eval.m_oterm;
  CDB_ATOM_ITERM* sink = driver->m_sink_iterm;
  CDB_ATOM_NODE* atom = oterm->get_my_node();
  VESK_DESIGN* d = design();
  if (m_disable_flop_dup && atom->is_ff()) {
    m_tally.refuse("register copies disabled");
    return;
  }
  // A driver feeding its own input must pass the endpoint tie check.
  if (sink && sink->get_my_node() == atom && !endpoint_ok(engine, sink)) {
    m_tally.refuse("endpoint ties");
    return;
  }
  const size_t before = out.size();
  if (m_debug) {
    int x = -1, y = -1;
    atom->get_eplace_location(x, y);
    vesk_print_message(2, "DUP: src_id: %d  loc: [%d,%d] cl: %d  %s", static_cast<int>(atom->get_id()), x, y,
                       lab_of(atom), d->get_node_hpath(atom).c_str());
  }
  // Each input behind a register or with no source is raised to at least that register's input
  // margin, or 100000 when unknown; inputs driven by other logic keep theirs, and predict_logic
  // then only checks inputs for negative slack.
  if (m_raise_input_margins) {
    for (VESK_LOC_EVAL_EDGE& edge : eval.m_fanin) {
      // Only a register behind an input can move to free it: an input driven
      // by other logic keeps its own margin.
      const CDB_ATOM_OTERM* source = edge.iterm->get_source(CDB_TRAVERSE::FLATTEN);
      const CDB_ATOM_NODE* behind = source ? source->get_my_node() : nullptr;
      if (behind && !behind->is_ff()) continue;
      int raised = 100000;
      if (behind) {
        const int m = tdb()->get_flop_input_margin(behind, engine->m_wns_map);
        if (m != NO_MARGIN) raised = m;
      }
      edge.margin = std::max(edge.margin, raised);
    }
    // Ascending margin, equal margins kept in their order.
    std::stable_sort(eval.m_fanin.begin(), eval.m_fanin.end(),
                     [](const VESK_LOC_EVAL_EDGE& a, const VESK_LOC_EVAL_EDGE& b) { return a.margin < b.margin; });
    eval.m_fanin_from_sources = true;
  }
  if (m_no_hf_cut) eval.m_hf_active = false;
  std::vector<CDB_ATOM_ITERM*> scored;
  m_loads.clear();
  // A move-only evaluator skips load selection, leaving scored and m_loads empty.
  if (!eval.m_move_only) collect_dup_loads(oterm, sink, engine->m_wns_map, scored);
  eval.evaluate_locations(sink, &scored, m_mode, nullptr);

  VESK_APPLY_SOLN* dup = nullptr;
  if (!eval.m_move_only) {
    if (const VESK_LOC_EVAL_CANDIDATE* best = best_of_kind(eval, 1)) {
      // A copy candidate needs the loads chosen by collect_dup_loads.
      if (m_loads.empty()) MSG_INTERNAL_ERROR::report("!m_loads.empty()", "VESK", __FILE__, __LINE__);
      // In debug mode the solution keeps its own copy of the evaluator.
      dup = new VESK_DUP_SOLN(oterm, m_loads, best->margin, m_rdup, best->lab, best->x, best->y,
                              m_debug ? new VESK_LOC_EVAL(eval) : nullptr);
    }
  }

  CDB_ATOM_OTERM* partner = nullptr;
  // Mode 1 never tries a joint move.
  if (m_move_half_ale && m_mode != 1) {
    CDB_ATOM_ITERM* data = atom->is_ff() ? atom->get_input_term_by_type(DB_DATA_IN) : nullptr;
    CDB_ATOM_ITERM* ff_iterm = nullptr;
    CDB_ATOM_OTERM* ff_oterm = nullptr;
    // A register fed by its ALE's LUT moves with that LUT; partner is set only when every
    // eligibility check passes.
    if (data && vesk_is_lut_fed_ff_data(data, false)) {
      CDB_ATOM_OTERM* lut_oterm = data->get_source(CDB_TRAVERSE::FLATTEN);
      if (!lut_oterm) MSG_INTERNAL_ERROR::report("*lut_oterm", "VESK", __FILE__, __LINE__);
      const bool slm = !m_allow_slm && d->lut_is_slm(lut_oterm->get_my_node());
      if (!slm && is_eligible_driver(lut_oterm) && is_eligible_sink(data) && partner_ok(data)) {
        eval.evaluate_ff_iterm(lut_oterm, data, nullptr);
        partner = lut_oterm;
      }
    } else if (atom->is_lcell_comb() && vesk_get_packed_ff(atom, &ff_iterm, &ff_oterm)) {
      if (is_eligible_driver(ff_oterm) && is_eligible_sink(ff_iterm) && partner_ok(ff_iterm)) {
        partner = ff_oterm;
        // Mirrors evaluate_ff_iterm with roles swapped: the LUT is scored with its packed register
        // as partner, so the shared connection is fixed on the LUT's fan-out and the register's
        // fan-in.
        if (!eval.m_dup_only) {
          eval.m_best.clear();
          if (d->is_atom_modifiable(atom, true, true, true)) {
            VESK_LOC_EVAL reg(ff_oterm, &engine->m_wns_map, true, false);
            reg.m_worst_margin = reg.m_best_dup_margin = reg.m_best_move_margin = eval.m_worst_margin;
            eval.m_best_move_margin = eval.m_worst_margin;
            reg.m_log = eval.m_log;
            eval.m_move_only = true;
            flag_fixed(eval.m_fanout, ff_iterm);
            flag_fixed(reg.m_fanin, ff_iterm);
            eval.evaluate_hull_clusters(reg, nullptr);
          }
        }
      }
    }
  }

  // The move carries the partner, if any; a debug copy of the evaluator is kept only for a lone
  // move.
  if (!eval.m_dup_only)
    if (const VESK_LOC_EVAL_CANDIDATE* best = best_of_kind(eval, 0))
      out.push_back(new VESK_MOVE_SOLN(oterm, partner, best->margin, best->lab, best->x, best->y,
                                       m_debug && !partner ? new VESK_LOC_EVAL(eval) : nullptr));
  // The copy is appended after the move.
  if (dup) out.push_back(dup);
  // Only solutions added by this call are counted.
  m_tally.solutions += static_cast<int>(out.size() - before);
}

// Sums all refusals and lists each rule with its count, e.g. 12 pairs with 2 refused for SLM print
// as mdup: 12 pairs, 2 refused (SLM 2), 0 solutions.
void VESK_DUP_TALLY::print(const char* trick) const {
  int count = 0;
  std::string rules;
  for (const auto& [rule, n] : refused) {
    count += n;
    rules += vesk_format("%s%s %d", rules.empty() ? "" : ", ", rule.c_str(), n);
  }
  vesk_print_message(2, "%s: %d pairs, %d refused%s, %d solutions", trick, pairs, count,
                     rules.empty() ? "" : (" (" + rules + ")").c_str(), solutions);
}

void VESK_MDUP::print_summary() const {
  // m_mode selects the name: 0 mdup, 1 dup, 2 move.
  static const char* const TRICK[] = {"mdup", "dup", "move"};
  m_tally.print(TRICK[m_mode]);
}

// Wraps an MDUP in the given mode with dont-touch handling from the options, a default distance
// threshold of 8 and m_rdup on, which lets collect_dup_loads take loads of any kind.
VESK_RDUP::VESK_RDUP(int mode) : m_mdup(std::make_unique<VESK_MDUP>(mode, false)), m_any(g_options.rdup_any) {
  m_mdup->m_ignore_dont_touch = g_options.rdup_ignore_dont_touch;
  m_mdup->m_dup_dist_threshold = cfg_get_int_value("vesk_rdup_dist_threshold", 8);
  m_mdup->m_rdup = true;
}

// Only register drivers; unless rdup_any is on, the register must also feed a RAM or LUTRAM.
bool VESK_RDUP::accepts_driver(CDB_ATOM_OTERM* oterm) const {
  if (!oterm->get_my_node() || !oterm->get_my_node()->is_ff()) return false;
  if (m_any) return true;
  for (CDB_ATOM_ITERM* load : oterm->fanout(CDB_TRAVERSE::FLATTEN))
    if (load->get_my_node() && (load->get_my_node()->is_ram() || load->get_my_node()->is_lutram())) return true;
  return false;
}

VESK_APPLY_DRIVER* VESK_RDUP::create_driver(VESK_APPLY* engine, CDB_ATOM_OTERM* oterm, CDB_ATOM_ITERM* iterm) {
  if (accepts_driver(oterm)) return m_mdup->create_driver(engine, oterm, iterm);
  // Refused drivers are tallied in the wrapped MDUP, so its summary covers every pair.
  ++m_mdup->m_tally.pairs;
  m_mdup->m_tally.refuse(oterm->get_my_node() && oterm->get_my_node()->is_ff() ? "feeds no RAM" : "not a register");
  return nullptr;
}

void VESK_RDUP::generate(VESK_APPLY* engine, VESK_APPLY_DRIVER* driver, std::vector<VESK_APPLY_SOLN*>& out) {
  m_mdup->generate(engine, driver, out);
}

// Accepts a LUT whose connected inputs all come from registers; unconnected inputs do not refuse
// it, and the last failing input sets the reason.
VESK_APPLY_DRIVER* VESK_BDUP::create_driver(VESK_APPLY* /*engine*/, CDB_ATOM_OTERM* oterm, CDB_ATOM_ITERM* iterm) {
  ++m_tally.pairs;
  const char* refusal = nullptr;
  if (!oterm || !iterm)
    refusal = "no driver or sink";
  else if (!oterm->get_my_node()->is_lcell_comb())
    refusal = "not a LUT";
  else
    for (const CDB_ATOM_ITERM* input : oterm->get_my_node()->iterms()) {
      const CDB_ATOM_OTERM* source = input->get_source(CDB_TRAVERSE::FLATTEN);
      if (source && (!source->get_my_node() || !source->get_my_node()->is_ff())) refusal = "input not from a register";
    }
  if (!refusal) return new VESK_APPLY_DRIVER();
  m_tally.refuse(refusal);
  return nullptr;
}

// Each accepted driver yields one solution built from the timing API and vesk_bdup_allow_margin.
void VESK_BDUP::generate(VESK_APPLY* engine, VESK_APPLY_DRIVER* /*driver*/, std::vector<VESK_APPLY_SOLN*>& out) {
  out.push_back(new VESK_BDUP_SOLN(engine->m_tdb_api, vesk_bdup_allow_margin));
  ++m_tally.solutions;
}
