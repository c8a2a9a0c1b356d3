// The developer entry points as a debugger reaches them: looked up by name in
// the loaded module and called on the host's current design; and the LAB
// dumps of a stage run by vesk_fit.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cdb/cdb_atom_node.h"
#include "cfg/cfg.h"
#include "design_builder.h"
#include "host_test/host_test.h"
#include "vesk_run_program.h"
#include "vesk_test_support.h"

namespace {

namespace fs = std::filesystem;

// Ends the child with a message when `ok` is false.
void check(bool ok, const std::string& what) {
  if (ok) return;
  std::fprintf(stderr, "%s\n", what.c_str());
  std::_Exit(1);
}

// In a child: a design, the module loaded, three entry points found by their
// names and called.
[[noreturn]] void call_by_name() {
  host_test::reset_process();
  DESIGN_BUILDER b;
  CDB_ATOM_NODE* a = b.input("a");
  CDB_ATOM_NODE* l = b.lut("l", {a}, 0x1);
  b.place(l, 1, 0, 0);
  b.make_current();
  cfg_set_value("msg_debug_level.VESK", "2");
  void* module = dlopen(VESK_MODULE_PATH, RTLD_NOW);
  check(module != nullptr, "cannot load the module");
  // The names a debugger resolves for the C++ signatures.
  const auto atom_by_id = reinterpret_cast<CDB_ATOM_NODE* (*)(unsigned)>(dlsym(module, "_Z19vesk_get_atom_by_idj"));
  const auto show_by_id = reinterpret_cast<void (*)(unsigned)>(dlsym(module, "_Z20vesk_show_atom_by_idj"));
  const auto kind_word =
      reinterpret_cast<std::string (*)(unsigned)>(dlsym(module, "_Z24vesk_get_gid_type_stringB5cxx11j"));
  check(atom_by_id && show_by_id && kind_word, "an entry point is not exported");
  check(atom_by_id(l->get_id()) == l, "vesk_get_atom_by_id");
  check(kind_word(l->get_location_index()) == "placer-id", "vesk_get_gid_type_string");
  std::vector<std::string> lines;
  {
    host_test::MESSAGE_CAPTURE capture;
    show_by_id(l->get_id());
    lines = capture.texts();
  }
  const std::string id = std::to_string(l->get_id());
  std::string said;
  for (const std::string& line : lines) said += line + "\n";
  const std::vector<std::string> expected{"Atom: " + id + "  (LUT)  l [1, 0] {",
                                          "  Iterms {",
                                          "    DATAA  src: " + std::to_string(a->get_id()) + " tdb_node_id: -1",
                                          "  }",
                                          "  Oterms {",
                                          "    OUT_9  num_fanout: 0 tdb_node_id: -1",
                                          "  }",
                                          "}"};
  check(lines == expected, "vesk_show_atom_by_id printed:\n" + said);
  std::_Exit(0);
}

TEST(VeskDebugEntryPoints, ADebuggerCallsThemByName) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(call_by_name(), ::testing::ExitedWithCode(0), "");
}

// Legality checks of mode 2 at the start and the end of the post-quench flow
// write two LAB dumps, and change nothing the stage reports or writes.
TEST(VeskDebugEntryPoints, LabDumpsOfAStageChangeNothing) {
  SCOPED_TEMP_WORKING_DIRECTORY cwd;
  const std::string design = std::string(VESK_SOURCE_DIR) + "/examples/pipeline.blif";
  struct RUN {
    nlohmann::json timing;
    std::string written;
  };
  const auto fit = [&](const char* check_legal) {
    const fs::path dir = cwd.path() / check_legal;
    fs::create_directory(dir);
    const PROGRAM_RESULT r = run_program(
        {VESK_FIT_PATH, design, "--stage", "8", "--set", std::string("vesk_dispatch_check_legal=") + check_legal,
         "--set", "msg_debug_level.VESK=2", "--metrics", "m.json", "-o", "out.json"},
        dir.string());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_FALSE(has(r.output, "LAB dump not available")) << r.output;
    const nlohmann::json metrics = nlohmann::json::parse(file_contents((dir / "m.json").string()), nullptr, false);
    return RUN{metrics["stages"][0]["timing"], file_contents((dir / "out.json").string())};
  };
  const RUN dumped = fit("2");
  for (const char* name : {"dump_labs_1.txt", "dump_labs_2.txt"}) {
    const std::string text = file_contents((cwd.path() / "2" / name).string());
    EXPECT_EQ(text.rfind("LAB: 0  LOC: ", 0), 0u) << name << ":\n" << text;
    EXPECT_TRUE(has(text, "SLOT 0  : ")) << name;
  }
  EXPECT_FALSE(fs::exists(cwd.path() / "2" / "dump_labs_3.txt"));
  const RUN plain = fit("0");
  EXPECT_FALSE(fs::exists(cwd.path() / "0" / "dump_labs_1.txt"));
  EXPECT_EQ(dumped.timing, plain.timing);
  EXPECT_FALSE(dumped.written.empty());
  EXPECT_EQ(dumped.written, plain.written);
}

}  // namespace
