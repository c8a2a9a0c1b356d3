// One register level leaves the DSP: backward the lowest pipeline stage in
// use goes in front of the inputs, forward the highest behind the outputs.
// When the block's edge on that side is registered, the edge registers take
// the stage's selection and the new registers the edge's old enables (the
// level moves across the block's arithmetic); otherwise the level leaves the
// block as it is. Every new register powers up 0 like the block's, and the
// block's functions give 0 from all-0 registers, so the design behaves alike
// from power-up.
#include "regpack/regpack_unpacker.h"

#include <set>

#include "cdb/cdb_atom_factory.h"
#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "pti/pti_delay_model.h"
#include "sta/sta.h"
#include "tdb/tdb_netlist.h"
#include "tdc/tdc_clock_util.h"

namespace REGPACK {

namespace {

constexpr int FAMILY_28_INPUT_PORTS[] = {DB_MAC_CX, DB_MAC_CY, DB_MAC_DX, DB_MAC_DY};

bool is_gnd(const CDB_ATOM_ITERM* iterm) { return iterm->is_logical_gnd(); }

std::vector<CDB_ATOM_ITERM*> terms_of(const CDB_ATOM_NODE* atom, int port) {
  std::vector<CDB_ATOM_ITERM*> terms;
  for (CDB_ATOM_ITERM* iterm : atom->iterms())
    if (iterm->get_port_type() == port) terms.push_back(iterm);
  return terms;
}

std::vector<CDB_ATOM_OTERM*> oterms_of(const CDB_ATOM_NODE* atom, int port) {
  std::vector<CDB_ATOM_OTERM*> terms;
  for (CDB_ATOM_OTERM* oterm : atom->oterms())
    if (oterm->get_port_type() == port) terms.push_back(oterm);
  return terms;
}

}  // namespace

REGPACK_DSP_PACKER::REGPACK_DSP_PACKER(const DSP_REGISTER_PACKER_ARGS& args, bool estimate_timing)
    : m_dsp(args.dsp()),
      m_family(args.family()),
      m_reporter(args.reporter()),
      m_modifier(args.netlist_modifier()),
      m_util(args.mac_util() ? args.mac_util() : &m_own_util),
      m_estimate_timing(estimate_timing) {}

STATUS REGPACK_DSP_PACKER::can_unpack_inputs() { return check(false, nullptr); }
STATUS REGPACK_DSP_PACKER::can_unpack_outputs() { return check(true, nullptr); }
STATUS REGPACK_DSP_PACKER::unpack_inputs() { return unpack(false); }
STATUS REGPACK_DSP_PACKER::unpack_outputs() { return unpack(true); }

std::vector<int> REGPACK_DSP_PACKER::input_ports() const {
  std::vector<int> ports(std::begin(CUT_MAC_INPUT_PORT_TYPES), std::end(CUT_MAC_INPUT_PORT_TYPES));
  if (m_family == DEV_FAMILY_MORROWDALE) ports.insert(ports.end(), std::begin(FAMILY_28_INPUT_PORTS), std::end(FAMILY_28_INPUT_PORTS));
  return ports;
}

bool REGPACK_DSP_PACKER::is_input_port_used(int port) const {
  for (const CDB_ATOM_ITERM* iterm : terms_of(m_dsp, port))
    if (!is_gnd(iterm)) return true;
  return false;
}

bool REGPACK_DSP_PACKER::is_output_port_used(int port) const {
  for (const CDB_ATOM_OTERM* oterm : oterms_of(m_dsp, port))
    if (oterm->has_fanout(CDB_TRAVERSE::FLATTEN)) return true;
  return false;
}

std::vector<int> REGPACK_DSP_PACKER::used_input_ports() const {
  std::vector<int> used;
  for (int port : input_ports())
    if (is_input_port_used(port)) used.push_back(port);
  return used;
}

std::vector<int> REGPACK_DSP_PACKER::used_output_ports() const {
  std::vector<int> used;
  for (int port : CUT_MAC_OUTPUT_PORT_TYPES)
    if (is_output_port_used(port)) used.push_back(port);
  return used;
}

// One clock net for the whole block.
STATUS REGPACK_DSP_PACKER::check_clocks() {
  std::set<const CDB_ATOM_OTERM*> sources;
  for (const CDB_ATOM_ITERM* clock : terms_of(m_dsp, DB_CLOCK))
    if (clock->get_source()) sources.insert(clock->get_source());
  if (sources.empty()) return STATUS_NO_CLOCKS;
  if (sources.size() > 1) return STATUS_MISMATCHED_CLOCKS;
  if (m_util->get_mac_clk_param_type(m_dsp) != CUT_MAC_CLK_PARAM_TYPE_CLKEN) return STATUS_SUCCESS;
  // One clock and several enables: the enables in use must be one signal,
  // since a moved level takes an enable the block's edge may not share.
  std::vector<int> enables;
  auto add = [&](int selection) {
    if (selection > 0) enables.push_back(selection - 1);
  };
  for (int port : used_input_ports()) add(m_util->get_input_port_clock_enable(m_dsp, port, 0));
  for (int stage : {1, 2}) add(m_util->get_input_port_clock_enable(m_dsp, DB_MAC_AX, stage));
  for (int port : used_output_ports()) add(m_util->get_output_port_clock_enable(m_dsp, port));
  for (int index : enables)
    if (!CUT_SIGNAL(m_dsp, DB_ENA, index, 3).matches(CUT_SIGNAL(m_dsp, DB_ENA, enables.front(), 3)))
      return STATUS_MISMATCHED_CLOCK_ENABLES;
  return STATUS_SUCCESS;
}

// The new registers are cleared like the pipeline level (clear 1); moving
// a level across registered inputs needs those cleared alike.
STATUS REGPACK_DSP_PACKER::check_clears(bool forward) {
  const int type = m_util->get_clear_type(m_dsp);
  if (type == CUT_MAC_CLEAR_NONE) return STATUS_SUCCESS;
  if (!forward && m_util->is_input_port_registered(m_dsp, DB_MAC_AX, 0) &&
      (m_util->is_clear_bit_used(m_dsp, 0) != m_util->is_clear_bit_used(m_dsp, 1) ||
       (m_util->is_clear_bit_used(m_dsp, 0) &&
        !CUT_SIGNAL(m_dsp, DB_ACLR, 0, 2).matches(CUT_SIGNAL(m_dsp, DB_ACLR, 1, 2)))))
    return STATUS_MISMATCHED_CLEARS;
  // A register reads its asynchronous clear with another polarity than the
  // block; a family whose registers cannot invert it cannot take the level.
  const int port = type == CUT_MAC_CLEAR_ASYNC ? DB_ACLR : DB_SCLR;
  const CDB_ATOM_ITERM* clear = m_dsp->get_input_term_by_type(DB_ACLR, 1);
  if (!m_util->is_clear_bit_used(m_dsp, 1) || !clear || !clear->get_source()) return STATUS_SUCCESS;
  std::unique_ptr<CDB_ATOM_NODE> prototype(CDB_ATOM_FACTORY::create_node(m_family, CDB_ATOM_FF, false, true));
  const bool flip = CDB_ATOM_FACTORY::prototype_input_polarity(m_family, prototype.get(), port) !=
                    m_dsp->get_input_polarity(DB_ACLR);
  if (clear->is_inverted() != flip &&
      !CDB_ATOM_FACTORY::prototype_has_programmable_inversion(m_family, prototype.get(), port))
    return STATUS_INVERTED_INPUTS;
  return STATUS_SUCCESS;
}

STATUS REGPACK_DSP_PACKER::check_inputs() {
  for (int port : input_ports())
    for (const CDB_ATOM_ITERM* iterm : terms_of(m_dsp, port)) {
      if (iterm->is_logical_vcc()) return STATUS_VCC_INPUT;
      if (iterm->is_inverted() && !iterm->is_vcc_or_gnd()) return STATUS_INVERTED_INPUTS;
    }
  return STATUS_SUCCESS;
}

STATUS REGPACK_DSP_PACKER::check(bool forward, LEVEL* level) {
  if (!m_dsp || !m_dsp->is_mac() || !m_modifier) return STATUS_OTHER;
  const bool stage1 = m_util->is_input_port_registered(m_dsp, DB_MAC_AX, 1);
  const bool stage2 = m_util->is_input_port_registered(m_dsp, DB_MAC_AX, 2);
  if (!stage1 && !stage2) return STATUS_NOTHING_TO_UNPACK;
  if (forward ? used_output_ports().empty() : used_input_ports().empty()) return STATUS_NOTHING_TO_UNPACK;
  if (forward && m_util->is_chainout_adder_used(m_dsp)) return STATUS_CHAIN_OUT_ADDER;
  if (forward && m_util->is_chainout_accum_used(m_dsp)) return STATUS_CHAIN_OUT_ACCUMULATOR;
  if (!forward) {
    bool scan_out = false;
    for (const CDB_ATOM_OTERM* oterm : oterms_of(m_dsp, DB_MAC_SCANOUT)) scan_out |= oterm->has_fanout();
    bool scan_in = false;
    for (const CDB_ATOM_ITERM* iterm : terms_of(m_dsp, DB_MAC_SCANIN)) scan_in |= iterm->get_source() != nullptr;
    if (scan_in || scan_out || m_util->is_scan_chain_used(m_dsp)) return STATUS_SCAN_CHAIN;
  }
  // The controls' own pipelines and the accumulator's feedback would not
  // follow the moved level.
  if (is_input_port_used(DB_MAC_LOADCONST) || is_input_port_used(DB_MAC_ACCUMULATE)) return STATUS_OTHER;
  if (const STATUS status = check_clocks(); status != STATUS_SUCCESS) return status;
  if (forward) {
    int registered = 0;
    const std::vector<int> outputs = used_output_ports();
    for (int port : outputs) registered += m_util->is_output_port_registered(m_dsp, port);
    if (registered != 0 && registered != static_cast<int>(outputs.size()))
      return STATUS_OUTPUTS_INCONSISTENTLY_REGISTERED;
  } else {
    int registered = 0;
    const std::vector<int> inputs = used_input_ports();
    for (int port : inputs) registered += m_util->is_input_port_registered(m_dsp, port, 0);
    if (registered != 0 && registered != static_cast<int>(inputs.size()))
      return STATUS_INPUTS_INCONSISTENTLY_REGISTERED;
    if (const STATUS status = check_inputs(); status != STATUS_SUCCESS) return status;
  }
  if (const STATUS status = check_clears(forward); status != STATUS_SUCCESS) return status;
  if (level) {
    level->stage = forward ? (stage2 ? 2 : 1) : (stage1 ? 1 : 2);
    level->selection = m_util->get_input_port_clock_enable(m_dsp, DB_MAC_AX, level->stage);
    const bool clken = m_util->get_mac_clk_param_type(m_dsp) == CUT_MAC_CLK_PARAM_TYPE_CLKEN;
    level->clock = m_dsp->get_input_term_by_type(DB_CLOCK, clken ? 0 : unsigned(level->selection - 1));
    if (!level->clock || !level->clock->get_source()) return STATUS_NO_CLOCKS;
    if (m_util->get_clear_type(m_dsp) != CUT_MAC_CLEAR_NONE && m_util->is_clear_bit_used(m_dsp, 1))
      level->clear = m_dsp->get_input_term_by_type(DB_ACLR, 1);
  }
  return STATUS_SUCCESS;
}

CDB_ATOM_NODE* REGPACK_DSP_PACKER::new_register(const LEVEL& level, int enable_selection, const char* name) {
  CDB_ATOM_NODE* reg = m_modifier->create_register(m_dsp, level.clock, name);
  if (!reg) return nullptr;
  if (enable_selection > 0)
    if (CDB_ATOM_ITERM* enable = m_dsp->get_input_term_by_type(DB_ENA, unsigned(enable_selection - 1));
        enable && (enable->get_source() || enable->is_vcc_or_gnd()))
      m_modifier->connect_like(enable, reg, DB_ENA, 0, false);
  if (level.clear && (level.clear->get_source() || level.clear->is_vcc_or_gnd())) {
    const bool async = m_util->get_clear_type(m_dsp) == CUT_MAC_CLEAR_ASYNC;
    const DB_INPUT_PORT_TYPE port = async ? DB_ACLR : DB_SCLR;
    const bool flip = reg->get_input_polarity(port) != m_dsp->get_input_polarity(DB_ACLR);
    m_modifier->connect_like(level.clear, reg, port, 0, flip);
  }
  return reg;
}

void REGPACK_DSP_PACKER::switch_stage_off(int stage) {
  if (m_util->get_mac_clk_param_type(m_dsp) == CUT_MAC_CLK_PARAM_TYPE_CLKEN)
    m_modifier->set_input_port_clock_enable(m_dsp, DB_MAC_BY, 0, stage);
  else
    m_modifier->set_input_port_clock(m_dsp, DB_MAC_AX, 0, stage);
}

void REGPACK_DSP_PACKER::set_selection_of_stage0(int port, int selection) {
  if (m_util->get_mac_clk_param_type(m_dsp) == CUT_MAC_CLK_PARAM_TYPE_CLKEN)
    m_modifier->set_input_port_clock_enable(m_dsp, port, selection, 0);
  else
    m_modifier->set_input_port_clock(m_dsp, port, selection, 0);
}

void REGPACK_DSP_PACKER::set_selection_of_output(int port, int selection) {
  if (m_util->get_mac_clk_param_type(m_dsp) == CUT_MAC_CLK_PARAM_TYPE_CLKEN)
    m_modifier->set_output_port_clock_enable(m_dsp, port, selection);
  else
    m_modifier->set_output_port_clock(m_dsp, port, selection);
}

bool REGPACK_DSP_PACKER::unpack_inputs(const LEVEL& level, std::vector<CDB_ATOM_NODE*>& changed) {
  std::vector<std::pair<CDB_ATOM_NODE*, CDB_ATOM_ITERM*>> placed;
  std::vector<CDB_ATOM_ITERM*> terms;
  // Registration is consistent over the used inputs (checked).
  const std::vector<int> ports = used_input_ports();
  const bool edge = m_util->is_input_port_registered(m_dsp, ports.front(), 0);
  for (int port : ports) {
    const int enable = edge ? m_util->get_input_port_clock_enable(m_dsp, port, 0) : level.selection;
    for (CDB_ATOM_ITERM* iterm : terms_of(m_dsp, port)) {
      if (is_gnd(iterm)) continue;
      CDB_ATOM_NODE* reg = new_register(level, enable, "DSP_UNPACK");
      if (!reg) continue;
      m_modifier->connect_like(iterm, reg, DB_DATA_IN, 0, false);
      m_modifier->disconnect(iterm);
      m_modifier->connect(m_modifier->get_or_create_output_term(reg, DB_REG_OUT, 0), iterm);
      m_reporter->report_packed_register(m_dsp, static_cast<DB_INPUT_PORT_TYPE>(port), reg);
      placed.emplace_back(reg, iterm);
      terms.push_back(iterm);
      changed.push_back(reg);
    }
    if (edge) set_selection_of_stage0(port, level.selection);
  }
  switch_stage_off(level.stage);
  return m_modifier->place_input_ffs(placed, terms);
}

bool REGPACK_DSP_PACKER::unpack_outputs(const LEVEL& level, std::vector<CDB_ATOM_NODE*>& changed) {
  std::vector<std::pair<CDB_ATOM_NODE*, CDB_ATOM_OTERM*>> placed;
  std::vector<CDB_ATOM_ITERM*> terms;
  for (int port : used_output_ports()) {
    const bool edge = m_util->is_output_port_registered(m_dsp, port);
    const int enable = edge ? m_util->get_output_port_clock_enable(m_dsp, port) : level.selection;
    for (CDB_ATOM_OTERM* oterm : oterms_of(m_dsp, port)) {
      if (!oterm->has_fanout()) continue;
      std::vector<CDB_ATOM_ITERM*> loads;
      for (CDB_ATOM_ITERM* load : oterm->fanout()) loads.push_back(load);
      CDB_ATOM_NODE* reg = new_register(level, enable, "REG_UNPACK");
      if (!reg) continue;
      // The register's input first: an output keeps a load while its loads
      // move, so that an undo can move them back.
      m_modifier->connect(oterm, m_modifier->get_or_create_input_term(reg, DB_DATA_IN, 0));
      m_modifier->change_iterms_source(m_modifier->get_or_create_output_term(reg, DB_REG_OUT, 0), loads);
      m_reporter->report_packed_register(m_dsp, static_cast<DB_OUTPUT_PORT_TYPE>(port), reg);
      placed.emplace_back(reg, oterm);
      terms.insert(terms.end(), loads.begin(), loads.end());
      changed.push_back(reg);
    }
    if (edge) set_selection_of_output(port, level.selection);
  }
  switch_stage_off(level.stage);
  return m_modifier->place_output_ffs(placed, terms);
}

// The levels on either side of the one that leaves become one register to
// register path: inside the block, or through the block's edge to the new
// fabric registers, which sit at the block. Its estimated delay (the block's
// segments, clock to output and setup) must fit in the present minimum period
// of the block's clock, else the unpacking makes that clock slower.
bool REGPACK_DSP_PACKER::worsens_timing(bool forward, const LEVEL& level) const {
  TDB_NETLIST* tdb = sta_get_current_netlist();
  const TDC_CLOCK_UTIL* clocks = tdc_get_clock_util();
  TDB_NODE* clock_node = tdb && clocks ? tdb->get_tdb_node_from_iterm(level.clock) : nullptr;
  if (!clock_node) return false;
  bool registered[PTI_DSP_OUTPUT_LEVEL] = {};
  for (int port : used_input_ports()) registered[0] |= m_util->is_input_port_registered(m_dsp, port, 0);
  registered[1] = m_util->is_input_port_registered(m_dsp, DB_MAC_AX, 1);
  registered[2] = m_util->is_input_port_registered(m_dsp, DB_MAC_AX, 2);
  for (int port : used_output_ports()) registered[3] |= m_util->is_output_port_registered(m_dsp, port);
  // The nearest levels in use on either side; past the edge the new fabric
  // registers take the place of the level. Forward a path that starts
  // outside the block, backward one that ends outside, is not estimated.
  int from = level.stage - 1, to = level.stage + 1;
  while (from >= 0 && !registered[from]) --from;
  while (to < PTI_DSP_OUTPUT_LEVEL && !registered[to]) ++to;
  if (forward ? from < 0 : to == PTI_DSP_OUTPUT_LEVEL) return false;
  const PTI_DSP_DELAYS& d = pti_dsp_delays(m_family);
  const int delay = d.tco + pti_dsp_span(d, from, to) + d.tsu;
  for (int id : clocks->get_clocks_of_node(clock_node)) {
    TDC_CLOCK_RECORD clock;
    if (clocks->get_clock(id, clock) && clock.tmin > 0 && delay > clock.tmin) return true;
  }
  return false;
}

STATUS REGPACK_DSP_PACKER::unpack(bool forward) {
  LEVEL level;
  STATUS status = check(forward, &level);
  if (status == STATUS_SUCCESS && m_estimate_timing && worsens_timing(forward, level)) status = STATUS_BETTER_ESTIMATED_TIMING;
  if (status != STATUS_SUCCESS) {
    if (m_dsp && m_reporter) {
      if (forward)
        m_reporter->report_packing_failure_reason(m_dsp, static_cast<DB_OUTPUT_PORT_TYPE>(DB_MAC_RESULTA), status);
      else
        m_reporter->report_packing_failure_reason(m_dsp, static_cast<DB_INPUT_PORT_TYPE>(DB_MAC_AX), status);
    }
    return status;
  }
  std::vector<CDB_ATOM_NODE*> changed;
  const bool placed = forward ? unpack_outputs(level, changed) : unpack_inputs(level, changed);
  changed.push_back(m_dsp);
  m_reporter->report_modified_atoms(changed);
  return placed ? STATUS_SUCCESS : STATUS_OTHER;
}

}  // namespace REGPACK
