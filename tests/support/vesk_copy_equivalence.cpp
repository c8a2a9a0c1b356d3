/*
 * Checks that two netlists stay equivalent when one of them has duplicated registers.
 * Copy-to-original maps come from a netlist's duplicate outputs or from "~DUP" names and are
 * collapsed to root originals before folding. fold_register_copies() rewrites a BLIF so that each
 * copy reads from its root and its next-state input becomes an extra primary output.
 * check_copy_equivalence() writes both designs as BLIF with Yosys and folds both with one map. It
 * then checks that same-named latches agree on power-up, runs ABC's cec on the folded files and,
 * optionally, dsec on the unfolded ones under a timeout.
 */
#include "vesk_copy_equivalence.h"

#include <fstream>
#include <set>
#include <sstream>

#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "vesk_run_program.h"

namespace {

std::string root_of(const REGISTER_COPY_MAP& map, std::string name) {
  std::set<std::string> seen;
  // Follows copy links until a name has no entry, so with c2→c1 and c1→r, the root of c2 is r. The
  // seen set stops cycles: with a→b and b→a, starting at a returns a.
  for (auto it = map.find(name); it != map.end() && seen.insert(name).second; it = map.find(name)) name = it->second;
  return name;
}

REGISTER_COPY_MAP rooted(const REGISTER_COPY_MAP& map) {
  REGISTER_COPY_MAP out;
  // Maps each copy straight to its root, so {c2→c1, c1→r} becomes {c2→r, c1→r}.
  for (const auto& [copy, original] : map) out[copy] = root_of(map, original);
  return out;
}

std::vector<std::string> split(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

std::string join(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// A BLIF file as logical lines (continuations joined), each with the cover
// rows that follow a ".names" kept on the lines after it.
std::vector<std::string> logical_lines(const std::string& blif) {
  std::vector<std::string> lines;
  std::istringstream in(blif);
  std::string pending;
  for (std::string line; std::getline(in, line);) {
    // A trailing backslash joins the next physical line after a space; split() later ignores the
    // extra whitespace.
    if (!line.empty() && line.back() == '\\') {
      pending += line.substr(0, line.size() - 1) + " ";
      continue;
    }
    lines.push_back(pending + line);
    pending.clear();
  }
  return lines;
}

struct LATCH {
  size_t line;
  std::string d;
  int init;  // 0, 1, 2 or 3 (2 and 3 don't care)
};

// Values above 1 match anything, so (0, 3) agree while (0, 1) do not.
bool init_agrees(int a, int b) { return a > 1 || b > 1 || a == b; }

// The latches of logical BLIF lines by output name.
std::map<std::string, LATCH> scan_latches(const std::vector<std::string>& lines) {
  std::map<std::string, LATCH> latches;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::vector<std::string> w = split(lines[i]);
    // Keyed by the output name w[2], with D from w[1] and the line index kept for later removal.
    // init comes from the sixth word, or is 3 (don't care) when the line is shorter.
    if (w.size() >= 3 && w[0] == ".latch") latches[w[2]] = {i, w[1], w.size() >= 6 ? std::stoi(w[5]) : 3};
  }
  return latches;
}

std::string file_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

REGISTER_COPY_MAP register_copy_map(const CDB_ATOM_NETLIST& netlist, const REGISTER_COPY_MAP& extra) {
  CDB_ATOM_NETLIST::DUPLICATE_OTERM_LIST list;
  netlist.build_list_of_duplicate_oterms(list, false);
  REGISTER_COPY_MAP map;
  // Counts a pair only when both outputs exist and the copy sits on a register.
  for (const auto& [copy, original] : list)
    if (copy && original && copy->get_my_node()->is_ff())
      map[copy->get_my_node()->get_name()] = original->get_my_node()->get_name();
  // insert() keeps the netlist's entry when extra names the same copy.
  for (const auto& pair : extra) map.insert(pair);
  return rooted(map);
}

REGISTER_COPY_MAP register_copy_map_from_names(const std::vector<std::string>& registers) {
  REGISTER_COPY_MAP map;
  for (const std::string& name : registers) {
    const size_t at = name.find("~DUP");
    // Maps "r~DUP1" to "r"; a name that starts with "~DUP" gives at 0 and is skipped.
    if (at != std::string::npos && at > 0) map[name] = name.substr(0, at);
  }
  return map;
}

std::vector<std::string> blif_latch_names(const std::string& blif) {
  std::vector<std::string> names;
  for (const std::string& line : logical_lines(blif)) {
    const std::vector<std::string> w = split(line);
    if (w.size() >= 3 && w[0] == ".latch") names.push_back(w[2]);
  }
  return names;
}

std::string fold_register_copies(const std::string& blif, const REGISTER_COPY_MAP& map, std::string& error) {
  const REGISTER_COPY_MAP copies = rooted(map);
  std::vector<std::string> lines = logical_lines(blif);
  std::map<std::string, LATCH> latches = scan_latches(lines);
  // A copy whose original is gone takes the original's name.
  std::set<std::string> roots;
  for (const auto& pair : copies) roots.insert(pair.second);
  // For a root with no latch, the first copy in map order that has one is renamed to the root on
  // every line, by whole-word match, and the latches are rescanned. break limits this to one copy
  // per root, and the remaining copies then fold onto it.
  for (const std::string& root : roots) {
    if (latches.count(root)) continue;
    for (const auto& [copy, original] : copies) {
      if (original != root || !latches.count(copy)) continue;
      for (std::string& line : lines) {
        std::vector<std::string> w = split(line);
        bool changed = false;
        for (std::string& word : w)
          if (word == copy) word = root, changed = true;
        if (changed) line = join(w);
      }
      latches = scan_latches(lines);
      break;
    }
  }
  std::vector<std::string> added, outputs;
  std::set<size_t> removed;
  for (const auto& [copy, root] : copies) {
    const auto original = latches.find(root);
    if (original == latches.end()) {
      // A missing root while its copy exists is an error: the function returns an empty string and
      // sets error.
      if (latches.count(copy) == 0) continue;  // neither here: nothing to compare
      error = "register " + root + " is missing";
      return "";
    }
    const std::string next = copy + "$next";
    outputs.push_back(next);
    const auto own = latches.find(copy);
    // A copy with no latch of its own, or one named like its root, only gets an output copy$next
    // buffered from the root's D.
    if (own == latches.end() || copy == root) {
      added.push_back(".names " + original->second.d + " " + next + "\n1 1");
      continue;
    }
    if (!init_agrees(own->second.init, original->second.init)) {
      error = "power-up of " + copy + " differs from " + root;
      return "";
    }
    // Otherwise the copy's latch is dropped, the root drives the copy's name through a buffer, and
    // the copy's D is exposed as copy$next. For example, r~DUP with D y becomes ".names r r~DUP"
    // and ".names y r~DUP$next".
    removed.insert(own->second.line);
    added.push_back(".names " + root + " " + copy + "\n1 1");
    added.push_back(".names " + own->second.d + " " + next + "\n1 1");
  }
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (removed.count(i)) continue;
    const std::vector<std::string> w = split(lines[i]);
    // Buffers are inserted just before the .end line, and each copy$next is appended to the
    // .outputs line.
    if (!w.empty() && w[0] == ".end") {
      for (const std::string& a : added) out += a + "\n";
    }
    out += lines[i];
    if (!w.empty() && w[0] == ".outputs")
      for (const std::string& o : outputs) out += " " + o;
    out += "\n";
  }
  return out;
}

COPY_EQUIVALENCE check_copy_equivalence(const std::vector<std::string>& golden, const std::vector<std::string>& revised,
                                        const std::string& top, const REGISTER_COPY_MAP& copies,
                                        const std::string& stem, int dsec_seconds) {
  COPY_EQUIVALENCE result;
  const std::string g = stem + "_golden.blif", r = stem + "_revised.blif";
  // Writes each source list to its own BLIF; the first Yosys failure ends the check with Yosys's
  // output as the message.
  for (const auto& [files, blif] : {std::pair{&golden, g}, std::pair{&revised, r}}) {
    const PROGRAM_RESULT yosys = yosys_write_blif(*files, top, blif);
    if (yosys.status != 0) {
      result.message = "yosys: " + yosys.output;
      return result;
    }
  }
  const std::string gf = stem + "_golden_folded.blif", rf = stem + "_revised_folded.blif";
  for (const auto& [from, to] : {std::pair{g, gf}, std::pair{r, rf}}) {
    std::string error;
    const std::string folded = fold_register_copies(file_text(from), copies, error);
    // An empty fold counts as failure and reports the file together with the fold's error.
    if (folded.empty()) {
      result.message = from + ": " + error;
      return result;
    }
    std::ofstream(to) << folded;
  }
  // cec matches registers by name and ignores their power-up values.
  const std::map<std::string, LATCH> before = scan_latches(logical_lines(file_text(gf)));
  for (const auto& [name, latch] : scan_latches(logical_lines(file_text(rf))))
    if (const auto it = before.find(name); it != before.end() && !init_agrees(it->second.init, latch.init)) {
      result.message = "power-up of " + name + " differs between the dumps";
      return result;
    }
  // Runs cec on the folded files; message gets whatever abc_equivalent writes.
  result.equivalent = abc_equivalent("cec", gf, rf, &result.message);
  if (dsec_seconds > 0) {
    // Runs dsec on the unfolded BLIFs under timeout. Any output that matches neither phrase,
    // including one cut short, is recorded as timed out.
    const PROGRAM_RESULT dsec = run_program(
        {"timeout", std::to_string(dsec_seconds), "berkeley-abc", "-c", "dsec " + g + " " + r});
    if (dsec.output.find("Networks are equivalent") != std::string::npos)
      result.dsec = "equivalent";
    else if (dsec.output.find("NOT EQUIVALENT") != std::string::npos ||
             dsec.output.find("are NOT") != std::string::npos)
      result.dsec = "not equivalent";
    else
      result.dsec = "timed out";
  }
  return result;
}
