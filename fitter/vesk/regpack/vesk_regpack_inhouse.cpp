// The in-house unpacking flow: user assignments, balancing of the block's
// register stages towards its edges, then unpacking of pipeline stages of
// the near-critical blocks with the pass's own edits.
#include <climits>

#include "cdb/cdb_atom_factory.h"
#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cfg/cfg.h"
#include "ffv/ffv.h"
#include "cut/cut_block_util.h"
#include "dev/dev_family.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "hdb/hdb_derived_option.h"
#include "regpack/vesk_regpack.h"
#include "regpack/vesk_regpack_connect.h"
#include "regpack/vesk_regpack_reporter.h"
#include "skew/vesk_racad.h"
#include "util/vesk_message.h"

namespace {

// Option ids queried through HDB_DERIVED_OPTION in vesk_regpack_user_allows.
constexpr int DSP_REGISTER_PACKING = 837;
constexpr int DSP_REGISTER_PACKING_LEVEL = 838;
constexpr int ENABLE_DSP_REGISTER_UNPACKING = 839;
// The two values of the packing option that make vesk_regpack_user_allows refuse.
constexpr int PACKING_DISABLE = 52;
constexpr int PACKING_ALWAYS = 93;
// The operation code placed in the modification request below.
constexpr int MOD_OP_REGPACK = 39;

// All four checks are requested, and a true result means the design forbids editing this node.
bool cannot_modify(CDB_ATOM_NODE* node) {
  VESK_MOD_CHECK request;
  request.op = MOD_OP_REGPACK;
  request.check_slm = request.check_a2c = request.check_vimo = request.check_bypassed = true;
  return VESK_DESIGN::Get()->cannot_modify_node(node, request);
}

// The test is true when any scan-out terminal has a flattened load, which blocks moves into stage
// 0.
bool scan_out_connected(const CDB_ATOM_NODE* node) {
  for (const CDB_ATOM_OTERM* out : node->oterms())
    if (out->get_port_type() == DB_MAC_SCANOUT && out->has_fanout(CDB_TRAVERSE::FLATTEN)) return true;
  return false;
}



}  // namespace

// Stage 1 maps to the first pipeline clock parameter, and every other value maps to the second.
int vesk_regpack_pipeline_param(int stage) {
  return stage == 1 ? CUT_BLOCK_PARAM::MAC_PIPELINE_CLOCK : CUT_BLOCK_PARAM::MAC_SECOND_PIPELINE_CLOCK;
}

// Absent options pass. The function refuses on a packing value of DISABLE or ALWAYS, on an
// unpacking option that is present and off, and on any packing-level assignment, whatever its
// value.
bool vesk_regpack_user_allows(const CDB_ATOM_NODE* node) {
  const HDB_INSTANCE_NAME* instance = node->get_instance_name();
  const char* name = node->get_name().c_str();
  if (auto packing = HDB_DERIVED_OPTION<6, 0>::get_single_option(instance, DSP_REGISTER_PACKING, true)) {
    const int value = packing->get_value();
    if (value == PACKING_DISABLE || value == PACKING_ALWAYS) {
      vesk_print_message(2, "Rejected: DSP_REGISTER_PACKING set to %s for %s",
                         value == PACKING_DISABLE ? "DISABLE" : "ALWAYS", name);
      return false;
    }
  }
  auto enable = HDB_DERIVED_OPTION<1, 0>::get_single_option(instance, ENABLE_DSP_REGISTER_UNPACKING, true);
  if (enable && !enable->get_value()) {
    vesk_print_message(2, "Rejected: ENABLE_DSP_REGISTER_UNPACKING is OFF for %s", name);
    return false;
  }
  if (HDB_DERIVED_OPTION<4, 0>::get_single_option(instance, DSP_REGISTER_PACKING_LEVEL, true)) {
    vesk_print_message(2, "Rejected: DSP_REGISTER_PACKING_LEVEL assignment is used for %s", name);
    return false;
  }
  return true;
}

// A temporary FF atom is made only to read the prototype's programmable inversion and polarity for
// ACLR, SCLR and ENA. The unique_ptr deletes it on return.
void VESK_REGPACK::record_prototype_register() {
  const int family = VESK_DESIGN::Get()->get_family();
  std::unique_ptr<CDB_ATOM_NODE> ff(CDB_ATOM_FACTORY::create_node(family, CDB_ATOM_FF, false, true));
  auto inversion = [&](int port) { return CDB_ATOM_FACTORY::prototype_has_programmable_inversion(family, ff.get(), port); };
  auto polarity = [&](int port) { return CDB_ATOM_FACTORY::prototype_input_polarity(family, ff.get(), port); };
  m_ff_aclr_inversion = inversion(DB_ACLR);
  m_ff_aclr_polarity = polarity(DB_ACLR);
  m_ff_sclr_inversion = inversion(DB_SCLR);
  m_ff_sclr_polarity = polarity(DB_SCLR);
  m_ff_ena_inversion = inversion(DB_ENA);
  m_ff_ena_polarity = polarity(DB_ENA);
}

// Registers are moved towards the block's edges; for example, registered input and pipeline stages
// with no output register move stage 2 to stage 3. A refused move leaves the node unchanged, and
// the later move in the same branch is still tried. In the !i, p1, p2, o case, move(2, 1) can
// succeed only if move(1, 0) emptied stage 1.
void VESK_REGPACK::balance_stages(CDB_ATOM_NODE* node) {
  const bool i = is_stage_registered(node, 0), p1 = is_stage_registered(node, 1);
  const bool p2 = is_stage_registered(node, 2), o = is_stage_registered(node, 3);
  auto move = [&](int from, int to) { return move_stage_register(node, from, to); };
  if (i && p1 && p2 && !o) move(2, 3);
  else if (i && p1 && !p2 && o) move(1, 2);
  else if (i && p1 && !p2 && !o) move(1, 3);
  else if (i && !p1 && p2 && !o) move(2, 3);
  else if (!i && !p1 && p2 && o) move(2, 0);
  else if (!i && p1 && p2 && o) {
    move(1, 0);
    move(2, 1);
  } else if (!i && p1 && p2 && !o) {
    move(1, 0);
    move(2, 3);
  } else if (!i && p1 && !p2 && o) {
    move(1, 0);
  }
}

// Each check logs its reason before refusing. The source stage must be registered and the target
// stage unregistered. A move to stage 0 needs no scan chain and CLR0 either unconnected or
// matching CLR1. Pipeline moves must not carry accumulator or load-constant registers. Two mode
// limits apply, and a move to stage 3 needs no chainout adder and no chainout accumulator.
bool VESK_REGPACK::can_move_stage_register(CDB_ATOM_NODE* node, int from, int to) {
  auto refuse = [](const std::string& message) {
    vesk_print_message(2, "%s", message.c_str());
    return false;
  };
  if (!node) return refuse("Move Rejected: MAC is NULL");
  if (!node->is_mac()) return refuse("Move Rejected: it is not MAC");
  if (cannot_modify(node)) return refuse("Rejected: MAC cannot be modified");
  if (!is_stage_registered(node, from)) return refuse(vesk_format("Move Rejected: stage %d is not enabled", from));
  if (!is_stage_unregistered(node, to)) return refuse(vesk_format("Move Rejected: stage %d is enabled", to));
  if (to == 0 && (m_mac_util->is_scan_chain_used(node) || scan_out_connected(node))) return refuse("Move Rejected: MAC is part of scan chain");
  // The stage's clock comes from its AX clock selection.
  const unsigned clock_index = unsigned(input_clock_index(node, DB_MAC_AX, from));
  const CDB_ATOM_ITERM* clock = node->get_input_term_by_type(DB_CLOCK, clock_index);
  if (!clock) return refuse("Move Rejected: clock is NULL");
  const CDB_ATOM_OTERM* source = clock->get_source();
  if (!source) return refuse("Move Rejected: clock source is NULL");
  // Every present clock bit must have the same driver as that stage clock, so a bit present
  // without a driver also refuses.
  for (unsigned k = 0; k < 3; ++k) {
    const CDB_ATOM_ITERM* other = node->get_input_term_by_type(DB_CLOCK, k);
    if (other && other->get_source() != source) return refuse("Move Rejected: multiple clocks");
  }
  const CDB_ATOM_ITERM* clr0 = node->get_input_term_by_type(DB_ACLR, 0);
  const CDB_ATOM_ITERM* clr1 = node->get_input_term_by_type(DB_ACLR, 1);
  // A move into stage 0 may copy CLR1 onto an unconnected CLR0, so a connected CLR0 must already
  // carry the same signal.
  if (to == 0 && clr0 && clr0->is_connected() && !vesk_regpack_same_clear_signal(clr0, clr1))
    return refuse("Move Rejected: CLR0 != CLR1");
  if (from == 1 || from == 2) {
    const bool accumulate = m_mac_util->is_input_port_registered(node, DB_MAC_ACCUMULATE, from);
    const bool load = m_mac_util->is_input_port_registered(node, DB_MAC_LOADCONST, from);
    if (accumulate) vesk_print_message(2, "Move Rejected: Accumulator Pipeline %d is used", from);
    if (load) vesk_print_message(2, "Move Rejected: Load Constant  Pipeline %d is used", from);
    if (accumulate || load) return false;
  }
  const int mode = m_mac_util->get_basic_mode(node);
  if (mode == CUT_MAC_MODE_SYSTOLIC && to == 2) return refuse("Move Rejected: systolic and 2nd pipeline");
  if (mode == CUT_MAC_MODE_18X18_PLUS_36 && to == 0)
    return refuse("Move Rejected: 18x18_plus_36 and to_stage=0");
  if (to == 3 && m_mac_util->is_chainout_adder_used(node)) return refuse("Move Rejected: chainout adder is used");
  if (to == 3 && m_mac_util->is_chainout_accum_used(node)) return refuse("Move Rejected: chainout accum is used");
  vesk_print_message(2, "Register move from stage %d to stage %d is accepted! Mac=%s", from, to,
                     node->get_name().c_str());
  return true;
}

// The function clears the source stage's selection and writes it into the target stage. With the
// CLKEN type the selection is an enable; otherwise it is a clock.
bool VESK_REGPACK::move_stage_register(CDB_ATOM_NODE* node, int from, int to) {
  if (!can_move_stage_register(node, from, to)) return false;
  VESK_AMU* amu = VESK_AMU::Get();
  const bool by_enable = m_mac_util->get_mac_clk_param_type(node) == CUT_MAC_CLK_PARAM_TYPE_CLKEN;
  // The stage's selection: its enable (one clock) or its clock.
  int selection = 0;
  if (by_enable) {
    selection = m_mac_util->get_input_port_clock_enable(node, DB_MAC_AX, from);
    m_mac_util->set_input_port_clock_enable(node, DB_MAC_BY, 0, from);
  } else {
    selection = m_mac_util->get_input_port_clock(node, DB_MAC_AX, from);
    amu->set_enum_parameter(node, vesk_regpack_pipeline_param(from), 0);
  }
  if (to == 1 || to == 2) {
    if (by_enable)
      m_mac_util->set_input_port_clock_enable(node, DB_MAC_BY, selection, to);
    else
      amu->set_enum_parameter(node, vesk_regpack_pipeline_param(to), selection);
  } else if (to == 3) {
    // Only used output ports take the selection, which matches how stage 3 is tested.
    for (int port : m_output_ports) {
      if (!is_output_port_used(node, port)) continue;
      if (by_enable)
        m_mac_util->set_output_port_clock_enable(node, port, selection);
      else
        m_mac_util->set_output_port_clock(node, port, selection);
    }
  } else {
    for (int port : m_input_ports) {
      if (!is_input_port_used(node, port)) continue;
      if (by_enable)
        m_mac_util->set_input_port_clock_enable(node, port, selection, 0);
      else
        m_mac_util->set_input_port_clock(node, port, selection, 0);
    }
    CDB_ATOM_ITERM* clr0 = node->get_input_term_by_type(DB_ACLR, 0);
    CDB_ATOM_ITERM* clr1 = node->get_input_term_by_type(DB_ACLR, 1);
    // When CLR0 is missing or unconnected, CLR1's drive is copied to ACLR bit 0 by atom and index,
    // because that input may not exist yet.
    if ((!clr0 || !clr0->is_connected()) && clr1) {
      VESK_CONNECTION connection = vesk_regpack_saved_connection(clr1);
      vesk_regpack_set_destination(connection, node, DB_ACLR, 0);
      amu->connect_iterm(connection, true);
    }
  }
  mark_modified(node);
  return true;
}

// This runs only on MORROWDALE and acts only when exactly one pipeline stage is registered. With a
// preadder or coefficients, stage 2 moves to stage 1 only if result A or B is registered;
// otherwise stage 1 moves to stage 2. The optional legality check aborts on an illegal block.
void VESK_REGPACK::normalize_pipeline(CDB_ATOM_NODE* node, bool check) {
  if (VESK_DESIGN::Get()->get_family() != DEV_FAMILY_MORROWDALE) return;
  const bool p1 = is_stage_registered(node, 1), p2 = is_stage_registered(node, 2);
  if (p1 != p2) {
    if (m_mac_util->is_preadder_used(node) || m_mac_util->is_coefficient_used(node)) {
      if (p2 && (m_mac_util->is_output_port_registered(node, DB_MAC_RESULTA) ||
                 m_mac_util->is_output_port_registered(node, DB_MAC_RESULTB)))
        move_stage_register(node, 2, 1);
    } else if (p1) {
      move_stage_register(node, 1, 2);
    }
  }
  if (!check) return;
  vesk_print_message(2, "Checking post vesk_regpack legality on %s", node->get_name().c_str());
  if (!m_mac_util->is_legal(node)) MSG_INTERNAL_ERROR::report("legal", "VESK", __FILE__, __LINE__);
}

// Under clear type 0, both ACLR bits are disconnected. Otherwise the unused bit is disconnected,
// and with neither bit used the type becomes 0 and both are released. A bit that is missing,
// unconnected or at logical ground is left alone.
void VESK_REGPACK::cleanup_clears(CDB_ATOM_NODE* node) {
  VESK_AMU* amu = VESK_AMU::Get();
  bool changed = false;
  auto release = [&](unsigned index) {
    CDB_ATOM_ITERM* term = node->get_input_term_by_type(DB_ACLR, index);
    if (!term || !term->is_connected() || term->is_logical_gnd()) return;
    amu->disconnect_iterm(term, nullptr, false);
    changed = true;
  };
  if (m_mac_util->get_clear_type(node) == 0) {
    release(0);
    release(1);
  } else {
    const bool u0 = m_mac_util->is_clear_bit_used(node, 0), u1 = m_mac_util->is_clear_bit_used(node, 1);
    if (u0 && !u1) release(1);
    if (u1 && !u0) release(0);
    if (!u0 && !u1) {
      m_mac_util->set_clear_type(node, 0);
      changed = true;
      release(0);
      release(1);
    }
  }
  if (changed) mark_modified(node);
}

// The first pass walks every flattened MAC. It skips those the user disables, balances the stages
// and keeps the candidates, finishing the others at once. The second pass, run only when
// candidates exist, prepares timing and tries unpacking on each candidate, counting those with any
// accepted unpacking.
void VESK_REGPACK::run_inhouse_flow() {
  record_prototype_register();
  vesk_print_message(2, "SYN_TAG: Start VESK DSP register unpacking");
  m_modified_atoms.clear();
  dump_netlist("pre_vesk_reg_pack_netlist.atom");
  CDB_ATOM_NETLIST* netlist = VESK_DESIGN::Get()->m_atom_netlist;
  std::vector<CDB_ATOM_NODE*> candidates;
  auto finish = [&](CDB_ATOM_NODE* node) {
    normalize_pipeline(node, m_forced_legality_check);
    cleanup_clears(node);
  };
  for (CDB_ATOM_NODE* node : netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
    if (!node->is_mac()) continue;
    if (!vesk_regpack_user_allows(node)) {
      m_reporter->record_dsp_status(node, 1, REGPACK::STATUS_DISABLED_BY_USER);
      continue;
    }
    balance_stages(node);
    const bool in = has_lut_inputs(node), out = has_lut_outputs(node);
    if (!in && !out) {
      m_reporter->record_dsp_status(node, 1, REGPACK::STATUS_NOT_CONNECTED_TO_LUTS);
      finish(node);
      continue;
    }
    // Forward unpacking is tested first, and backward is tested only if no forward stage
    // qualifies.
    bool candidate = out && (can_unpack_stage(node, 1, true, false) || can_unpack_stage(node, 2, true, false));
    if (!candidate && in)
      candidate = can_unpack_stage(node, 1, false, false) || can_unpack_stage(node, 2, false, false);
    if (candidate)
      candidates.push_back(node);
    else
      finish(node);
  }
  auto verifier = create_verifier(!candidates.empty());
  dump_netlist("post_vesk_reg_pack_stage_1_netlist.atom");
  int unpacked = 0;
  if (!candidates.empty()) {
    prepare_timing();
    for (CDB_ATOM_NODE* node : candidates) {
      // The margins are measured once per node, so both rounds compare the same numbers. Only the
      // accepted flags change between the rounds, and through them the 0.7 scaling.
      const int in = input_margin(node), out = output_margin(node);
      const bool has_in = has_lut_inputs(node), has_out = has_lut_outputs(node);
      vesk_print_message(2, "Mac=%s InputMargin=%d OutputMargin=%d", node->get_name().c_str(), in, out);
      // The accepted flags are reset per node so that the scaling applies only after an unpacking
      // on this same block.
      set_accepted(false, false);
      for (int round = 0; round < 2; ++round) {
        // In each direction, forward tries stage 2 before stage 1, and backward tries stage 1
        // before stage 2.
        if (out >= 0 && out < m_output_threshold && has_out &&
            (unpack_stage(node, 2, true) || unpack_stage(node, 1, true)))
          m_forward_accepted = true;
        if (in >= 0 && in < m_input_threshold && has_in &&
            (unpack_stage(node, 1, false) || unpack_stage(node, 2, false)))
          m_backward_accepted = true;
      }
      if (m_forward_accepted || m_backward_accepted) ++unpacked;
      finish(node);
    }
    // This runs only when candidates were processed.
    vesk_remove_racad();
  }
  finish_run(netlist, unpacked, candidates.size(), verifier);
}
