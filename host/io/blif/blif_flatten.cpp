#include "blif/blif_flatten.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace {

bool has_port(const std::vector<BLIF_PORT>& ports, const std::string& name) {
  return std::any_of(ports.begin(), ports.end(),
                     [&](const BLIF_PORT& p) { return p.name == name; });
}

class BLIF_FLATTENER {
 public:
  explicit BLIF_FLATTENER(const BLIF_DESIGN& design) : m_design(design) {
    for (const BLIF_MODEL& model : design.models) m_models.emplace(model.name, &model);
  }

  BLIF_MODEL flatten() {
    const BLIF_MODEL& top = m_design.models.front();
    BLIF_MODEL flat;
    flat.name = top.name;
    flat.line = top.line;
    flat.inputs = top.inputs;
    flat.outputs = top.outputs;
    std::unordered_map<std::string, std::string> no_ports;
    m_stack.push_back(top.name);
    expand(top, "", no_ports, flat);
    return flat;
  }

 private:
  [[noreturn]] void fail(int line, const std::string& what) const {
    throw BLIF_ERROR(m_design.file, line, what);
  }

  // Copies `model`'s logic into `flat`, renaming nets through `ports` (formal
  // to actual) or else by `prefix`.
  void expand(const BLIF_MODEL& model, const std::string& prefix,
              const std::unordered_map<std::string, std::string>& ports, BLIF_MODEL& flat) {
    auto net = [&](const std::string& name) {
      auto it = ports.find(name);
      return it != ports.end() ? it->second : prefix + name;
    };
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
    for (size_t k = 0; k < model.subckts.size(); ++k) {
      const BLIF_SUBCKT& subckt = model.subckts[k];
      auto found = m_models.find(subckt.model);
      if (found == m_models.end())
        fail(subckt.line, fmt::format("'.subckt' of unknown model '{}'", subckt.model));
      const BLIF_MODEL& child = *found->second;
      if (std::find(m_stack.begin(), m_stack.end(), child.name) != m_stack.end())
        fail(subckt.line, fmt::format("model '{}' instantiates itself", child.name));
      std::unordered_map<std::string, std::string> child_ports;
      for (const auto& [formal, actual] : subckt.connections) {
        const bool is_port = has_port(child.inputs, formal) || has_port(child.outputs, formal);
        if (!is_port)
          fail(subckt.line, fmt::format("model '{}' has no port '{}'", child.name, formal));
        if (!child_ports.emplace(formal, net(actual)).second)
          fail(subckt.line, fmt::format("port '{}' is connected twice", formal));
      }
      for (const BLIF_PORT& input : child.inputs)
        if (!child_ports.count(input.name))
          fail(subckt.line,
               fmt::format("input '{}' of model '{}' is not connected", input.name, child.name));
      m_stack.push_back(child.name);
      expand(child, fmt::format("{}{}_{}/", prefix, child.name, k), child_ports, flat);
      m_stack.pop_back();
    }
  }

  const BLIF_DESIGN& m_design;
  std::unordered_map<std::string, const BLIF_MODEL*> m_models;
  std::vector<std::string> m_stack;
};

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
  for (const BLIF_NAMES& names : flat.names)
    for (const std::string& input : names.inputs) use(input, names.line);
  for (const BLIF_LATCH& latch : flat.latches) {
    use(latch.input, latch.line);
    if (!latch.clock.empty()) use(latch.clock, latch.line);
  }
  std::unordered_set<std::string> outputs;
  for (const BLIF_PORT& output : flat.outputs) {
    use(output.name, output.line);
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
