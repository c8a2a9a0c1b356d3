#include "blif/blif_netlist.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "blif/blif_lutmask.h"
#include "cdb/cdb_atom_netlist.h"
#include "cga/cga.h"

namespace {

// Global-signal type of clock inputs: a global clock network.
constexpr int GLOBAL_CLOCK = 1;

class BLIF_NETLIST_BUILDER {
 public:
  BLIF_NETLIST_BUILDER(const BLIF_MODEL& model, const std::string& file)
      : m_model(model), m_file(file) {}

  BLIF_NETLIST build() {
    m_result.netlist = std::make_shared<CDB_ATOM_NETLIST>();
    for (const BLIF_NAMES& names : m_model.names) m_names.insert(names.output);
    for (const BLIF_LATCH& latch : m_model.latches) m_names.insert(latch.output);
    for (const BLIF_PORT& output : m_model.outputs) m_port_names.insert(output.name);
    CDB_ATOM_NETLIST& netlist = *m_result.netlist;
    for (const BLIF_PORT& input : m_model.inputs) add_input_pad(input.name);
    const bool needs_default_clock =
        std::any_of(m_model.latches.begin(), m_model.latches.end(),
                    [](const BLIF_LATCH& l) { return l.clock.empty(); });
    if (needs_default_clock) {
      if (m_drivers.count(BLIF_DEFAULT_CLOCK))
        throw BLIF_ERROR(
            m_file, m_model.line,
            fmt::format("net '{}' is reserved for latches without a clock", BLIF_DEFAULT_CLOCK));
      add_input_pad(BLIF_DEFAULT_CLOCK);
    }
    for (const BLIF_NAMES& names : m_model.names) {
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
      m_loads.emplace_back(reg->create_input_term(DB_DATA_IN), &latch.input);
    }
    for (const BLIF_PORT& output : m_model.outputs) {
      CDB_ATOM_NODE* pad = netlist.create_node(CDB_ATOM_IO_PAD, output.name);
      m_loads.emplace_back(pad->create_input_term(DB_DATA_IN), &output.name);
    }
    // The model is checked: every load has exactly one driver.
    for (const auto& [iterm, net] : m_loads) netlist.connect(m_drivers.at(*net), iterm);
    for (const std::string& net : clock_nets) {
      CDB_ATOM_OTERM* source = m_drivers.at(net);
      source->set_global(true);
      m_result.clocks.push_back({net, source});
    }
    return std::move(m_result);
  }

 private:
  // Atom names are unique: a net that is also an output port leaves its
  // name to the port's pad, and its driver takes `suffix` (more '~' when
  // even that is taken).
  std::string atom_name(const std::string& net, const char* suffix) const {
    if (!m_port_names.count(net)) return net;
    std::string name = net + suffix;
    while (m_names.count(name) || m_port_names.count(name)) name += '~';
    return name;
  }

  // Initial values 2 and 3 leave the power-up value open.
  static void set_power_up(CDB_ATOM_NODE* reg, BLIF_INIT init) {
    if (init == BLIF_INIT::ONE) reg->set_power_up_high(true);
    if (init == BLIF_INIT::DONT_CARE || init == BLIF_INIT::UNKNOWN)
      cga_current_interface()->set_bool_data(reg, CGA_BOOL_DATA_POWER_UP_DONT_CARE, true);
  }

  void add_input_pad(const std::string& name) {
    CDB_ATOM_NODE* pad = m_result.netlist->create_node(CDB_ATOM_IO_PAD, name);
    m_drivers.emplace(name, pad->create_output_term(DB_COMB_OUT));
  }

  const BLIF_MODEL& m_model;
  const std::string& m_file;
  const std::string m_default_clock = BLIF_DEFAULT_CLOCK;
  BLIF_NETLIST m_result;
  std::unordered_set<std::string> m_names;       // nets driven by covers and latches
  std::unordered_set<std::string> m_port_names;  // output ports
  std::unordered_map<std::string, CDB_ATOM_OTERM*> m_drivers;
  std::vector<std::pair<CDB_ATOM_ITERM*, const std::string*>> m_loads;
};

}  // namespace

BLIF_NETLIST blif_build_netlist(const BLIF_MODEL& model, const std::string& file) {
  return BLIF_NETLIST_BUILDER(model, file).build();
}
