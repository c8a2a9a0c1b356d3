#include "vesk_fit_unit.h"

#include <cstdio>

#include "cfg/cfg.h"
#include "fio/fio.h"
#include "sta/sta.h"
#include "design/host_design.h"
#include "tdc/tdc_accessories.h"
#include "vesk_fit_flow.h"
#include "vesk_fit_stages.h"

namespace {

using VESK_UNIT_RUN_CMD = void (*)(const char*);
constexpr const char* UNIT_RUN_CMD_SYMBOL = "_Z17vesk_unit_run_cmdPKc";

}  // namespace

bool vesk_fit_unit_prepare(const VESK_FIT_UNIT& unit, bool flow_all, std::string& error) {
  if (unit.script.empty() && unit.lines.empty()) return true;
  if (!unit.script.empty()) {
    if (flow_all) {
      error = "--unit cannot go with --flow: a call with a unit script runs the tester alone; give the stages with --stage";
      return false;
    }
    FILE* file = osi_is_directory(unit.script) ? nullptr : FIO_FILE_SYSTEM::fopen(unit.script, "r");
    if (!file) {
      error = "--unit " + unit.script + ": the script cannot be read";
      return false;
    }
    std::fclose(file);
    cfg_set_value("vesk_run_unit_script", unit.script);
  }
  // The tester's output, and the timing lines of its reports and passes.
  if (cfg_get_value("msg_debug_level.VESK").empty()) cfg_set_value("msg_debug_level.VESK", "2");
  if (cfg_get_value("report_fmax_per_phase").empty()) cfg_set_value("report_fmax_per_phase", "on");
  return true;
}

int vesk_fit_unit_default_stage(bool routed) { return routed ? 32 : 8; }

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
