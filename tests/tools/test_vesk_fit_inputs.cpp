// Inputs and outputs vesk_fit cannot carry out: each is refused with a
// message that names it, status 2, and no file is written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "vesk_run_program.h"
#include "vesk_test_support.h"

namespace {

namespace fs = std::filesystem;

std::string source(const char* name) { return std::string(VESK_SOURCE_DIR) + "/examples/" + name; }

class VeskFitInputs : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vesk_fit_inputs_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
  }
  void TearDown() override { fs::remove_all(m_dir); }
  std::string path(const std::string& name) const { return m_dir + "/" + name; }
  // `text` as a file of the test's folder.
  std::string file(const std::string& name, const std::string& text) const {
    std::ofstream(path(name)) << text;
    return path(name);
  }
  // An example design with one edit of its JSON.
  std::string edited(const char* example, const std::string& name, const std::function<void(nlohmann::json&)>& edit) {
    nlohmann::json design = nlohmann::json::parse(std::ifstream(source(example)));
    edit(design);
    return file(name, design.dump());
  }
  std::string m_dir;
};

// A hierarchy that doubles at each of 24 levels: 2^24 LUTs once flat.
std::string doubling_blif() {
  std::string text = ".model top\n.inputs a\n.outputs y\n.subckt m0 i=a o=y\n.end\n";
  for (int level = 0; level < 24; ++level)
    text += ".model m" + std::to_string(level) + "\n.inputs i\n.outputs o\n.subckt m" + std::to_string(level + 1) +
            " i=i o=t\n.subckt m" + std::to_string(level + 1) + " i=t o=o\n.end\n";
  return text + ".model m24\n.inputs i\n.outputs o\n.names i o\n1 1\n.end\n";
}

TEST_F(VeskFitInputs, InputsThatCannotBeCarriedOutAreRefusedByName) {
  const std::string small = source("small.json");
  const std::string out = path("out.json");
  ASSERT_EQ(mkfifo(path("fifo.json").c_str(), 0600), 0);
  fs::create_symlink(small, path("link.json"));
  const std::string mac_on_clock_1 = edited("blocks.json", "mac.json", [](nlohmann::json& d) {
    for (nlohmann::json& atom : d["atoms"])
      if (atom["name"] == "dsp") atom["inputs"][0]["index"] = 1;
  });
  // Within the tile limit, but its routing graph would take 8.49 GiB.
  const std::string tall = edited("small.json", "tall.json", [](nlohmann::json& d) {
    nlohmann::json columns = nlohmann::json::array();
    while (columns.size() < 300)
      for (const nlohmann::json& column : d["device"]["columns"]) columns.push_back(column);
    columns.erase(columns.begin() + 300, columns.end());
    d["device"]["columns"] = columns;
    d["device"]["ny"] = 1000;
  });
  const std::string design = file("design.json", file_contents(small));
  const std::string ini = file("settings.ini", "vesk_irtm=off\n");
  const std::string script = file("script.txt", "pre_report\n");
  const std::string by_setting = file("by_setting.ini", "vesk_run_unit_script=" + script + "\n");
  const std::string netlist = file("pp.blif", file_contents(source("pipeline.blif")));
  const std::string misspelt = edited("small.json", "misspelt.json", [](nlohmann::json& d) {
    d["atoms"][3]["inputs"][0]["Net"] = d["atoms"][3]["inputs"][0]["net"];
    d["atoms"][3]["inputs"][0].erase("net");
  });
  // Retiming would meet a LUT input it cannot place.
  const std::string lut_port = edited("small.json", "lut_port.json", [](nlohmann::json& d) {
    for (nlohmann::json& atom : d["atoms"])
      if (atom["name"] == "mix") atom["inputs"][1]["port"] = 20;
  });
  // A rotation onto a pin the LUT does not have: G on a LUT that is not
  // extended, H on a family without them.
  const std::string pin_g = edited("small.json", "pin_g.json", [](nlohmann::json& d) {
    for (nlohmann::json& atom : d["atoms"])
      if (atom["name"] == "mix") atom["inputs"][1]["pin"] = 18;
  });
  const std::string pin_h = edited("small.json", "pin_h.json", [](nlohmann::json& d) {
    d["device"]["family"] = 15;
    for (nlohmann::json& atom : d["atoms"]) {
      atom.erase("location");
      if (atom["name"] == "mix") atom["inputs"][1]["pin"] = 19;
    }
  });
  // 20000 rows, the register q0 placed on a LUT site of the LAB at (1, 1)
  // (after the 4 x 20000 pads of column 0 and 81 blocks of the LAB at (1, 0)),
  // or on its own site with its "lab" at (2, 1).
  const auto tall_q0 = [&](const char* name, int64_t gid, int element, int lab_x) {
    return edited("small.json", name, [=](nlohmann::json& d) {
      d["device"]["ny"] = 20000;
      for (nlohmann::json& atom : d["atoms"]) {
        atom.erase("location");
        if (atom["name"] != "q0") continue;
        atom["location"] = {{"gid", gid}, {"element", element}};
        atom["lab"]["site"][0] = lab_x;
      }
    });
  };
  const std::string tall_register_on_a_lut_site = tall_q0("tall_ff.json", 80081, 644, 1);
  const std::string tall_lab_elsewhere = tall_q0("tall_lab.json", 80082, 643, 2);
  const struct {
    std::vector<std::string> arguments;
    std::string expected;
  } cases[] = {
      {{small, "--ini", "/dev/zero"}, "/dev/zero: is larger than the 1048576 bytes such a file may hold"},
      {{small, "--unit", "/dev/zero"}, "--unit /dev/zero: the script cannot be read: is larger than the 16777216 bytes"},
      {{small, "--unit", "/proc/self/mem"},
       "--unit /proc/self/mem: the script cannot be read: cannot read the file: Input/output error"},
      {{small, "--unit", script, "--unit", ini}, "vesk_fit: --unit is given twice ('" + script + "' and '" + ini + "')"},
      // The setting names a script as --unit does, with the same checks.
      {{small, "--set", "vesk_run_unit_script=/dev/zero"},
       "vesk_run_unit_script /dev/zero: the script cannot be read: is larger than the 16777216 bytes"},
      {{small, "--set", "vesk_run_unit_script=" + script, "--unit", script},
       "--unit and vesk_run_unit_script both name a script ('" + script + "' and '" + script + "'); give one"},
      {{small, "--ini", by_setting, "--flow"}, "vesk_run_unit_script cannot go with --flow"},
      {{small, "--ini", by_setting, "-o", script},
       "-o and vesk_run_unit_script name one file ('" + script + "' and '" + script + "')"},
      {{small, "-o", path("fifo.json")}, path("fifo.json") + ": is not a regular file (a device, FIFO or symbolic link)"},
      {{small, "-o", path("link.json")}, path("link.json") + ": is not a regular file"},
      {{small, "-o", out, "--metrics", out}, "-o and --metrics name one file"},
      {{small, "-o", out, "--metrics", m_dir + "/./out.json"}, "-o and --metrics name one file"},
      // An output onto an input of the run: the input would be replaced.
      {{design, "--metrics", design, "-o", out}, "--metrics and the design name one file ('" + design + "' and '" + design + "')"},
      {{small, "--ini", ini, "-o", ini}, "-o and --ini name one file ('" + ini + "' and '" + ini + "')"},
      {{small, "--ini", ini, "--metrics", m_dir + "/./settings.ini"}, "--metrics and --ini name one file"},
      {{small, "--unit", script, "-o", script}, "-o and --unit name one file"},
      {{small, "--unit", script, "--metrics", script}, "--metrics and --unit name one file"},
      // A design file written over a BLIF netlist would lose the netlist.
      {{netlist, "--stage", "8", "-o", netlist},
       "-o and the design name one file ('" + netlist + "' and '" + netlist +
           "'); the BLIF netlist would be replaced by a design file"},
      {{netlist, "-o", m_dir + "/./pp.blif"}, "the BLIF netlist would be replaced by a design file"},
      // An empty name names no file; it is not "not given".
      {{small, "-o", ""}, "vesk_fit: -o needs an output file, not an empty name"},
      {{small, "-o", "", "-o", out}, "vesk_fit: -o needs an output file, not an empty name"},
      {{small, "--metrics", ""}, "vesk_fit: --metrics needs a metrics file, not an empty name"},
      {{small, "--unit", ""}, "vesk_fit: --unit needs a script file, not an empty name"},
      {{small, "--ini", ""}, "vesk_fit: --ini needs a file, not an empty name"},
      {{""}, "vesk_fit: the design needs a file name, not an empty name"},
      {{file("deep.blif", doubling_blif())}, "deep.blif:24: model 'm3' flattens to more than 4194304 cells and sub-circuit instances"},
      {{mac_on_clock_1, "--stage", "1024"},
       "mac.json: atoms[6].params[0]: the register is clocked by clock input 7[0], which is not connected"},
      {{misspelt, "-o", out}, "misspelt.json: atoms[3].inputs[0].Net: unknown member"},
      {{lut_port, "--stage", "8", "--set", "vesk_run_late_retime=on", "-o", out},
       "lut_port.json: atoms[7].inputs[1].port: input 20 of 'mix': a lut atom of family 28 that is not extended "
       "(bit 44) has inputs 2, 12-17, 273 only"},
      {{pin_g, "--route", "--stage", "32", "-o", out},
       "pin_g.json: atoms[7].inputs[1].pin: input 18 of 'mix': a lut atom of family 28 that is not extended (bit 44) "
       "has inputs 2, 12-17, 273 only"},
      {{pin_h, "--stage", "8", "-o", out},
       "pin_h.json: atoms[7].inputs[1].pin: input 19 of 'mix': a lut atom of family 15 that is not extended (bit 44) "
       "has inputs 2, 12-17, 273 only"},
      // Refused before the device, whose routing graph would take 3.5 GB, is built.
      {{tall_register_on_a_lut_site, "-o", out},
       "tall_ff.json: atoms[4].location: a ff atom cannot sit on gid 80081, an element of kind 644"},
      {{tall_lab_elsewhere, "-o", out},
       "tall_lab.json: atoms[4].lab: LAB (2, 1) ALE 0 fragment 1 is gid 1700082, and \"location\" says gid 80082"},
      {{tall, "-o", out},
       "tall.json: device: the routing graph of a 300 x 1000 grid with 120 tracks would take 8.49 GiB (160897256 "
       "elements); a device may take at most 8 GiB"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {VESK_FIT_PATH};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const PROGRAM_RESULT r = run_program(argv);
    EXPECT_EQ(r.status, 2) << c.arguments.back() << "\n" << r.output;
    EXPECT_TRUE(has(r.output, c.expected)) << c.expected << "\n" << r.output;
    EXPECT_FALSE(fs::exists(out)) << c.arguments.back();
  }
  EXPECT_TRUE(fs::is_symlink(path("link.json")));
  EXPECT_TRUE(fs::is_fifo(path("fifo.json")));
  EXPECT_EQ(file_contents(design), file_contents(small));
  EXPECT_EQ(file_contents(ini), "vesk_irtm=off\n");
  EXPECT_EQ(file_contents(script), "pre_report\n");
  EXPECT_EQ(file_contents(netlist), file_contents(source("pipeline.blif")));
}

// An output onto a file that a unit line reads (load_locs, load_fdi) would
// replace it: the lines are known before the run, and their names are read
// as the tester reads them (a CRLF line end, runs of blanks and tabs), in any
// spelling, whether --unit or the setting vesk_run_unit_script names the script.
TEST_F(VeskFitInputs, AnOutputOntoAFileAUnitLineReadsIsRefused) {
  fs::create_directory(path("sub"));
  const std::string locs = file("locs.txt", "1 1 q0\n");
  const std::string delays = file("f", "0 0 0 0 5\n");
  file("s.txt", "pre_report\nload_locs locs.txt\r\n");
  file("k.ini", "vesk_run_unit_script=s.txt\n");
  const std::string by_script = "the unit line 'load_locs locs.txt' name one file";
  const struct {
    std::vector<std::string> arguments;
    std::string expected;
  } cases[] = {
      {{"--unit", "s.txt", "-o", "locs.txt"}, "-o and " + by_script + " ('locs.txt' and 'locs.txt')"},
      {{"--unit", "s.txt", "--metrics", "./locs.txt"}, "--metrics and " + by_script},
      {{"--unit", "s.txt", "-o", locs}, "-o and " + by_script},
      {{"--unit", "s.txt", "-o", "sub/../locs.txt"}, "-o and " + by_script},
      // The setting names a script as --unit does.
      {{"--ini", "k.ini", "--stage", "8", "-o", "locs.txt"}, "-o and " + by_script},
      {{"--set", "vesk_run_unit_script=s.txt", "--metrics", "locs.txt"}, "--metrics and " + by_script},
      // Tabs separate the words of a line as blanks do.
      {{"--unit-cmd", "load_locs\tlocs.txt", "-o", "locs.txt"}, "-o and the unit line 'load_locs\tlocs.txt' name one file"},
      {{"--unit-cmd", "load_fdi f", "-o", m_dir + "/f"}, "-o and the unit line 'load_fdi f' name one file"},
      {{"--unit-cmd", "post_report", "--unit-cmd", "load_fdi  sub/../f", "--metrics", "./f"},
       "--metrics and the unit line 'load_fdi  sub/../f' name one file"},
      {{"--unit-cmd", "load_locs " + locs, "-o", "out.json", "--metrics", "locs.txt"},
       "--metrics and the unit line 'load_locs " + locs + "' name one file"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {VESK_FIT_PATH, source("small.json")};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const PROGRAM_RESULT r = run_program(argv, m_dir);
    EXPECT_EQ(r.status, 2) << c.expected << "\n" << r.output;
    EXPECT_TRUE(has(r.output, c.expected)) << c.expected << "\n" << r.output;
  }
  EXPECT_EQ(file_contents(locs), "1 1 q0\n");
  EXPECT_EQ(file_contents(delays), "0 0 0 0 5\n");
  EXPECT_FALSE(fs::exists(path("out.json")));
}

// -o may replace the design it was loaded from.
TEST_F(VeskFitInputs, TheDesignMayBeWrittenOverItself) {
  const std::string design = file("design.json", file_contents(source("small.json")));
  const PROGRAM_RESULT r = run_program({VESK_FIT_PATH, design, "-o", design});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(run_program({VESK_FIT_PATH, design}).status, 0);
}

// An atom in a LAB whose file gives no "eplace" takes its LAB's site, as the
// placer gives it: retiming before placement and the bump legaliser move it
// and write what they write with the position given.
TEST_F(VeskFitInputs, AnAtomInALabWithoutEplaceIsMovedFromItsLabsSite) {
  const std::string placed = path("placed.json");
  ASSERT_EQ(run_program({VESK_FIT_PATH, std::string(VESK_SOURCE_DIR) + "/examples/pipeline.blif", "-o", placed}).status, 0);
  nlohmann::json design = nlohmann::json::parse(std::ifstream(placed));
  for (nlohmann::json& atom : design["atoms"])
    if (atom["name"] == "_123_[10]") {
      ASSERT_EQ(atom["eplace"], atom["lab"]["site"]);
      atom.erase("eplace");
    }
  const std::string bare = file("bare.json", design.dump());
  for (const std::vector<std::string>& stage :
       {std::vector<std::string>{"--stage", "16"}, {"--stage", "1"}, {"--stage", "16", "--set", "vesk_atom_delete_use_flag=on"}}) {
    std::vector<std::string> with = {VESK_FIT_PATH, placed, "--set", "vesk_run_pre_apl_retime=on", "-o", path("with.json")};
    std::vector<std::string> without = {VESK_FIT_PATH, bare, "--set", "vesk_run_pre_apl_retime=on", "-o", path("without.json")};
    with.insert(with.end(), stage.begin(), stage.end());
    without.insert(without.end(), stage.begin(), stage.end());
    ASSERT_EQ(run_program(with).status, 0) << stage[1];
    const PROGRAM_RESULT r = run_program(without);
    EXPECT_EQ(r.status, 0) << stage[1] << "\n" << r.output;
    EXPECT_EQ(file_contents(path("without.json")), file_contents(path("with.json"))) << stage[1];
  }
}

TEST_F(VeskFitInputs, AnAssignmentToNoInstanceIsWarned) {
  const PROGRAM_RESULT r =
      run_program({VESK_FIT_PATH, source("small.json"), "--assign", "nosuch|x:485=on", "--assign", "q0:485=on"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(has(r.output, "Warning (HDB): --assign 'nosuch|x:485=on': the design has no instance 'nosuch|x'; the "
                            "assignment applies to nothing"))
      << r.output;
  EXPECT_FALSE(has(r.output, "no instance 'q0'")) << r.output;
}

// A full disk, as a file-size limit: the write fails, is reported, and
// leaves no file, not even the temporary one.
TEST_F(VeskFitInputs, AWriteErrorIsReportedAndLeavesNothing) {
  const std::string out = path("out.json");
  const PROGRAM_RESULT r = run_program(
      {"sh", "-c", "trap '' XFSZ; ulimit -f 2; exec \"$0\" \"$1\" -o \"$2\"", VESK_FIT_PATH, source("small.json"), out});
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_TRUE(has(r.output, out + ": cannot write the file: File too large")) << r.output;
  EXPECT_TRUE(fs::is_empty(m_dir)) << r.output;
}

}  // namespace
