#include "vesk_fit_unit.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cfg/cfg.h"
#include "fio/fio.h"
#include "fio/fio_line_reader.h"
#include "sta/sta.h"
#include "design/host_design.h"
#include "tdc/tdc_accessories.h"
#include "vesk_fit_flow.h"
#include "vesk_fit_stages.h"

namespace {

using VESK_UNIT_RUN_CMD = void (*)(const char*);
using VESK_UNIT_LINE_COUNT = int (*)();
using VESK_UNIT_FILE_READ = std::string (*)(const char*);
constexpr const char* UNIT_RUN_CMD_SYMBOL = "_Z17vesk_unit_run_cmdPKc";
constexpr const char* UNIT_LINES_SYMBOL = "_Z15vesk_unit_linesv";
constexpr const char* UNIT_REFUSED_LINES_SYMBOL = "_Z23vesk_unit_refused_linesv";
constexpr const char* UNIT_FILE_READ_SYMBOL = "_Z19vesk_unit_file_readB5cxx11PKc";
// The setting that names the script the module's flow runs in place of its passes.
constexpr const char* UNIT_SCRIPT_KEY = "vesk_run_unit_script";
// A script is a few command lines; a longer file is a wrong name.
constexpr size_t MAX_SCRIPT_BYTES = size_t{16} << 20;

// The script as read, in an anonymous in-memory file that lives as long as
// the process, and the name by which the tester opens it: a script given
// through a pipe has no text left for a second reader of its own name.
bool keep_script(const std::string& text, std::string& path, std::string& error) {
  const int fd = memfd_create("vesk_unit_script", MFD_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  if (!fio_write_all(fd, text)) {
    error = errno ? std::strerror(errno) : "short write";
    close(fd);
    return false;
  }
  path = "/proc/self/fd/" + std::to_string(fd);
  return true;
}

// The files the lines read, each line as the tester reads it: the module
// names the file of a line, the script's lines come from the kept copy the
// tester reads, in its lines.
bool collect_files_read(const std::string& kept_script, const std::vector<std::string>& lines,
                        std::vector<VESK_FIT_LINE_FILE>& files, std::string& error) {
  auto file_read = reinterpret_cast<VESK_UNIT_FILE_READ>(vesk_fit_module_symbol(UNIT_FILE_READ_SYMBOL));
  if (!file_read) {
    error = "the unit lines cannot be read without the module";
    return false;
  }
  const auto add = [&](const std::string& line) {
    if (std::string file = file_read(line.c_str()); !file.empty()) files.push_back({line, std::move(file)});
  };
  if (!kept_script.empty()) {
    FIO_LINE_READER script(kept_script, SIZE_MAX);
    for (std::string line; script.next(line);) add(line);
  }
  for (const std::string& line : lines) add(line);
  return true;
}

}  // namespace

bool vesk_fit_unit_take_setting(VESK_FIT_UNIT& unit, std::string& error) {
  const std::string named = cfg_get_value(UNIT_SCRIPT_KEY);
  if (named.empty()) return true;
  if (!unit.script.empty()) {
    error = std::string("--unit and ") + UNIT_SCRIPT_KEY + " both name a script ('" + unit.script + "' and '" + named +
            "'); give one";
    return false;
  }
  unit.script = named;
  unit.option = UNIT_SCRIPT_KEY;
  return true;
}

bool vesk_fit_unit_prepare(const VESK_FIT_UNIT& unit, bool flow_all, std::vector<VESK_FIT_LINE_FILE>& files,
                           std::string& error) {
  if (unit.script.empty() && unit.lines.empty()) return true;
  std::string kept;
  if (!unit.script.empty()) {
    if (flow_all) {
      error = unit.option +
              " cannot go with --flow: a call with a unit script runs the tester alone; give the stages with --stage";
      return false;
    }
    std::string text;
    if (!fio_read_file(unit.script, text, error, MAX_SCRIPT_BYTES)) {
      error = unit.option + " " + unit.script + ": the script cannot be read: " + error;
      return false;
    }
    if (!keep_script(text, kept, error)) {
      error = unit.option + " " + unit.script + ": the script cannot be kept for the tester: " + error;
      return false;
    }
    cfg_set_value(UNIT_SCRIPT_KEY, kept);
  }
  if (!collect_files_read(kept, unit.lines, files, error)) return false;
  // The tester's output, and the timing lines of its reports and passes.
  if (cfg_get_value("msg_debug_level.VESK").empty()) cfg_set_value("msg_debug_level.VESK", "2");
  if (cfg_get_value("report_fmax_per_phase").empty()) cfg_set_value("report_fmax_per_phase", "on");
  return true;
}

int vesk_fit_unit_default_stage(bool routed) { return routed ? 32 : 8; }

void vesk_fit_unit_end_script(const VESK_FIT_UNIT& unit) {
  if (!unit.script.empty()) cfg_set_value(UNIT_SCRIPT_KEY, "");
}

int vesk_fit_unit_run_lines(const std::vector<std::string>& lines, VESK_FIT_FLOW& flow) {
  if (lines.empty()) return 0;
  auto run_cmd = reinterpret_cast<VESK_UNIT_RUN_CMD>(vesk_fit_module_symbol(UNIT_RUN_CMD_SYMBOL));
  if (!run_cmd) return 2;
  if (!sta_get_current_netlist()) tdc_create_timing_netlist(*HOST_DESIGN::current());
  const FSTEP_SNAPSHOT before = fstep_snapshot(*HOST_DESIGN::current());
  for (const std::string& line : lines) run_cmd(line.c_str());
  run_cmd("vpr_postlude");
  std::fflush(stdout);
  return vesk_fit_run_host_steps_after_lines(before, flow) ? 0 : 1;
}

int vesk_fit_unit_refused_status(const VESK_FIT_UNIT& unit) {
  if (unit.script.empty() && unit.lines.empty()) return 0;
  auto lines = reinterpret_cast<VESK_UNIT_LINE_COUNT>(vesk_fit_module_symbol(UNIT_LINES_SYMBOL));
  auto refused_lines = reinterpret_cast<VESK_UNIT_LINE_COUNT>(vesk_fit_module_symbol(UNIT_REFUSED_LINES_SYMBOL));
  if (!lines || !refused_lines) return 2;
  const int refused = refused_lines();
  if (refused == 0) return 0;
  const int all = lines();
  std::fprintf(stderr, "vesk_fit: the unit tester refused %d of %d line%s\n", refused, all, all == 1 ? "" : "s");
  return 1;
}
