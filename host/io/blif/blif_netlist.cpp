#include "blif/blif_netlist.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "blif/blif_dsp.h"
#include "blif/blif_lutmask.h"
#include "cdb/cdb_atom_netlist.h"
#include "cga/cga.h"

namespace {

// Global-signal type of clock inputs: a global clock network.
constexpr int GLOBAL_CLOCK = 1;

class BLIF_NETLIST_BUILDER {
 public:
  explicit BLIF_NETLIST_BUILDER(const BLIF_MODEL& model) : m_model(model) {}

  BLIF_NETLIST build() {
    m_result.netlist = std::make_shared<CDB_ATOM_NETLIST>();
    for (const BLIF_NAMES& names : m_model.names) m_names.insert(names.output);
    for (const BLIF_LATCH& latch : m_model.latches) m_names.insert(latch.output);
    for (const BLIF_SUBCKT& dsp : m_model.dsps)
      for (const auto& [formal, actual] : dsp.connections)
        if (blif_dsp_pin(formal).direction == 1) m_names.insert(actual);
    for (const BLIF_PORT& output : m_model.outputs) m_port_names.insert(output.name);
    CDB_ATOM_NETLIST& netlist = *m_result.netlist;
    for (const BLIF_PORT& input : m_model.inputs) add_input_pad(input.name);
    const bool needs_default_clock =
        std::any_of(m_model.latches.begin(), m_model.latches.end(),
                    [](const BLIF_LATCH& l) { return l.clock.empty(); });
    if (needs_default_clock) {
      m_default_clock = unused_net_name(BLIF_DEFAULT_CLOCK);
      add_input_pad(m_default_clock);
    }
    find_enables();
    for (const BLIF_NAMES& names : m_model.names) {
      if (m_enable_muxes.count(&names)) continue;
      CDB_ATOM_NODE* lut =
          netlist.create_node(CDB_ATOM_LCELL_COMB, atom_name(names.output, "~lut"));
      lut->set_lutmask(CDB_LUTMASK(6, blif_cover_lutmask(names)));
      m_drivers.emplace(names.output, lut->create_output_term(DB_COMB_OUT));
      for (size_t j = 0; j < names.inputs.size(); ++j)
        m_loads.emplace_back(lut->create_input_term(static_cast<DB_INPUT_PORT_TYPE>(DB_DATAA + j)),
                             &names.inputs[j]);
    }
    std::vector<std::string> clock_nets;
    for (const BLIF_LATCH& latch : m_model.latches) {
      CDB_ATOM_NODE* reg = netlist.create_node(CDB_ATOM_FF, atom_name(latch.output, "~reg"));
      m_drivers.emplace(latch.output, reg->create_output_term(DB_REG_OUT));
      set_power_up(reg, latch.init);
      CDB_ATOM_ITERM* clock = reg->create_input_term(DB_CLOCK);
      clock->set_inverted(latch.type == BLIF_LATCH_TYPE::FALLING_EDGE);
      clock->set_global(GLOBAL_CLOCK);
      const std::string& clock_net = latch.clock.empty() ? m_default_clock : latch.clock;
      m_loads.emplace_back(clock, &clock_net);
      if (std::find(clock_nets.begin(), clock_nets.end(), clock_net) == clock_nets.end())
        clock_nets.push_back(clock_net);
      const auto mux = m_enables.find(&latch);
      if (mux == m_enables.end()) {
        m_loads.emplace_back(reg->create_input_term(DB_DATA_IN), &latch.input);
        continue;
      }
      m_loads.emplace_back(reg->create_input_term(DB_DATA_IN), mux->second.data);
      CDB_ATOM_ITERM* enable = reg->create_input_term(DB_ENA);
      enable->set_inverted(mux->second.active_low);
      m_loads.emplace_back(enable, mux->second.enable);
    }
    for (const BLIF_SUBCKT& dsp : m_model.dsps) add_dsp(dsp, clock_nets);
    for (const BLIF_PORT& output : m_model.outputs) {
      CDB_ATOM_NODE* pad = netlist.create_node(CDB_ATOM_IO_PAD, output.name);
      m_loads.emplace_back(pad->create_input_term(DB_DATA_IN), &output.name);
    }
    for (const auto& [iterm, net] : m_loads) netlist.connect(driver_of(*net), iterm);
    std::vector<CDB_ATOM_OTERM*> direct;
    for (const std::string& net : clock_nets) {
      direct.push_back(driver_of(net));
      direct.back()->set_global(true);
    }
    for (CDB_ATOM_OTERM* driver : direct) {
      CDB_ATOM_OTERM* source = clock_source(driver, direct);
      const bool known = std::any_of(m_result.clocks.begin(), m_result.clocks.end(),
                                     [&](const BLIF_CLOCK& c) { return c.source == source; });
      if (known) continue;
      auto net = std::find_if(m_drivers.begin(), m_drivers.end(), [&](const auto& d) { return d.second == source; });
      m_result.clocks.push_back({net->first, source});
    }
    return std::move(m_result);
  }

 private:
  struct ENABLE {
    const std::string* enable;
    const std::string* data;
    bool active_low;
  };

  // The model is checked, so every load has a driver; a builder fault that
  // left one without is named rather than failing a lookup.
  CDB_ATOM_OTERM* driver_of(const std::string& net) const {
    const auto found = m_drivers.find(net);
    if (found == m_drivers.end()) throw std::runtime_error(fmt::format("net '{}' has no driver", net));
    return found->second;
  }

  // A latch whose input is a three-input cover of its own output, a data
  // net and an enable net that computes enable ? data : output (or the same
  // with the enable low), and that feeds nothing else, is a register with a
  // clock enable: synthesis writes enables so, as BLIF has none. Every load
  // counts: latch clocks and DSP pins as much as LUT and latch inputs.
  void find_enables() {
    std::unordered_map<std::string, int> loads;
    for (const BLIF_NAMES& names : m_model.names)
      for (const std::string& input : names.inputs) ++loads[input];
    for (const BLIF_LATCH& latch : m_model.latches) {
      ++loads[latch.input];
      if (!latch.clock.empty()) ++loads[latch.clock];
    }
    for (const BLIF_SUBCKT& dsp : m_model.dsps)
      for (const auto& [formal, actual] : dsp.connections)
        if (blif_dsp_pin(formal).direction != 1) ++loads[actual];
    for (const BLIF_PORT& output : m_model.outputs) ++loads[output.name];
    std::unordered_map<std::string, const BLIF_NAMES*> covers;
    for (const BLIF_NAMES& names : m_model.names) covers.emplace(names.output, &names);
    for (const BLIF_LATCH& latch : m_model.latches) {
      const auto cover = covers.find(latch.input);
      if (cover == covers.end() || loads[latch.input] != 1) continue;
      const BLIF_NAMES& mux = *cover->second;
      const auto own = std::find(mux.inputs.begin(), mux.inputs.end(), latch.output);
      if (mux.inputs.size() != 3 || own == mux.inputs.end()) continue;
      const int q = static_cast<int>(own - mux.inputs.begin());
      const uint64_t mask = blif_cover_lutmask(mux);
      // Input j of the mask's index is high when bit j is clear.
      const auto value = [&](int e, bool ev, int d, bool dv, bool qv) {
        const int index = (ev ? 0 : 1 << e) | (dv ? 0 : 1 << d) | (qv ? 0 : 1 << q);
        return ((mask >> index) & 1u) != 0;
      };
      for (int e = 0; e < 3; ++e) {
        const int d = 3 - e - q;
        if (e == q || mux.inputs[e] == mux.inputs[d] || mux.inputs[e] == latch.output) continue;
        bool high = true, low = true;
        for (int bits = 0; bits < 8; ++bits) {
          const bool ev = bits & 1, dv = bits & 2, qv = bits & 4;
          high &= value(e, ev, d, dv, qv) == (ev ? dv : qv);
          low &= value(e, ev, d, dv, qv) == (ev ? qv : dv);
        }
        if (!high && !low) continue;
        m_enables[&latch] = {&mux.inputs[e], &mux.inputs[d], !high};
        m_enable_muxes.insert(&mux);
        break;
      }
    }
  }

  // Atom names are unique: a net that is also an output port leaves its
  // name to the port's pad, and its driver takes `suffix` (more '~' when
  // even that is taken).
  std::string atom_name(const std::string& net, const char* suffix) const {
    if (!m_port_names.count(net)) return net;
    std::string name = net + suffix;
    while (m_names.count(name) || m_port_names.count(name)) name += '~';
    return name;
  }

  // `base`, or `base_1`, `base_2`, ...: the first that names no net.
  std::string unused_net_name(const std::string& base) const {
    std::unordered_set<std::string> nets = m_names;
    for (const BLIF_PORT& input : m_model.inputs) nets.insert(input.name);
    std::string name = base;
    for (int n = 1; nets.count(name); ++n) name = fmt::format("{}_{}", base, n);
    return name;
  }

  // The clock behind a clock net: a net driven through LUTs (a gated clock)
  // takes its clock from an input pad in the LUTs' fan-in, preferring one
  // that clocks latches directly, else the first in input order; a net with
  // no pad behind it (driven by a latch, or by logic of latches) is a clock
  // of its own.
  static CDB_ATOM_OTERM* clock_source(CDB_ATOM_OTERM* driver, const std::vector<CDB_ATOM_OTERM*>& direct) {
    std::vector<CDB_ATOM_OTERM*> pads;
    std::vector<CDB_ATOM_OTERM*> stack{driver};
    std::unordered_set<CDB_ATOM_OTERM*> seen{driver};
    while (!stack.empty()) {
      CDB_ATOM_OTERM* out = stack.back();
      stack.pop_back();
      const CDB_ATOM_NODE* node = out->get_my_node();
      if (node->is_io_pad()) pads.push_back(out);
      if (!node->is_lcell_comb()) continue;
      std::vector<CDB_ATOM_OTERM*> inputs;
      for (const CDB_ATOM_ITERM* iterm : node->iterms())
        if (CDB_ATOM_OTERM* source = iterm->get_source(); source && seen.insert(source).second)
          inputs.push_back(source);
      stack.insert(stack.end(), inputs.rbegin(), inputs.rend());
    }
    for (CDB_ATOM_OTERM* pad : pads)
      if (std::find(direct.begin(), direct.end(), pad) != direct.end()) return pad;
    return pads.empty() ? driver : pads.front();
  }

  // Initial values 2 and 3 leave the power-up value open.
  static void set_power_up(CDB_ATOM_NODE* reg, BLIF_INIT init) {
    if (init == BLIF_INIT::ONE) reg->set_power_up_high(true);
    if (init == BLIF_INIT::DONT_CARE || init == BLIF_INIT::UNKNOWN)
      cga_current_interface()->set_bool_data(reg, CGA_BOOL_DATA_POWER_UP_DONT_CARE, true);
  }

  // Named after its first output net (all of its nets were kept from the
  // cover and latch names).
  void add_dsp(const BLIF_SUBCKT& dsp, std::vector<std::string>& clock_nets) {
    std::string name = fmt::format("dsp_{}", dsp.line);
    for (const auto& [formal, actual] : dsp.connections)
      if (blif_dsp_pin(formal).direction == 1) {
        name = atom_name(actual, "~dsp");
        break;
      }
    CDB_ATOM_NODE* atom = m_result.netlist->create_node(CDB_ATOM_MAC, name);
    blif_set_dsp_parameters(dsp, atom);
    for (const auto& [formal, actual] : dsp.connections) {
      const BLIF_DSP_PIN pin = blif_dsp_pin(formal);
      if (pin.direction == 1) {
        m_drivers.emplace(actual, atom->create_output_term(pin.port, pin.bit));
        continue;
      }
      CDB_ATOM_ITERM* iterm = atom->create_input_term(pin.port, pin.bit);
      m_loads.emplace_back(iterm, &actual);
      if (pin.port != DB_CLOCK) continue;
      iterm->set_global(GLOBAL_CLOCK);
      if (std::find(clock_nets.begin(), clock_nets.end(), actual) == clock_nets.end()) clock_nets.push_back(actual);
    }
  }

  void add_input_pad(const std::string& name) {
    CDB_ATOM_NODE* pad = m_result.netlist->create_node(CDB_ATOM_IO_PAD, name);
    m_drivers.emplace(name, pad->create_output_term(DB_COMB_OUT));
  }

  const BLIF_MODEL& m_model;
  std::string m_default_clock;
  BLIF_NETLIST m_result;
  std::unordered_set<std::string> m_names;       // nets driven by covers and latches
  std::unordered_set<std::string> m_port_names;  // output ports
  std::unordered_map<std::string, CDB_ATOM_OTERM*> m_drivers;
  std::vector<std::pair<CDB_ATOM_ITERM*, const std::string*>> m_loads;
  std::unordered_map<const BLIF_LATCH*, ENABLE> m_enables;
  std::unordered_set<const BLIF_NAMES*> m_enable_muxes;  // folded into their latch
};

}  // namespace

BLIF_NETLIST blif_build_netlist(const BLIF_MODEL& model) {
  return BLIF_NETLIST_BUILDER(model).build();
}
