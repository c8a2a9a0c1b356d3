/*
 * Reads BLIF networks and LUT libraries as text, then times a network and checks its function
 * against a reference. Functions are truth tables of 64-bit words over the reference's n inputs,
 * with input i as variable i. evaluate_cone evaluates recursively from the output and memoises
 * each node. An open set catches loops. The delays must come from read_lut_library, which sorts
 * them fastest first, because the pin pairing depends on that order.
 */
#include "resyn_cone_eval.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <sstream>

namespace {

// More inputs than a resynthesised cone can have (15 signals).
constexpr size_t MAX_INPUTS = 24;

// Timing directives the mapper writes back besides the arrivals it read;
// the evaluator has its own model.
const std::set<std::string> IGNORED_KEYS = {".default_input_arrival", ".default_output_required", ".output_required",
                                            ".default_input_drive", ".input_drive", ".default_output_load",
                                            ".output_load"};

// Logical lines: comments dropped, '\' continuations joined; with the line
// number each starts on.
std::vector<std::pair<int, std::string>> logical_lines(std::istream& in) {
  std::vector<std::pair<int, std::string>> lines;
  std::string line, joined;
  int number = 0, start = 0;
  while (std::getline(in, line)) {
    ++number;
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    // start keeps the first physical line of a logical line, for error messages.
    if (joined.empty()) start = number;
    const bool continued = !line.empty() && line.back() == '\\';
    if (continued) line.pop_back();
    // The appended space keeps the last word of one piece apart from the first of the next.
    joined += line + ' ';
    if (continued) continue;
    // Blank lines are dropped, so every line returned has a words[0] for the callers.
    if (joined.find_first_not_of(" \t\r") != std::string::npos) lines.emplace_back(start, joined);
    joined.clear();
  }
  return lines;
}

std::vector<std::string> split(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

using TABLE = std::vector<uint64_t>;

// Example: n=8 needs 256 bits, which is 4 words. Any n up to 6 fits one word.
size_t table_words(size_t n) { return n > 6 ? size_t{1} << (n - 6) : 1; }

// The truth table of input i of n: bit a is bit i of a.
TABLE input_table(size_t i, size_t n) {
  static constexpr uint64_t PATTERNS[] = {0xaaaaaaaaaaaaaaaaull, 0xccccccccccccccccull, 0xf0f0f0f0f0f0f0f0ull,
                                          0xff00ff00ff00ff00ull, 0xffff0000ffff0000ull, 0xffffffff00000000ull};
  TABLE t(table_words(n));
  // For i of 6 or more, word w is all ones exactly when bit i-6 of w is set. Example: n=8, i=7
  // sets words 2 and 3.
  for (size_t w = 0; w < t.size(); ++w) t[w] = i < 6 ? PATTERNS[i] : (((w >> (i - 6)) & 1) ? ~0ull : 0);
  return t;
}

// Only the first 2^n bits of a one-word table mean anything.
void clear_unused(TABLE& t, size_t n) {
  // Example: n=3 keeps the low 8 bits. At n=6 the whole word is used.
  if (n < 6) t[0] &= (uint64_t{1} << (size_t{1} << n)) - 1;
}

struct NODE_VALUE {
  TABLE table;
  double arrival = 0;
  int depth = 0;
};

}  // namespace

// node points at the current ".names" target so that the cube lines after it attach there. Any dot
// line resets it. net is cleared first, so a failed read leaves it partial.
bool read_blif_network(const std::string& path, BLIF_NETWORK& net, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  net = BLIF_NETWORK{};
  BLIF_NODE* node = nullptr;
  for (const auto& [number, text] : logical_lines(in)) {
    const std::vector<std::string> words = split(text);
    const std::string where = path + ":" + std::to_string(number) + ": ";
    const std::string& key = words[0];
    if (key[0] != '.') {
      if (!node) {
        error = where + "a cube outside a .names";
        return false;
      }
      // A node without fanins has a cube line holding only its output value.
      const bool constant = node->fanins.empty();
      if (words.size() != (constant ? 1u : 2u) || (!constant && words[0].size() != node->fanins.size()) ||
          (words.back() != "0" && words.back() != "1")) {
        error = where + "a malformed cube";
        return false;
      }
      // Each cube overwrites on_set, so the last cube's output column decides.
      node->on_set = words.back() == "1";
      // A constant stores an empty cube, which leaves its term all ones when evaluated.
      node->cubes.push_back(constant ? "" : words[0]);
      continue;
    }
    node = nullptr;
    if (key == ".model") continue;
    if (key == ".end") break;
    if (key == ".inputs") {
      net.inputs.insert(net.inputs.end(), words.begin() + 1, words.end());
    } else if (key == ".outputs") {
      if (net.output.empty() && words.size() > 1) net.output = words[1];
    } else if (key == ".input_arrival" && words.size() >= 3) {
      // Keeps the later of the rise and fall values. A missing fall counts as 0, so
      // ".input_arrival a -50" gives 0.
      net.arrivals[words[1]] = std::max(std::stod(words[2]), words.size() > 3 ? std::stod(words[3]) : 0.0);
    } else if (key == ".names" && words.size() >= 2) {
      // A node is keyed by its output, the last word. The words between it and ".names" are its
      // fanins.
      node = &net.nodes[words.back()];
      node->fanins.assign(words.begin() + 1, words.end() - 1);
    } else if (!IGNORED_KEYS.count(key)) {
      error = where + "\"" + key + "\" is not read here";
      return false;
    }
  }
  if (net.output.empty()) error = path + ": no output";
  return error.empty();
}

bool read_lut_library(const std::string& path, std::map<int, std::vector<double>>& delays, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  delays.clear();
  for (const auto& [number, text] : logical_lines(in)) {
    const std::vector<std::string> words = split(text);
    // A non-numeric size becomes 0 and is rejected below. The area in words[1] is not kept.
    const int size = std::atoi(words[0].c_str());
    // Example: "3 1 10 20 30" has 5 words, which is 3+2.
    if (size < 1 || words.size() != static_cast<size_t>(size) + 2) {
      error = path + ":" + std::to_string(number) + ": expected size, area and one delay per pin";
      return false;
    }
    // A repeated size appends to the same list, which is sorted again.
    std::vector<double>& pins = delays[size];
    for (size_t k = 2; k < words.size(); ++k) pins.push_back(std::stod(words[k]));
    std::sort(pins.begin(), pins.end());
  }
  return true;
}

bool evaluate_cone(const BLIF_NETWORK& net, const BLIF_NETWORK& reference,
                   const std::map<int, std::vector<double>>& delays, CONE_FIGURES& figures, std::string& error) {
  const size_t n = reference.inputs.size();
  if (n > MAX_INPUTS) {
    error = "more than " + std::to_string(MAX_INPUTS) + " inputs";
    return false;
  }
  // Inputs take their variable numbers from the reference's order. A missing arrival counts as 0.
  std::map<std::string, NODE_VALUE> inputs;
  for (size_t i = 0; i < n; ++i) {
    const auto arrival = reference.arrivals.find(reference.inputs[i]);
    inputs[reference.inputs[i]] = {input_table(i, n), arrival == reference.arrivals.end() ? 0 : arrival->second, 0};
  }
  // net may leave reference inputs unused, but it may not read any other input.
  for (const std::string& input : net.inputs)
    if (!inputs.count(input)) {
      error = "input \"" + input + "\" is not an input of the reference";
      return false;
    }

  // Values of one network; luts counts its LUTs reachable from the output.
  const auto evaluate = [&](const BLIF_NETWORK& network, int* luts, NODE_VALUE& out) {
    std::map<std::string, NODE_VALUE> done;
    std::set<std::string> open;
    // Looks up inputs first, then finished nodes. A name met again while still open is a loop.
    std::function<const NODE_VALUE*(const std::string&)> value = [&](const std::string& name) -> const NODE_VALUE* {
      if (const auto in = inputs.find(name); in != inputs.end()) return &in->second;
      if (const auto d = done.find(name); d != done.end()) return &d->second;
      const auto found = network.nodes.find(name);
      if (found == network.nodes.end() || !open.insert(name).second) {
        error = (found == network.nodes.end() ? "no driver of \"" : "a loop through \"") + name + "\"";
        return nullptr;
      }
      const BLIF_NODE& node = found->second;
      std::vector<const NODE_VALUE*> fanins;
      for (const std::string& fanin : node.fanins) {
        fanins.push_back(value(fanin));
        if (!fanins.back()) return nullptr;
      }
      NODE_VALUE v;
      v.table.assign(table_words(n), 0);
      // Each cube is the AND of the fanin tables, complemented where the cube has '0' and skipped
      // where it has '-'. The node is the OR of its cubes.
      for (const std::string& cube : node.cubes) {
        TABLE term(v.table.size(), ~0ull);
        for (size_t k = 0; k < cube.size(); ++k)
          if (cube[k] != '-')
            for (size_t w = 0; w < term.size(); ++w) term[w] &= cube[k] == '1' ? fanins[k]->table[w] : ~fanins[k]->table[w];
        for (size_t w = 0; w < term.size(); ++w) v.table[w] |= term[w];
      }
      if (!node.on_set)
        for (uint64_t& word : v.table) word = ~word;
      // Needed after the complement, so that unused bits stay zero and the table comparison at the
      // end is exact.
      clear_unused(v.table, n);
      if (fanins.empty()) {
        // Minus infinity never wins a max, so a constant adds no time. Its depth stays 0.
        v.arrival = -std::numeric_limits<double>::infinity();
      } else if (fanins.size() == 1 && v.table == fanins[0]->table) {  // a buffer is a wire
        v.arrival = fanins[0]->arrival;
        v.depth = fanins[0]->depth;
      } else {
        // A k-input LUT uses the library line of size k.
        const auto pins = delays.find(static_cast<int>(fanins.size()));
        if (pins == delays.end()) {
          error = "no delays for a LUT of " + std::to_string(fanins.size()) + " inputs";
          return nullptr;
        }
        // The latest input on the fastest pin.
        std::vector<double> arrivals;
        for (const NODE_VALUE* fanin : fanins) {
          arrivals.push_back(fanin->arrival);
          v.depth = std::max(v.depth, fanin->depth + 1);
        }
        // Latest arrival first, paired with the pins sorted fastest first. Example: arrivals {100,
        // 40} on pins {10, 30} give max(110, 70) = 110.
        std::sort(arrivals.rbegin(), arrivals.rend());
        v.arrival = -std::numeric_limits<double>::infinity();
        for (size_t k = 0; k < arrivals.size(); ++k) v.arrival = std::max(v.arrival, arrivals[k] + pins->second[k]);
        // done memoises each node, so a shared LUT is counted once.
        if (luts) ++*luts;
      }
      open.erase(name);
      // done is a std::map, so the pointers callers hold into it stay valid as more nodes are
      // inserted.
      return &(done[name] = std::move(v));
    };
    const NODE_VALUE* result = value(network.output);
    if (result) out = *result;
    return result != nullptr;
  };

  figures = CONE_FIGURES{};
  NODE_VALUE mine, theirs;
  // The reference is evaluated with the same delays, so its LUT sizes must also be in the library.
  // Its LUT count is not kept.
  if (!evaluate(net, &figures.luts, mine) || !evaluate(reference, nullptr, theirs)) return false;
  figures.depth = mine.depth;
  figures.arrival = mine.arrival;
  figures.equivalent = mine.table == theirs.table;
  return true;
}
