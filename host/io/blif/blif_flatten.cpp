/*
 * Expands every sub-circuit instance under the first model of a BLIF_DESIGN into one flat model,
 * then checks its nets. BLIF_FLATTENER first walks the model graph once, in check_instances, so
 * unknown models, self-instantiation and oversized designs fail before any copying. flatten then
 * pops instances from an explicit stack. For each one, expand copies its covers and latches with
 * renamed nets, moves DSP primitives into the flat model's dsps, and returns the child instances
 * with their port maps. check_drivers runs last, on the finished model, because a net may be used
 * before the element that drives it is copied.
 */
#include "blif/blif_flatten.h"

#include "blif/blif_dsp.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

namespace {

// Cells and sub-circuit instances of the flat design: far beyond what the
// packer and placer take, and a hierarchy that doubles at each level reaches
// it in a few lines.
constexpr uint64_t MAX_FLAT_ELEMENTS = uint64_t{1} << 22;

bool has_port(const std::vector<BLIF_PORT>& ports, const std::string& name) {
  return std::any_of(ports.begin(), ports.end(),
                     [&](const BLIF_PORT& p) { return p.name == name; });
}

class BLIF_FLATTENER {
 public:
  // The pointers point into design.models, so the design must outlive the flattener and stay
  // unresized while it is used.
  explicit BLIF_FLATTENER(const BLIF_DESIGN& design) : m_design(design) {
    for (const BLIF_MODEL& model : design.models) m_models.emplace(model.name, &model);
  }

  // Needs at least one model, which the reader guarantees. The top is expanded with an empty
  // prefix and no port map, so its nets and ports keep their names.
  BLIF_MODEL flatten() {
    const BLIF_MODEL& top = m_design.models.front();
    check_instances(top);
    BLIF_MODEL flat;
    flat.name = top.name;
    flat.line = top.line;
    flat.inputs = top.inputs;
    flat.outputs = top.outputs;
    // Instances in depth-first order, without recursion: a chain of
    // sub-circuits may be thousands of levels deep.
    std::vector<INSTANCE> pending{{&top, "", {}}};
    // One counter for the whole run, shared by reference with every expand call, so instance
    // numbers are unique across the design rather than per parent.
    int count = 0;
    while (!pending.empty()) {
      INSTANCE instance = std::move(pending.back());
      pending.pop_back();
      std::vector<INSTANCE> children = expand(instance, count, flat);
      // Children are pushed in reverse so the parent's first .subckt is popped next, keeping the
      // walk depth first in .subckt order.
      pending.insert(pending.end(), std::make_move_iterator(children.rbegin()),
                     std::make_move_iterator(children.rend()));
    }
    return flat;
  }

 private:
  // A model's copy: its nets renamed through `ports` (formal to actual) or
  // else by `prefix`.
  struct INSTANCE {
    const BLIF_MODEL* model;
    std::string prefix;
    // Formal port to the net it is bound to, already resolved in the parent's names; only ports
    // the .subckt connects appear.
    std::unordered_map<std::string, std::string> ports;
  };

  [[noreturn]] void fail(int line, const std::string& what) const {
    throw BLIF_ERROR(m_design.file, line, what);
  }

  // A .subckt of the primitive's name is a DSP only while the design defines no model of that
  // name; a defined model of that name is expanded like any other.
  bool is_dsp(const BLIF_SUBCKT& subckt) const {
    return subckt.model == BLIF_DSP_PRIMITIVE && !m_models.count(subckt.model);
  }

  const BLIF_MODEL& model_of(const BLIF_SUBCKT& subckt) const {
    auto found = m_models.find(subckt.model);
    if (found == m_models.end())
      fail(subckt.line, fmt::format("'.subckt' of unknown model '{}'", subckt.model));
    return *found->second;
  }

  // Every instantiated model exists, none instantiates itself, directly or
  // through others, and the flat design stays within MAX_FLAT_ELEMENTS: a
  // depth-first walk of the models that sizes each once its children are.
  void check_instances(const BLIF_MODEL& top) const {
    // NEW is never stored: a model absent from `state` is new. OPEN marks models on the current
    // path, DONE those already sized.
    enum { NEW, OPEN, DONE };
    std::unordered_map<const BLIF_MODEL*, int> state{{&top, OPEN}};
    std::unordered_map<const BLIF_MODEL*, uint64_t> size;  // flat elements, saturated
    std::vector<std::pair<const BLIF_MODEL*, size_t>> path{{&top, 0}};
    while (!path.empty()) {
      auto& [model, next] = path.back();
      if (next == model->subckts.size()) {
        // Reached once every .subckt has been visited, so every non-DSP child is DONE and has a
        // size. Each .subckt counts itself, DSPs included, plus its child's flat size. For
        // example, 2 covers, 1 latch and two instances of a child of size 3 give 2 + 1 + 2 + 3 + 3
        // = 11. Sums clamp at MAX_FLAT_ELEMENTS + 1, so shared models nested deeply cannot
        // overflow.
        uint64_t elements = model->names.size() + model->latches.size() + model->subckts.size();
        for (const BLIF_SUBCKT& subckt : model->subckts)
          if (!is_dsp(subckt)) elements = std::min(elements + size.at(&model_of(subckt)), MAX_FLAT_ELEMENTS + 1);
        if (elements > MAX_FLAT_ELEMENTS)
          fail(model->line, fmt::format("model '{}' flattens to more than {} cells and sub-circuit instances, more "
                                        "than a design may hold",
                                        model->name, MAX_FLAT_ELEMENTS));
        size[model] = elements;
        state[model] = DONE;
        path.pop_back();
        continue;
      }
      const BLIF_SUBCKT& subckt = model->subckts[next++];
      if (is_dsp(subckt)) continue;
      const BLIF_MODEL& child = model_of(subckt);
      const int seen = state.count(&child) ? state.at(&child) : NEW;
      // A child still OPEN lies on the current path, so this instantiation closes a cycle; a model
      // naming itself is the shortest such cycle.
      if (seen == OPEN) fail(subckt.line, fmt::format("model '{}' instantiates itself", child.name));
      if (seen == NEW) {
        state[&child] = OPEN;
        path.emplace_back(&child, 0);
      }
    }
  }

  // Copies the instance's logic into `flat` and returns its sub-circuit
  // instances, named "<model>_<n>/" with n counting every instance.
  std::vector<INSTANCE> expand(const INSTANCE& instance, int& count, BLIF_MODEL& flat) const {
    // Port-bound nets take the parent's net and all others get the prefix. For the top the names
    // stay as written; a net s inside "adder_0/" becomes "adder_0/s".
    auto net = [&](const std::string& name) {
      auto it = instance.ports.find(name);
      return it != instance.ports.end() ? it->second : instance.prefix + name;
    };
    const BLIF_MODEL& model = *instance.model;
    for (const BLIF_NAMES& names : model.names) {
      BLIF_NAMES copy = names;
      for (std::string& input : copy.inputs) input = net(input);
      copy.output = net(copy.output);
      flat.names.push_back(std::move(copy));
    }
    for (const BLIF_LATCH& latch : model.latches) {
      BLIF_LATCH copy = latch;
      copy.input = net(copy.input);
      copy.output = net(copy.output);
      if (!copy.clock.empty()) copy.clock = net(copy.clock);
      flat.latches.push_back(std::move(copy));
    }
    std::vector<INSTANCE> children;
    for (const BLIF_SUBCKT& subckt : model.subckts) {
      if (is_dsp(subckt)) {
        BLIF_SUBCKT copy = subckt;
        for (auto& connection : copy.connections) connection.second = net(connection.second);
        blif_check_dsp(copy, m_design.file);
        flat.dsps.push_back(std::move(copy));
        continue;
      }
      const BLIF_MODEL& child = model_of(subckt);
      std::unordered_map<std::string, std::string> child_ports;
      for (const auto& [formal, actual] : subckt.connections) {
        const bool is_port = has_port(child.inputs, formal) || has_port(child.outputs, formal);
        if (!is_port)
          fail(subckt.line, fmt::format("model '{}' has no port '{}'", child.name, formal));
        if (!child_ports.emplace(formal, net(actual)).second)
          fail(subckt.line, fmt::format("port '{}' is connected twice", formal));
      }
      // Every input of the child must be bound. An unbound output is allowed and stays an internal
      // net of the instance under its prefixed name.
      for (const BLIF_PORT& input : child.inputs)
        if (!child_ports.count(input.name))
          fail(subckt.line,
               fmt::format("input '{}' of model '{}' is not connected", input.name, child.name));
      // The number is taken when the parent is expanded. A top with two adder instances yields
      // "adder_0/" and "adder_1/", and the first of these numbers its own children from 2.
      children.push_back({&child, fmt::format("{}_{}/", child.name, count++), std::move(child_ports)});
    }
    return children;
  }

  const BLIF_DESIGN& m_design;
  std::unordered_map<std::string, const BLIF_MODEL*> m_models;
};

// All drivers (input ports, cover and latch outputs, DSP output pins) are recorded before any use
// is checked, so element order does not matter. A driven net with no load passes.
void check_drivers(const BLIF_MODEL& flat, const std::string& file) {
  std::unordered_map<std::string, int> driver_line;
  auto drive = [&](const std::string& net, int line) {
    auto [it, inserted] = driver_line.emplace(net, line);
    if (!inserted)
      throw BLIF_ERROR(file, line,
                       fmt::format("net '{}' is driven twice (also on line {})", net, it->second));
  };
  auto use = [&](const std::string& net, int line) {
    if (!driver_line.count(net))
      throw BLIF_ERROR(file, line, fmt::format("net '{}' has no driver", net));
  };
  for (const BLIF_PORT& input : flat.inputs) drive(input.name, input.line);
  for (const BLIF_NAMES& names : flat.names) drive(names.output, names.line);
  for (const BLIF_LATCH& latch : flat.latches) drive(latch.output, latch.line);
  for (const BLIF_SUBCKT& dsp : flat.dsps)
    for (const auto& [formal, actual] : dsp.connections)
      if (blif_dsp_pin(formal).direction == 1) drive(actual, dsp.line);
  for (const BLIF_NAMES& names : flat.names)
    for (const std::string& input : names.inputs) use(input, names.line);
  for (const BLIF_SUBCKT& dsp : flat.dsps)
    for (const auto& [formal, actual] : dsp.connections)
      if (blif_dsp_pin(formal).direction == 0) use(actual, dsp.line);
  for (const BLIF_LATCH& latch : flat.latches) {
    use(latch.input, latch.line);
    if (!latch.clock.empty()) use(latch.clock, latch.line);
  }
  std::unordered_set<std::string> outputs;
  for (const BLIF_PORT& output : flat.outputs) {
    use(output.name, output.line);
    // An output named like an input would pass the use check through the input's driver, so it is
    // rejected here by scanning all inputs for each output.
    for (const BLIF_PORT& input : flat.inputs)
      if (input.name == output.name)
        throw BLIF_ERROR(file, output.line,
                         fmt::format("port '{}' is both an input and an output", output.name));
    if (!outputs.insert(output.name).second)
      throw BLIF_ERROR(file, output.line, fmt::format("output '{}' is listed twice", output.name));
  }
}

}  // namespace

BLIF_MODEL blif_flatten(const BLIF_DESIGN& design) {
  BLIF_MODEL flat = BLIF_FLATTENER(design).flatten();
  check_drivers(flat, design.file);
  return flat;
}
