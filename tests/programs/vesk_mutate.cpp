// vesk_mutate: one mutant of an input file for scripts/mutation_check.sh.
//
//   vesk_mutate json|text|line SEED INPUT [DICTIONARY]
//
// writes the mutant of INPUT to standard output; the same SEED gives the same
// mutant. "json" edits the value tree of a JSON file (numbers, texts, members
// and array elements); "text" edits lines, tokens and bytes of a text file
// (a netlist, a settings file, a script); "line" edits the tokens of a file's
// first line only and writes one line. Replacement tokens come from a fixed
// list of awkward values and, when given, from DICTIONARY (one word a line,
// e.g. the design's atom names).
#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using JSON = nlohmann::json;

const char* const AWKWARD_WORDS[] = {
    "0",          "-1",          "1",       "2",          "3",     "2147483647", "2147483648", "-2147483648",
    "99999999999", "1e9",        "-1e9",    "1e-9",       "nan",   "inf",        "-inf",       "0x1ffffffffffffffff",
    "ffff",       "0xffff",      "1.9",     "-0",         "x",     "",           "/dev/zero",  "/nonexistent/f",
    "domain",     "all",         "only_dup", "get",       "goto",  "free",       "dup",        "resyn",
    "roll",       "area",        "0.5",     "-1000000",   "4294967296", "|",     "=",          "#"};

// One value is 2^53 + 1, which a double cannot hold exactly; others sit at the 16- and 32-bit
// integer limits and near the ends of the double range.
const double AWKWARD_NUMBERS[] = {0, -1, 1, 2, -2, 2147483647.0, 2147483648.0, -2147483648.0, 9007199254740993.0,
                                  1e300, -1e300, 0.5, -0.5, 1e-300, 65535, 65536, 1e9};

// All choices come from m_random, so the same seed and dictionary give the same sequence of picks
// and so the same mutant.
class MUTATOR {
 public:
  MUTATOR(uint64_t seed, std::vector<std::string> dictionary)
      : m_random(seed), m_dictionary(std::move(dictionary)) {}

  std::string json(const std::string& text) {
    // Parsing with exceptions off turns invalid JSON into a discarded value, which then gets text
    // mutation instead, so any input still yields a mutant.
    JSON root = JSON::parse(text, nullptr, false);
    if (root.is_discarded()) return this->text(text);
    for (int n = edits(); n > 0; --n) mutate_tree(root);
    // dump(1) re-indents with one space, so the layout differs from the input even where no value
    // changed.
    return root.dump(1);
  }

  std::string text(std::string text) {
    for (int n = edits(); n > 0; --n) text = mutate_text(text);
    return text;
  }

  std::string line(const std::string& text) {
    // With no newline, find gives npos and substr keeps the whole text.
    std::vector<std::string> tokens = split(text.substr(0, text.find('\n')));
    for (int n = 1 + pick(2); n > 0; --n) mutate_tokens(tokens);
    return join(tokens) + "\n";
  }

 private:
  // Gives a value in [0, n), or 0 when n <= 0, so callers may pass the size of an empty container.
  int pick(int n) { return n <= 0 ? 0 : static_cast<int>(m_random() % static_cast<uint64_t>(n)); }
  bool chance(int percent) { return pick(100) < percent; }
  // Mostly one edit, so that many mutants still load and reach the stages.
  int edits() { return chance(75) ? 1 : 2 + pick(3); }

  std::string word() {
    // With a dictionary, 40% of words come from it; 3% of the rest are long runs, and all
    // remaining words come from AWKWARD_WORDS.
    if (!m_dictionary.empty() && chance(40)) return m_dictionary[static_cast<size_t>(pick(int(m_dictionary.size())))];
    if (chance(3)) return std::string(static_cast<size_t>(1 + pick(2000)), 'a' + static_cast<char>(pick(26)));
    return AWKWARD_WORDS[pick(int(std::size(AWKWARD_WORDS)))];
  }

  static std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> tokens;
    std::istringstream in(line);
    // Splitting on whitespace collapses runs of blanks and tabs, and join() puts back single
    // spaces, so an edited line loses its spacing.
    for (std::string token; in >> token;) tokens.push_back(token);
    return tokens;
  }

  static std::string join(const std::vector<std::string>& tokens) {
    std::string out;
    for (const std::string& token : tokens) out += (out.empty() ? "" : " ") + token;
    return out;
  }

  void mutate_tokens(std::vector<std::string>& tokens) {
    // at runs to size inclusive so that an insert can append; the cases that touch an existing
    // token clamp it to size - 1, so with 3 tokens at = 3 hits index 2.
    const int at = pick(int(tokens.size()) + 1);
    // Cases 0 to 2 each come up with chance 1/6, and replacement with chance 3/6.
    switch (pick(6)) {
      case 0:  // drop a token
        if (!tokens.empty()) tokens.erase(tokens.begin() + std::min(at, int(tokens.size()) - 1));
        break;
      case 1:  // add one
        tokens.insert(tokens.begin() + at, word());
        break;
      case 2:  // a number nudged
        if (!tokens.empty()) {
          std::string& token = tokens[size_t(std::min(at, int(tokens.size()) - 1))];
          char* end = nullptr;
          const long long value = std::strtoll(token.c_str(), &end, 10);
          // This applies only when strtoll consumed digits. For example, "12abc" becomes "13" or
          // "11" (the value plus 1 - 2 * pick(2)), or "-120", and any suffix is lost.
          if (end != token.c_str()) token = std::to_string(chance(50) ? value + 1 - 2 * pick(2) : -value * 10);
        }
        break;
      default:  // one replaced
        // On an empty list a word is appended, so even a blank line changes.
        if (!tokens.empty()) tokens[size_t(std::min(at, int(tokens.size()) - 1))] = word();
        else tokens.push_back(word());
    }
  }

  std::string mutate_text(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // An empty input becomes one empty line, so at always indexes a real line.
    if (lines.empty()) lines.push_back("");
    const size_t at = size_t(pick(int(lines.size())));
    // Cases 0 to 4 each come up with chance 10%, and a token edit of one line with chance 50%.
    switch (pick(10)) {
      case 0:
        lines.erase(lines.begin() + long(at));
        break;
      case 1:
        lines.insert(lines.begin() + long(at), lines[size_t(pick(int(lines.size())))]);
        break;
      case 2:
        std::swap(lines[at], lines[size_t(pick(int(lines.size())))]);
        break;
      case 3: {  // cut short
        const std::string whole = join_lines(lines);
        // Keeps a prefix of 0 to size bytes, which may end mid-line or drop the final newline.
        return whole.substr(0, size_t(pick(int(whole.size()) + 1)));
      }
      case 4: {  // one byte changed
        std::string whole = join_lines(lines);
        if (!whole.empty()) {
          const char bytes[] = {'\0', '\r', '\n', '\t', ' ', '\\', '"', '.', '=', '#', '\xff', '\x80', '1', '-'};
          whole[size_t(pick(int(whole.size())))] = bytes[pick(int(sizeof bytes))];
        }
        return whole;
      }
      default: {
        std::vector<std::string> tokens = split(lines[at]);
        mutate_tokens(tokens);
        lines[at] = join(tokens);
      }
    }
    // Every line gets a trailing '\n', so an input without a final newline gains one.
    return join_lines(lines);
  }

  static std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
  }

  // Every value of the tree, in document order.
  static void collect(JSON& value, std::vector<JSON*>& out) {
    // The pointers stay valid because mutate_tree collects them afresh for each edit and changes
    // one value.
    out.push_back(&value);
    if (value.is_structured())
      for (JSON& child : value) collect(child, out);
  }

  void mutate_tree(JSON& root) {
    std::vector<JSON*> values;
    collect(root, values);
    // The root is among the candidates, so the whole document can be replaced.
    JSON& value = *values[size_t(pick(int(values.size())))];
    if (value.is_number() && chance(80)) {
      // 30% of integers are nudged by one either way; all other numbers get an AWKWARD_NUMBERS
      // value, which may turn an integer into a float.
      if (chance(30) && value.is_number_integer())
        value = value.get<int64_t>() + 1 - 2 * pick(2);
      else
        value = AWKWARD_NUMBERS[pick(int(std::size(AWKWARD_NUMBERS)))];
    } else if (value.is_string() && chance(80)) {
      std::vector<JSON*> texts;
      for (JSON* other : values)
        if (other->is_string()) texts.push_back(other);
      // texts always holds value itself, so it is never empty; half the time another string of the
      // document is copied in.
      value = chance(50) ? *texts[size_t(pick(int(texts.size())))] : JSON(word());
    } else if (value.is_boolean() && chance(80)) {
      value = !value.get<bool>();
    } else if (value.is_object() && !value.empty() && chance(80)) {
      auto member = std::next(value.begin(), pick(int(value.size())));
      const std::string key = member.key();
      JSON held = *member;
      // The member is removed, and half the time it comes back under a misspelt key. The new key
      // can equal the old one: for "Name", position 0 may get toupper('N').
      value.erase(key);
      if (chance(50)) {  // renamed: a misspelling
        std::string typo = key;
        typo[size_t(pick(int(typo.size())))] = chance(50) ? char(std::toupper(typo[0])) : 'x';
        value[typo] = std::move(held);
      }
    } else if (value.is_array() && !value.empty() && chance(80)) {
      const size_t at = size_t(pick(int(value.size())));
      switch (pick(3)) {
        case 0:
          value.erase(at);
          break;
        case 1:
          // A copy of element at goes to any position from 0 to size.
          value.insert(value.begin() + long(pick(int(value.size()) + 1)), JSON(value[at]));
          break;
        default:
          // Both indices can be the same, which leaves the array unchanged.
          std::swap(value[at], value[size_t(pick(int(value.size())))]);
      }
    } else {  // another kind of value
      // This branch also takes the 20% misses, nulls, and empty objects and arrays; the new value
      // may have the same kind as the old.
      const JSON kinds[] = {nullptr, JSON::array(), JSON::object(), "", -1, true, JSON::array({0, 0})};
      value = kinds[pick(int(std::size(kinds)))];
    }
  }

  // The output sequence of mt19937_64 is fixed by the standard, so a seed gives the same mutant
  // with any conforming library.
  std::mt19937_64 m_random;
  std::vector<std::string> m_dictionary;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr, "usage: vesk_mutate json|text|line SEED INPUT [DICTIONARY]\n");
    return 2;
  }
  const std::string mode = argv[1];
  // Binary mode passes bytes such as '\r' through unchanged.
  std::ifstream in(argv[3], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "vesk_mutate: cannot read %s\n", argv[3]);
    return 2;
  }
  const std::string input((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::string> dictionary;
  if (argc == 5) {
    std::ifstream words(argv[4]);
    // Empty lines are skipped, so dictionary words are never empty.
    for (std::string word; std::getline(words, word);)
      if (!word.empty()) dictionary.push_back(word);
  }
  MUTATOR mutator(std::stoull(argv[2]), std::move(dictionary));
  if (mode == "json")
    std::cout << mutator.json(input);
  else if (mode == "text")
    std::cout << mutator.text(input);
  else if (mode == "line")
    std::cout << mutator.line(input);
  else {
    // The mode is checked only after the input file is read, so an unreadable file is reported
    // first.
    std::fprintf(stderr, "vesk_mutate: unknown mode '%s'\n", mode.c_str());
    return 2;
  }
  return 0;
}
