// The module as the host sees it: what the shared library exports and what
// loading it installs.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <exception>
#include <regex>
#include <string>
#include <vector>

#include "main/main_eh.h"
#include "ztl/ztl_assert.h"

namespace {

// Runs nm on the module's dynamic symbol table, defined symbols only and demangled, and keeps each
// name. Demangled names can hold spaces, as in "typeinfo name for X" or "DYGR_X const*", so only
// the first two spaces are used as separators and the rest of the line stays whole.
std::vector<std::string> exported_symbols() {
  const std::string command = std::string("nm -DC --defined-only ") + VESK_MODULE_PATH;
  FILE* pipe = popen(command.c_str(), "r");
  std::vector<std::string> symbols;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    // "<address> <type> <name>"
    const size_t first = text.find(' ');
    // A line with fewer than two spaces has no name field and is dropped.
    const size_t second = text.find(' ', first + 1);
    if (second != std::string::npos) symbols.push_back(text.substr(second + 1));
  }
  // pclose gives nm's exit status. If nm failed, the list would be empty and the allow-list test
  // would pass without checking anything.
  EXPECT_EQ(pclose(pipe), 0) << command;
  return symbols;
}

// Entry points (plain functions named vesk or vesk_*), the fast-recompile
// members and the device-graph iterator destructors; nothing of the host, the
// containers or the libraries underneath.
TEST(VeskModuleLibrary, ExportsOnlyTheIntendedSymbols) {
  // regex_match must match the whole symbol. "vesk_show_fmax()" passes the first pattern, but
  // "veskfoo()" does not, because anything after "vesk" must begin with an underscore.
  const std::regex allowed[] = {
      std::regex(R"(^vesk(_\w+)?(\[abi:cxx11\])?(\(.*\))?$)"),
      std::regex(R"(^LESTO_RECOMPILE_\w+::.*)"),
      std::regex(R"(^(vtable|typeinfo|typeinfo name) for LESTO_RECOMPILE_\w+$)"),
      std::regex(R"(^DYGR_FORWARD_ITERATOR<DYGR_\w+ const\*>::~DYGR_FORWARD_ITERATOR\(\)$)"),
  };
  for (const std::string& symbol : exported_symbols()) {
    bool ok = false;
    // A symbol is accepted once any one pattern matches it.
    for (const std::regex& pattern : allowed) ok = ok || std::regex_match(symbol, pattern);
    EXPECT_TRUE(ok) << "unexpected export: " << symbol;
  }
}

// What the host looks up or links against must be there.
TEST(VeskModuleLibrary, ExportsTheEntryPointsAndTheIteratorDestructors) {
  const std::vector<std::string> symbols = exported_symbols();
  // Matches by prefix, and each entry ends in "(" so that "vesk(" cannot be satisfied by
  // "vesk_racad(...)".
  const auto exported = [&symbols](const std::string& prefix) {
    for (std::string symbol : symbols) {
      // A function returning std::string carries the library's ABI tag.
      if (const size_t tag = symbol.find("[abi:cxx11]"); tag != std::string::npos) symbol.erase(tag, 11);
      if (symbol.rfind(prefix, 0) == 0) return true;
    }
    return false;
  };
  for (const char* entry : {"vesk(", "vesk_racad(", "vesk_netlist_statistics(", "vesk_atom_was_retimed("})
    EXPECT_TRUE(exported(entry)) << entry;
  // The developer entry points.
  for (const char* entry :
       {"vesk_show_atom(", "vesk_show_atom_by_id(", "vesk_show_atom_fanout(", "vesk_show_atom_fanout_by_id(",
        "vesk_show_atom_location(", "vesk_show_iterm_name(", "vesk_show_oterm_name(", "vesk_show_lutmask(",
        "vesk_show_atom_timing(", "vesk_show_atom_timing_by_id(", "vesk_show_atom_timing_all(",
        "vesk_get_iterm_delays(", "vesk_show_flop_clock_skew(", "vesk_show_netlist_clock_skew(",
        "vesk_show_atom_routing(", "vesk_get_gid_string(", "vesk_get_gid_type_string(", "vesk_show_lab_by_id(",
        "vesk_show_lab_of_atom(", "vesk_show_lab_of_gid(", "vesk_show_lab_slots(", "vesk_show_atom_u2b2_port_map(",
        "vesk_show_fmax(", "vesk_dump_atom_netlist(", "vesk_dump_cdb_routing(", "vesk_dump_tdb_routing(",
        "vesk_dump_clock_skews(", "vesk_dump_labs(", "vesk_dump_tdb_graph(", "vesk_dump_u2b2_mapping(",
        "vesk_dump_verilog(", "vesk_get_chip_db(", "vesk_get_atom_netlist(", "vesk_get_atom_by_id(",
        "vesk_get_atom_id(", "vesk_get_tdb_node_by_id(", "vesk_get_atom_by_tdb_node_id(", "vesk_get_die_info(",
        "vesk_get_iterm_by_name(", "vesk_get_oterm_by_name(", "vesk_is_ble_netlist_legal(", "vesk_is_lab_legal(",
        "vesk_run_sta_tcl_cmd(", "vesk_debug_set_corner(", "vesk_debug_run_post_fit_dat("})
    EXPECT_TRUE(exported(entry)) << entry;
  for (const char* type : {"DYGR_BLK_PHYSICAL_IMPLEMENTATION", "DYGR_BLK_PORT_INFO", "DYGR_BLK_SUBBLOCK_INFO",
                           "DYGR_BLK_TYPE_INFO", "DYGR_PLACE_BLOCK"}) {
    // The full demangled destructor name, checked as a prefix like the entry points.
    const std::string destructor = std::string("DYGR_FORWARD_ITERATOR<") + type + " const*>::~DYGR_FORWARD_ITERATOR()";
    EXPECT_TRUE(exported(destructor)) << destructor;
  }
}

// The host's own handler, installed before the module is loaded.
void host_handler(int) {
  // Uses only write and _exit, which may be called from a signal handler. Exit code 9 and this
  // text set it apart from the module's guard, which exits with 2.
  const char text[] = "host handler";
  (void)!write(2, text, sizeof text - 1);
  _exit(9);
}

class VeskModuleLoadTest : public ::testing::Test {
 protected:
  // The fast death-test style forks without re-executing the test binary. Exception handling is
  // turned on so that loading the module installs its guard; one test turns it off again inside
  // the child.
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "fast");
    main_set_eh_enabled(true);
  }
  // RTLD_NOW resolves every symbol at load time, so an unresolved symbol fails here and not at a
  // later call.
  static void load() { ASSERT_NE(dlopen(VESK_MODULE_PATH, RTLD_NOW), nullptr) << dlerror(); }
};

// Each EXPECT_EXIT body runs in its own child process, so the module loaded for the SIGSEGV case
// is not loaded for the terminate case.
TEST_F(VeskModuleLoadTest, LoadingInstallsTheFatalExitGuard) {
  EXPECT_EXIT(
      {
        load();
        raise(SIGSEGV);
      },
      ::testing::ExitedWithCode(2),
      "^Fatal error: SE 11 thrown. The Veltrix software will now exit.\n$");
  EXPECT_EXIT(
      {
        load();
        std::terminate();
      },
      ::testing::ExitedWithCode(2),
      "^Fatal error: Program termination requested. The Veltrix software will now exit.\n$");
}

// Exit 7 separates "the module never unloaded" from "the handler was not restored". RTLD_NOLOAD
// returns non-null only while the library is still mapped.
TEST_F(VeskModuleLoadTest, UnloadingPutsTheHostHandlersBack) {
  EXPECT_EXIT(
      {
        signal(SIGSEGV, host_handler);
        void* module = dlopen(VESK_MODULE_PATH, RTLD_NOW);
        dlclose(module);
        if (dlopen(VESK_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD)) std::_Exit(7);  // still loaded
        raise(SIGSEGV);
      },
      ::testing::ExitedWithCode(9), "^host handler$");
}

// Exception handling is switched off before the load, so the host handler set just before must
// still be the one that runs.
TEST_F(VeskModuleLoadTest, NothingIsInstalledWithExceptionHandlingOff) {
  EXPECT_EXIT(
      {
        signal(SIGSEGV, host_handler);
        main_set_eh_enabled(false);
        load();
        raise(SIGSEGV);
      },
      ::testing::ExitedWithCode(9), "^host handler$");
}

// Checks inside the template library report with the module's tag while it is
// loaded, and with the library's own once it is gone.
TEST_F(VeskModuleLoadTest, TemplateLibraryChecksCarryTheModuleTagWhileLoaded) {
  // While the module is loaded, the failure report names it as VESK and the process exits with 3.
  EXPECT_EXIT(
      {
        load();
        ztl_assertion_failed("probe", "f", "file.h", 7);
      },
      ::testing::ExitedWithCode(3), "Internal Error: probe\nModule: VESK\n");
  // Loads and unloads the module right away, so the later report falls back to the library's own
  // ZTL tag.
  EXPECT_EXIT(
      {
        dlclose(dlopen(VESK_MODULE_PATH, RTLD_NOW));
        ztl_assertion_failed("probe", "f", "file.h", 7);
      },
      ::testing::ExitedWithCode(3), "Internal Error: probe\nModule: ZTL\n");
}

}  // namespace
