/*
 * Writes a timing netlist out as a Liberty library (cells.lib), a Verilog netlist (top.v), one SDF
 * file per corner (c<k>.sdf) and an SDC file (top.sdc). The library holds only zero placeholder
 * delays, so every real number reaches the other side through the SDF. WRITER works in two passes
 * before writing: collect turns cells without arcs into ports, turns the rest into instances, and
 * gives each node a pin name; name_nets then names one net per driving node. Cells of the same
 * shape (pin counts, clock, register data pins, arcs and their senses) share one library cell,
 * named C<n> in order of first appearance.
 */
#include "sta_compare_writer.h"

#include <fmt/format.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <vector>

namespace {

// Liberty header; every delay of the library is a placeholder that the SDF
// replaces.
constexpr const char* LIBRARY_HEAD =
    "library(vesk) {\n  delay_model : table_lookup; time_unit : \"1ps\"; capacitive_load_unit(1, pf);\n"
    "  voltage_unit : \"1V\"; current_unit : \"1mA\"; pulling_resistance_unit : \"1kohm\";\n"
    "  leakage_power_unit : \"1nW\"; nom_process : 1; nom_voltage : 1; nom_temperature : 25;\n"
    "  input_threshold_pct_rise : 50; input_threshold_pct_fall : 50;\n"
    "  output_threshold_pct_rise : 50; output_threshold_pct_fall : 50;\n"
    "  slew_lower_threshold_pct_rise : 20; slew_lower_threshold_pct_fall : 20;\n"
    "  slew_upper_threshold_pct_rise : 80; slew_upper_threshold_pct_fall : 80;\n";
// The SDF IOPATH entries replace these zero cell delays and transitions.
constexpr const char* ZERO_DELAY =
    "cell_rise(scalar) { values(\"0\"); } cell_fall(scalar) { values(\"0\"); }\n"
    "        rise_transition(scalar) { values(\"0\"); } fall_transition(scalar) { values(\"0\"); }";
// Setup and hold limits stay zero here; the SDF SETUP and HOLD checks supply the real values.
constexpr const char* ZERO_CHECK = "rise_constraint(scalar) { values(\"0\"); } fall_constraint(scalar) { values(\"0\"); }";

// Any sense that is neither negative nor non-unate, including an unknown value, is written as
// positive_unate.
const char* sense_name(int sense) {
  return sense == TDB_EDGE_SENSE_NEGATIVE    ? "negative_unate"
         : sense == TDB_EDGE_SENSE_NON_UNATE ? "non_unate"
                                              : "positive_unate";
}

// An SDF triple without the typical value: triple(10, 25) gives "(10::25)".
std::string triple(int min, int max) { return fmt::format("({}::{})", min, max); }
// SDF expects the rise triple first and the fall triple second.
std::string rise_fall(const TDB_4_DELAYS& d) {
  return triple(d.min_rise, d.max_rise) + " " + triple(d.min_fall, d.max_fall);
}
// Adds each of the four delays separately; the SDF pass uses it to fold a clock arc into the
// connection ahead of it.
TDB_4_DELAYS operator+(const TDB_4_DELAYS& a, const TDB_4_DELAYS& b) {
  return {a.max_rise + b.max_rise, a.min_rise + b.min_rise, a.max_fall + b.max_fall, a.min_fall + b.min_fall};
}

// One instance: a timing cell with arcs.
struct INSTANCE {
  // Also names the instance, as u<atom_id>.
  int atom_id;
  // Node ids in cell order; position k becomes pin i<k> or o<k>.
  std::vector<int> inputs, outputs;
  // The cell's single keeper node, or -1 for a cell without a register.
  int keeper = -1;
  int clock_pin = -1;  // index into inputs
  // Set when the clock arc has negative sense, so the register clocks on the falling edge.
  bool falling = false;
  // C<n>, shared by every instance of the same shape.
  std::string cell;  // library cell name
};

// One-shot exporter: build it on a netlist, then call write once.
class WRITER {
 public:
  // An m_index of -1 marks a node that is not an input or output of any instance.
  explicit WRITER(const TDB_NETLIST& tdb) : m_tdb(tdb), m_pin(tdb.get_node_count()), m_index(tdb.get_node_count(), -1) {}

  // collect and name_nets have to run first because every writer reads m_pin, m_net and the
  // instance list. On a failure, error is set and no file is written.
  bool write(const std::filesystem::path& dir, std::string& error) {
    if (!collect(error) || !name_nets(error)) return false;
    std::ofstream(dir / "cells.lib") << library();
    std::ofstream(dir / "top.v") << verilog();
    for (int c = 0; c < m_tdb.get_num_corners(); ++c) std::ofstream(dir / fmt::format("c{}.sdf", c)) << sdf(c);
    std::ofstream(dir / "top.sdc") << sdc();
    return true;
  }

 private:
  // Returns false so that callers can write "return fail(...)".
  bool fail(std::string& error, const std::string& text) {
    error = text;
    return false;
  }

  bool collect(std::string& error) {
    for (int atom_id : m_tdb.get_cell_atom_ids()) {
      const TDB_NETLIST_CELL& cell = *m_tdb.get_cell_from_atom_id(atom_id);
      // A cell has arcs when it holds a keeper or any of its inputs has a fan-out edge that is not
      // interconnect.
      bool arcs = !cell.keeper_ids().empty();
      for (int id : cell.input_ids())
        for (const TDB_EDGE* e : m_tdb.get_node(id)->fanout_edges()) arcs |= !e->is_interconnect();
      if (!arcs) {
        // An I/O pad: its outputs are design inputs, its inputs design outputs.
        for (int id : cell.output_ids()) add_input_port(id);
        // A pad input with no fan-in drives nothing in the design and is left out of the ports.
        for (int id : cell.input_ids())
          if (!m_tdb.get_node(id)->fanin_ids().empty()) m_out_ports.push_back(id), m_pin[id] = port(id);
        continue;
      }
      if (!add_instance(atom_id, cell, error)) return false;
    }
    // Nodes outside every cell (clock sources, for example) may only become input ports; fan-in
    // into one is an error.
    for (int id = 0; id < m_tdb.get_node_count(); ++id) {
      const TDB_NODE* node = m_tdb.get_node(id);
      if (!node || node->get_cell_atom_id() >= 0) continue;
      if (!node->fanin_ids().empty()) return fail(error, fmt::format("node {} outside cells has fan-in", id));
      add_input_port(id);
    }
    for (int id = 0; id < m_tdb.get_node_count(); ++id) {
      const TDB_NODE* node = m_tdb.get_node(id);
      // Port pins are the only pin names that start with "p". Instance pins start with "u", and
      // keepers have no pin name.
      if (!node || m_pin[id].rfind("p", 0) == 0) continue;
      if (m_tdb.input_delay(id) || m_tdb.output_delay(id) || node->is_clock_source())
        return fail(error, fmt::format("node {} has an I/O delay or a clock but is no port", id));
    }
    return true;
  }

  static std::string port(int id) { return fmt::format("p{}", id); }
  void add_input_port(int id) {
    m_in_ports.push_back(id);
    m_pin[id] = port(id);
  }

  // Names the cell's pins and builds its shape. A flip-flop whose data is input 0, whose clock is
  // input 1 and whose one output comes from the keeper gets the shape "2/1 d0 c1r q0".
  bool add_instance(int atom_id, const TDB_NETLIST_CELL& cell, std::string& error) {
    INSTANCE inst{atom_id, cell.input_ids(), cell.output_ids(), -1, -1, false, {}};
    if (cell.keeper_ids().size() > 1) return fail(error, fmt::format("cell {} has several keepers", atom_id));
    if (!cell.keeper_ids().empty()) inst.keeper = cell.keeper_ids()[0];
    const std::string name = fmt::format("u{}", atom_id);
    for (size_t k = 0; k < inst.inputs.size(); ++k) {
      // Inputs and outputs are counted separately, so an input and an output can both have index
      // 0.
      m_index[inst.inputs[k]] = static_cast<int>(k);
      m_pin[inst.inputs[k]] = fmt::format("{}/i{}", name, k);
    }
    for (size_t k = 0; k < inst.outputs.size(); ++k) {
      m_index[inst.outputs[k]] = static_cast<int>(k);
      m_pin[inst.outputs[k]] = fmt::format("{}/o{}", name, k);
    }
    // The shape of the cell names its library cell.
    std::string shape = fmt::format("{}/{}", inst.inputs.size(), inst.outputs.size());
    for (size_t k = 0; k < inst.inputs.size(); ++k) {
      const TDB_NODE* in = m_tdb.get_node(inst.inputs[k]);
      for (const TDB_EDGE* e : in->fanout_edges()) {
        if (e->is_clock_edge()) {
          // A cell is rejected when it has a second clock arc, a non-unate clock, or a clock input
          // that also fans out elsewhere.
          if (inst.clock_pin >= 0 || e->get_sense() == TDB_EDGE_SENSE_NON_UNATE || in->fanout_ids().size() != 1)
            return fail(error, fmt::format("cell {}: a clock pin the library cannot express", atom_id));
          inst.clock_pin = static_cast<int>(k);
          inst.falling = e->get_sense() == TDB_EDGE_SENSE_NEGATIVE;
          shape += fmt::format(" c{}{}", k, inst.falling ? "f" : "r");
        } else if (e->get_dst_id() == inst.keeper) {
          shape += fmt::format(" d{}", k);
        } else if (m_index[e->get_dst_id()] >= 0 && m_tdb.get_node(e->get_dst_id())->get_cell_atom_id() == atom_id) {
          // Records the numeric edge sense, which library_cell later turns back into a
          // timing_sense.
          shape += fmt::format(" a{}-{}s{}", k, m_index[e->get_dst_id()], e->get_sense());
        } else if (!e->is_interconnect()) {
          return fail(error, fmt::format("cell {}: an arc to a node outside its inputs and outputs", atom_id));
        }
      }
    }
    if (inst.keeper >= 0) {
      if (inst.clock_pin < 0) return fail(error, fmt::format("cell {}: a keeper without a clock pin", atom_id));
      // q<k> marks each output that the keeper drives through its clock-to-output arc.
      for (const TDB_EDGE* e : m_tdb.get_node(inst.keeper)->fanout_edges()) shape += fmt::format(" q{}", m_index[e->get_dst_id()]);
    }
    // For a repeated shape, emplace keeps the existing name. Map iterators stay valid when new
    // entries are inserted, so m_shapes keeps the first-seen order.
    auto [it, added] = m_cells.emplace(shape, fmt::format("C{}", m_cells.size()));
    if (added) m_shapes.push_back(it);
    inst.cell = it->second;
    m_instances.push_back(std::move(inst));
    return true;
  }

  // A net per driver, named after the port it is or drives.
  bool name_nets(std::string& error) {
    // A node driving an output port over interconnect takes that port's name. Driving two ports
    // fails. An input port is its own net, and it fails if it also feeds a port directly. Every
    // other driver becomes n<id> and is declared as a wire. Nodes without a pin name, such as
    // keepers, get no net.
    m_net.assign(m_tdb.get_node_count(), "");
    for (int id = 0; id < m_tdb.get_node_count(); ++id) {
      const TDB_NODE* node = m_tdb.get_node(id);
      if (!node || m_pin[id].empty()) continue;
      bool drives = false;
      for (const TDB_EDGE* e : node->fanout_edges()) {
        if (!e->is_interconnect()) continue;
        drives = true;
        const int load = e->get_dst_id();
        if (m_pin[load] != port(load)) continue;
        if (!m_net[id].empty()) return fail(error, fmt::format("node {} drives two ports", id));
        m_net[id] = port(load);
      }
      if (m_pin[id] == port(id)) {
        if (!m_net[id].empty()) return fail(error, fmt::format("port {} drives a port", id));
        m_net[id] = port(id);
      } else if (drives && m_net[id].empty()) {
        m_net[id] = fmt::format("n{}", id);
        m_wires.push_back(m_net[id]);
      }
    }
    return true;
  }

  std::string library() const {
    std::string text = LIBRARY_HEAD;
    // Library cells appear in order of first appearance, C0 first.
    for (const auto& it : m_shapes) text += library_cell(it->second, it->first);
    return text + "}\n";
  }

  // A cell from its shape: "<inputs>/<outputs>" then c<pin><r|f> (clock),
  // d<pin> (data into the register), a<pin>-<output>s<sense>, q<output>.
  static std::string library_cell(const std::string& name, const std::string& shape) {
    int inputs = 0, outputs = 0;
    // The leading "<inputs>/<outputs>" gives the pin counts. Each token after a space is then
    // tried against each pattern in turn.
    std::sscanf(shape.c_str(), "%d/%d", &inputs, &outputs);
    std::vector<std::string> input_text(inputs), output_arcs(outputs), output_function(outputs);
    std::string clock, edge, next_state;
    std::vector<int> data;
    std::vector<bool> registered(outputs, false);
    size_t pos = shape.find(' ');
    while (pos != std::string::npos) {
      const size_t end = shape.find(' ', pos + 1);
      const std::string item = shape.substr(pos + 1, end == std::string::npos ? std::string::npos : end - pos - 1);
      pos = end;
      int k = 0, o = 0, sense = 0;
      char rf = 'r';
      if (std::sscanf(item.c_str(), "c%d%c", &k, &rf) == 2) {
        clock = fmt::format("i{}", k);
        edge = rf == 'f' ? "falling" : "rising";
      } else if (std::sscanf(item.c_str(), "d%d", &k) == 1) {
        data.push_back(k);
      } else if (std::sscanf(item.c_str(), "a%d-%ds%d", &k, &o, &sense) == 3) {
        output_arcs[o] += fmt::format("      timing() {{ related_pin : \"i{}\"; timing_sense : {};\n        {} }}\n", k,
                                      sense_name(sense), ZERO_DELAY);
        // The output function is the XOR of the inputs with arcs to it, or 0 when there are none.
        // For example, "a0-0s… a1-0s…" gives o0 the function "i0 ^ i1".
        output_function[o] += (output_function[o].empty() ? "" : " ^ ") + fmt::format("i{}", k);
      } else if (std::sscanf(item.c_str(), "q%d", &o) == 1) {
        registered[o] = true;
      }
    }
    // Each data pin gets a setup check and a hold check on the clock edge. next_state is the XOR
    // of the data pins, or 0 when there are none.
    for (int k : data) {
      input_text[k] = fmt::format(
          "\n    timing() {{ related_pin : \"{0}\"; timing_type : setup_{1}; {2} }}\n"
          "    timing() {{ related_pin : \"{0}\"; timing_type : hold_{1}; {2} }} ",
          clock, edge, ZERO_CHECK);
      next_state += (next_state.empty() ? "" : " ^ ") + fmt::format("i{}", k);
    }
    std::string text = fmt::format("  cell({}) {{ area : 1;\n", name);
    for (int k = 0; k < inputs; ++k)
      text += fmt::format("    pin(i{}) {{ direction : input; capacitance : 0;{}{}}}\n", k,
                          clock == fmt::format("i{}", k) ? " clock : true; " : "", input_text[k]);
    // The ff group is written only when a clock pin was found; a falling clock is inverted with
    // "!".
    if (!clock.empty())
      text += fmt::format("    ff(IQ, IQN) {{ clocked_on : \"{}{}\"; next_state : \"{}\"; }}\n",
                          edge == "falling" ? "!" : "", clock, next_state.empty() ? "0" : next_state);
    for (int o = 0; o < outputs; ++o) {
      std::string arcs = output_arcs[o];
      // A registered output gets an edge arc from the clock, and its function is the register
      // state IQ.
      if (registered[o])
        arcs += fmt::format("      timing() {{ related_pin : \"{}\"; timing_type : {}_edge;\n        {} }}\n", clock,
                            edge, ZERO_DELAY);
      const std::string function = registered[o] ? "IQ" : output_function[o].empty() ? "0" : output_function[o];
      text += fmt::format("    pin(o{}) {{ direction : output; function : \"{}\";\n{}    }}\n", o, function, arcs);
    }
    return text + "  }\n";
  }

  std::string verilog() const {
    std::vector<std::string> ports;
    for (int id : m_in_ports) ports.push_back(port(id));
    for (int id : m_out_ports) ports.push_back(port(id));
    // The port list names input ports first, then output ports, in collection order.
    std::string text = fmt::format("module top({});\n", fmt::join(ports, ", "));
    for (int id : m_in_ports) text += fmt::format("  input {};\n", port(id));
    for (int id : m_out_ports) text += fmt::format("  output {};\n", port(id));
    for (const std::string& wire : m_wires) text += fmt::format("  wire {};\n", wire);
    for (const INSTANCE& inst : m_instances) {
      std::vector<std::string> pins;
      // Gives the net of the first interconnect driver of the pin, or an empty string when nothing
      // drives it, in which case the pin is left off the instance.
      auto net_into = [&](int id) {
        for (const TDB_EDGE* e : m_tdb.get_node(id)->fanin_edges())
          if (e->is_interconnect()) return m_net[e->get_src_id()];
        return std::string();
      };
      for (size_t k = 0; k < inst.inputs.size(); ++k)
        if (const std::string net = net_into(inst.inputs[k]); !net.empty()) pins.push_back(fmt::format(".i{}({})", k, net));
      for (size_t k = 0; k < inst.outputs.size(); ++k)
        if (!m_net[inst.outputs[k]].empty()) pins.push_back(fmt::format(".o{}({})", k, m_net[inst.outputs[k]]));
      text += fmt::format("  {} u{}({});\n", inst.cell, inst.atom_id, fmt::join(pins, ", "));
    }
    return text + "endmodule\n";
  }

  std::string sdf(int corner) const {
    std::string text =
        "(DELAYFILE\n  (SDFVERSION \"3.0\")\n  (DESIGN \"top\")\n  (DIVIDER /)\n  (TIMESCALE 1ps)\n"
        "  (CELL (CELLTYPE \"top\") (INSTANCE)\n    (DELAY (ABSOLUTE\n";
    // Interconnect entries sit on the top cell and run from each named driver pin to each load
    // pin.
    for (int id = 0; id < m_tdb.get_node_count(); ++id) {
      const TDB_NODE* node = m_tdb.get_node(id);
      if (!node || m_net[id].empty()) continue;
      for (const TDB_EDGE* e : node->fanout_edges()) {
        if (!e->is_interconnect()) continue;
        // A register's clock edge adds to the connection into its clock pin.
        TDB_4_DELAYS d = e->get_4_delays(corner);
        // The library clock pin has no arc of its own, so the clock edge's delay is added onto the
        // wire. For example, a rise of 100 on the wire plus 20 on the clock arc gives 120.
        for (const TDB_EDGE* next : e->get_dst_node()->fanout_edges())
          if (next->is_clock_edge()) d = d + next->get_4_delays(corner);
        text += fmt::format("      (INTERCONNECT {} {} {})\n", m_pin[id], m_pin[e->get_dst_id()], rise_fall(d));
      }
    }
    text += "    ))\n  )\n";
    for (const INSTANCE& inst : m_instances) {
      std::string paths, checks;
      const std::string clock = inst.clock_pin >= 0 ? fmt::format("({} i{})", inst.falling ? "negedge" : "posedge", inst.clock_pin) : "";
      for (size_t k = 0; k < inst.inputs.size(); ++k)
        for (const TDB_EDGE* e : m_tdb.get_node(inst.inputs[k])->fanout_edges()) {
          if (e->is_clock_edge() || e->is_interconnect()) continue;
          const TDB_4_DELAYS d = e->get_4_delays(corner);
          // A data arc into the keeper becomes timing checks. Setup uses the maximum delays for
          // both ends of the triple. Hold uses the negated minimum delays: a min_rise of 15 gives
          // (-15::-15) on the posedge check.
          if (e->get_dst_id() == inst.keeper) {
            checks += fmt::format("      (SETUP (posedge i{0}) {1} {2}) (SETUP (negedge i{0}) {1} {3})\n", k, clock,
                                  triple(d.max_rise, d.max_rise), triple(d.max_fall, d.max_fall));
            checks += fmt::format("      (HOLD (posedge i{0}) {1} {2}) (HOLD (negedge i{0}) {1} {3})\n", k, clock,
                                  triple(-d.min_rise, -d.min_rise), triple(-d.min_fall, -d.min_fall));
          } else {
            // Any other arc is a path from input k to the output at the arc's destination index.
            paths += fmt::format("      (IOPATH i{} o{} {})\n", k, m_index[e->get_dst_id()], rise_fall(d));
          }
        }
      // Clock-to-output paths start from the clock edge, written as (posedge i<k>) or (negedge
      // i<k>).
      if (inst.keeper >= 0)
        for (const TDB_EDGE* e : m_tdb.get_node(inst.keeper)->fanout_edges())
          paths += fmt::format("      (IOPATH {} o{} {})\n", clock, m_index[e->get_dst_id()], rise_fall(e->get_4_delays(corner)));
      text += fmt::format("  (CELL (CELLTYPE \"{}\") (INSTANCE u{})\n", inst.cell, inst.atom_id);
      // Empty DELAY and TIMINGCHECK groups are left out.
      if (!paths.empty()) text += "    (DELAY (ABSOLUTE\n" + paths + "    ))\n";
      if (!checks.empty()) text += "    (TIMINGCHECK\n" + checks + "    )\n";
      text += "  )\n";
    }
    return text + ")\n";
  }

  std::string sdc() const {
    std::string text, groups;
    // Each clock is defined on the port of its source node, using its first two edge times as the
    // waveform.
    for (const TDB_CLOCK& clock : m_tdb.clocks()) {
      text += fmt::format("create_clock -name {} -period {} -waveform {{{} {}}} [get_ports {}]\n", clock.name, clock.period,
                          clock.edge_time(0), clock.edge_time(1), port(clock.source_id));
      groups += fmt::format(" -group {}", clock.name);
    }
    text += "set_propagated_clock [all_clocks]\n";
    // Paths between clocks are not timed.
    if (m_tdb.clocks().size() > 1) text += "set_clock_groups -asynchronous" + groups + "\n";
    // The I/O delays name their clock through the netlist's clock index.
    for (int id : m_in_ports)
      if (const TDB_IO_DELAY* io = m_tdb.input_delay(id))
        text += fmt::format("set_input_delay {} -clock {} [get_ports {}]\n", io->delay, m_tdb.clocks()[io->clock].name, port(id));
    for (int id : m_out_ports)
      if (const TDB_IO_DELAY* io = m_tdb.output_delay(id))
        text += fmt::format("set_output_delay {} -clock {} [get_ports {}]\n", io->delay, m_tdb.clocks()[io->clock].name, port(id));
    return text;
  }

  // Held by reference, so the netlist has to outlive the writer.
  const TDB_NETLIST& m_tdb;
  std::vector<std::string> m_pin;  // per node: "u<atom>/i<k>", "u<atom>/o<k>" or a port; empty for keepers
  std::vector<int> m_index;        // per node: its index among its cell's inputs or outputs
  std::vector<std::string> m_net;  // per driver node
  // The n<id> nets, declared as wires in the Verilog output.
  std::vector<std::string> m_wires;
  std::vector<int> m_in_ports, m_out_ports;
  std::vector<INSTANCE> m_instances;
  std::map<std::string, std::string> m_cells;  // shape -> cell name
  // Shape entries of m_cells in first-seen order, used to keep the library order fixed.
  std::vector<std::map<std::string, std::string>::const_iterator> m_shapes;
};

}  // namespace

// Returns false, with error set, when the netlist holds something the files cannot express.
bool sta_compare_write(const TDB_NETLIST& tdb, const std::filesystem::path& dir, std::string& error) {
  return WRITER(tdb).write(dir, error);
}
