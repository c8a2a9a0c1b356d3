/*
 * Parses BLIF text into a BLIF_DESIGN. next turns physical lines into statements: it cuts '#'
 * comments, joins lines ending in '\' and skips empty lines. A one-statement push-back slot lets
 * read_names and read_model stop at a directive they do not own and leave it for their caller.
 * read takes .model statements, and read_model dispatches each directive of one model. read_names,
 * read_latch and read_subckt each parse their statement, and for .names also the cover rows that
 * follow. Malformed input throws BLIF_ERROR naming the statement's first line.
 */
#include "blif/blif_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <unordered_set>

#include "fio/fio.h"

BLIF_ERROR::BLIF_ERROR(const std::string& file, int line, const std::string& what)
    : std::runtime_error(line > 0 ? fmt::format("{}:{}: {}", file, line, what)
                                  : fmt::format("{}: {}", file, what)) {}

namespace {

// Annotations that the suites and synthesis tools write and that do not
// change the logic.
constexpr std::array<std::string_view, 18> IGNORED_DIRECTIVES = {".wire_load_slope",
                                                                 ".wire",
                                                                 ".input_arrival",
                                                                 ".output_required",
                                                                 ".default_input_arrival",
                                                                 ".default_output_required",
                                                                 ".input_drive",
                                                                 ".output_load",
                                                                 ".default_input_drive",
                                                                 ".default_output_load",
                                                                 ".max_input_load",
                                                                 ".default_max_input_load",
                                                                 ".area",
                                                                 ".delay",
                                                                 ".clock",
                                                                 ".attr",
                                                                 ".param",
                                                                 ".cname"};

// One statement after continuations are joined and comments removed.
struct STATEMENT {
  std::vector<std::string> tokens;
  // The number of the statement's first physical line, so a continued statement reports where it
  // began.
  int line = 0;
};

class BLIF_READER {
 public:
  BLIF_READER(const std::string& text, const std::string& file, int max_lut_inputs)
      : m_text(text), m_file(file), m_max_lut_inputs(max_lut_inputs) {}

  BLIF_DESIGN read() {
    BLIF_DESIGN design;
    design.file = m_file;
    std::unordered_set<std::string> model_names;
    STATEMENT s;
    while (next(s)) {
      // Every statement outside a model must open one; read_model stops at the next .model, at
      // .end or at the end of the text.
      if (s.tokens[0] != ".model") fail(s.line, fmt::format("'{}' outside a .model", s.tokens[0]));
      BLIF_MODEL model = read_model(s);
      if (!model_names.insert(model.name).second)
        fail(s.line, fmt::format("model '{}' is defined twice", model.name));
      design.models.push_back(std::move(model));
    }
    if (design.models.empty()) fail(m_line, "no .model in the file");
    return design;
  }

 private:
  [[noreturn]] void fail(int line, const std::string& what) const {
    throw BLIF_ERROR(m_file, line, what);
  }

  // Reads the next non-empty statement; false at the end of the text.
  bool next(STATEMENT& s) {
    // A pushed-back statement is handed out once, before any new text is read.
    if (m_has_pushed_back) {
      m_has_pushed_back = false;
      s = m_pushed_back;
      return true;
    }
    s.tokens.clear();
    bool continued = false;
    while (m_pos < m_text.size()) {
      size_t end = m_text.find('\n', m_pos);
      if (end == std::string::npos) end = m_text.size();
      std::string_view line(m_text.data() + m_pos, end - m_pos);
      m_pos = end + 1;
      ++m_line;
      if (!continued) s.line = m_line;
      if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
      while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
        line.remove_suffix(1);
      // Trailing spaces are trimmed first, so a backslash followed only by spaces also continues.
      continued = !line.empty() && line.back() == '\\';
      if (continued) line.remove_suffix(1);
      split(line, s.tokens);
      // Lines with no tokens are skipped, and s.line is set again at the next line, so blank and
      // comment lines never become a statement's line.
      if (!continued && !s.tokens.empty()) return true;
    }
    if (continued) fail(s.line, "the file ends inside a '\\' continuation");
    // A statement is returned only with at least one token, so callers may read tokens[0] and its
    // first character.
    return !s.tokens.empty();
  }

  // One slot: each caller pushes back at most one statement before next is called again.
  void push_back(const STATEMENT& s) {
    m_pushed_back = s;
    m_has_pushed_back = true;
  }

  // Appends rather than replaces, which is how continuation lines add to one token list.
  static void split(std::string_view line, std::vector<std::string>& tokens) {
    size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
      size_t start = i;
      while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
      if (i > start) tokens.emplace_back(line.substr(start, i - start));
    }
  }

  BLIF_MODEL read_model(const STATEMENT& header) {
    if (header.tokens.size() != 2) fail(header.line, "'.model' needs exactly one name");
    BLIF_MODEL model;
    model.name = header.tokens[1];
    model.line = header.line;
    STATEMENT s;
    while (next(s)) {
      const std::string& directive = s.tokens[0];
      if (directive == ".end") {
        if (s.tokens.size() != 1) fail(s.line, "'.end' takes no arguments");
        return model;
      } else if (directive == ".model") {
        // Pushed back so that read sees this header and starts the next model with it.
        push_back(s);  // a model may end without .end
        return model;
      } else if (directive == ".inputs") {
        for (size_t i = 1; i < s.tokens.size(); ++i) model.inputs.push_back({s.tokens[i], s.line});
      } else if (directive == ".outputs") {
        for (size_t i = 1; i < s.tokens.size(); ++i) model.outputs.push_back({s.tokens[i], s.line});
      } else if (directive == ".names") {
        model.names.push_back(read_names(s));
      } else if (directive == ".latch") {
        model.latches.push_back(read_latch(s));
      } else if (directive == ".subckt") {
        model.subckts.push_back(read_subckt(s));
      } else if (directive == ".param" && !model.subckts.empty()) {
        if (s.tokens.size() != 3) fail(s.line, "'.param' needs a name and a value");
        model.subckts.back().params.push_back({s.tokens[1], s.tokens[2], s.line});
      } else if (std::find(IGNORED_DIRECTIVES.begin(), IGNORED_DIRECTIVES.end(), directive) !=
                 IGNORED_DIRECTIVES.end()) {
        continue;
      } else if (directive[0] == '.') {
        fail(s.line, fmt::format("unsupported directive '{}'", directive));
      } else {
        // Cover rows are consumed by read_names, so a row that reaches here follows some other
        // statement.
        fail(s.line, fmt::format("'{}' is not a directive and follows no .names", directive));
      }
    }
    return model;  // the file may end without .end
  }

  BLIF_NAMES read_names(const STATEMENT& header) {
    if (header.tokens.size() < 2) fail(header.line, "'.names' needs an output");
    BLIF_NAMES names;
    // Every token between .names and the last is an input and the last is the output, so ".names
    // y" has no inputs.
    names.inputs.assign(header.tokens.begin() + 1, header.tokens.end() - 1);
    names.output = header.tokens.back();
    names.line = header.line;
    const int width = static_cast<int>(names.inputs.size());
    if (width > m_max_lut_inputs)
      fail(header.line, fmt::format("'.names' for '{}' has {} inputs; the device's LUTs have {}",
                                    names.output, width, m_max_lut_inputs));
    STATEMENT row;
    bool first = true;
    while (next(row)) {
      // A row starting with '.' is the next directive and goes back to read_model. With no rows,
      // cubes stay empty: the constant 0.
      if (row.tokens[0][0] == '.') {
        push_back(row);
        break;
      }
      // A cover with no inputs has rows of just the output value; "1" makes the constant 1 with
      // one empty cube.
      const size_t expected = width == 0 ? 1 : 2;
      if (row.tokens.size() != expected)
        fail(row.line, fmt::format("a cover row of '{}' needs {} input values and an output value",
                                   names.output, width));
      const std::string& out = row.tokens.back();
      if (out != "0" && out != "1")
        fail(row.line, fmt::format("output value '{}' of '{}' is not 0 or 1", out, names.output));
      // The first row decides on_set, and every later row must agree with it.
      if (!first && (out == "1") != names.on_set)
        fail(row.line,
             fmt::format("the cover of '{}' mixes on-set and off-set rows", names.output));
      names.on_set = out == "1";
      first = false;
      std::string cube = width == 0 ? std::string() : row.tokens[0];
      // Width 3 takes "1-0" but rejects "10" and "1x0".
      if (static_cast<int>(cube.size()) != width ||
          cube.find_first_not_of("01-") != std::string::npos)
        fail(row.line, fmt::format("'{}' is not a cube of {} values 0, 1 or - for '{}'", cube,
                                   width, names.output));
      names.cubes.push_back(std::move(cube));
    }
    return names;
  }

  BLIF_LATCH read_latch(const STATEMENT& s) {
    // n counts the arguments: 2 is input and output, 3 adds init, 4 adds type and control, and 5
    // adds both.
    const size_t n = s.tokens.size() - 1;
    if (n < 2 || n > 5) fail(s.line, "'.latch' needs: input output [type control] [init]");
    BLIF_LATCH latch;
    latch.input = s.tokens[1];
    latch.output = s.tokens[2];
    latch.line = s.line;
    if (n >= 4) {
      const std::string& type = s.tokens[3];
      if (type == "re") {
        latch.type = BLIF_LATCH_TYPE::RISING_EDGE;
      } else if (type == "fe") {
        latch.type = BLIF_LATCH_TYPE::FALLING_EDGE;
      } else if (type == "ah" || type == "al" || type == "as") {
        fail(s.line, fmt::format("latch '{}' of type '{}' is not supported: the device has only "
                                 "edge-triggered registers",
                                 latch.output, type));
      } else {
        fail(s.line, fmt::format("unknown latch type '{}'", type));
      }
      // A control of NIL leaves the clock empty, meaning the latch names no clock.
      if (s.tokens[4] != "NIL") latch.clock = s.tokens[4];
    }
    // With 3 or 5 arguments the init value is the last token; otherwise it stays UNKNOWN.
    if (n == 3 || n == 5) {
      const std::string& init = s.tokens.back();
      if (init.size() != 1 || init[0] < '0' || init[0] > '3')
        fail(s.line, fmt::format("initial value '{}' of latch '{}' is not 0, 1, 2 or 3", init,
                                 latch.output));
      // The digit maps straight onto BLIF_INIT, whose values are numbered 0 to 3.
      latch.init = static_cast<BLIF_INIT>(init[0] - '0');
    }
    return latch;
  }

  BLIF_SUBCKT read_subckt(const STATEMENT& s) {
    if (s.tokens.size() < 2) fail(s.line, "'.subckt' needs a model name");
    BLIF_SUBCKT subckt;
    subckt.model = s.tokens[1];
    subckt.line = s.line;
    for (size_t i = 2; i < s.tokens.size(); ++i) {
      const std::string& t = s.tokens[i];
      const size_t eq = t.find('=');
      // The split is at the first '=' and both sides must be non-empty, so "a=b=c" binds formal a
      // to actual "b=c".
      if (eq == std::string::npos || eq == 0 || eq + 1 == t.size())
        fail(s.line, fmt::format("'{}' is not a formal=actual connection", t));
      subckt.connections.emplace_back(t.substr(0, eq), t.substr(eq + 1));
    }
    return subckt;
  }

  // References to the caller's strings, which must outlive the reader.
  const std::string& m_text;
  const std::string& m_file;
  const int m_max_lut_inputs;
  // m_pos is the offset of the next unread line, and m_line the number of the last line read,
  // counted from 1.
  size_t m_pos = 0;
  int m_line = 0;
  STATEMENT m_pushed_back;
  bool m_has_pushed_back = false;
};

}  // namespace

BLIF_DESIGN blif_read_text(const std::string& text, const std::string& file, int max_lut_inputs) {
  return BLIF_READER(text, file, max_lut_inputs).read();
}

BLIF_DESIGN blif_read_file(const std::string& path, int max_lut_inputs) {
  std::string text, error;
  // A line of 0 makes the message name only the path.
  if (!fio_read_file(path, text, error)) throw BLIF_ERROR(path, 0, error);
  return blif_read_text(text, path, max_lut_inputs);
}
