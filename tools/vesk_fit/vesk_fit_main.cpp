// vesk_fit: the host program. Loads a design into the host layer, loads the
// module as a fitter would and runs the requested stages.
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cfg/cfg.h"
#include "msg/msg.h"
#include "design/design_load.h"
#include "design/host_design.h"
#include "lesto/lesto_recompile.h"
#include "vesk_fit_assign.h"
#include "vesk_fit_load.h"
#include "vesk_fit_metrics.h"
#include "vesk_fit_output.h"
#include "vesk_fit_racad.h"
#include "vesk_fit_flow.h"
#include "vesk_fit_stages.h"
#include "vesk_fit_unit.h"

namespace {

// The device families a BLIF design can be loaded on, and the clock periods.
constexpr int FAMILIES[] = {15, 28, 48, 50};
// 1L << 28 is 268435456 ps. number_option already holds a period between 1 and 0x7fffffff, and
// --clock-period narrows it to this bound.
constexpr long MAX_CLOCK_PERIOD_PS = 1L << 28;
// The device traits a BLIF design can be loaded with.
constexpr int DEVICE_TRAITS[] = {DEV_DEVICE_TRAIT_4SKEW};

// The --stage text takes two strings built at run time: the fitter's stage order, and the
// per-stage help, which lists the host's steps between the stages.
void usage(FILE* out) {
  std::fprintf(out,
               "usage: vesk_fit [DESIGN] [--flow | --stage N ... [--route]] [--set key=value ...] [--ini FILE] "
                "[--racad] [--family N] [--clock-period PS] [--device-trait T] [-o OUT] [--metrics FILE] "
                "[--post-apl-ble-opts] [--assign [PATH:]VARIABLE=VALUE ...]\n"
                "       [--unit SCRIPT] [--unit-cmd LINE ...]\n"
               "  DESIGN          a .json design file or a .blif netlist\n"
               "  --flow          runs the fitter's whole flow: every stage at its point and the routing\n"
               "  --stage N       runs stage N; the stages run in the fitter's order\n"
               "                  (%s), with the host's steps between them:\n%s"
               "  --route         routes the design after the pre-route stages, before the post-route ones\n"
               "  --racad         after all stages asks the module for RACAD clock skews, prints them and\n"
               "                  the WNS per clock they would give, then takes them out again\n"
               "  --family N      loads a BLIF design on device family N (15, 28, 48 or 50; default 48)\n"
               "  --clock-period PS  the clock period of a BLIF design in ps (default 2000)\n"
               "  --device-trait T   loads a BLIF design on a device with trait T (58: four clock-delay\n"
               "                  values and a fifth row-clock setting)\n"
               "  -o OUT          writes the design as a .json design file at the end\n"
               "  --metrics FILE  writes the design summary, each stage's and host step's report as JSON\n"
               "  --post-apl-ble-opts  calls every stage with the option do_post_apl_ble_opts\n"
               "                  (also the setting fit_post_apl_ble_opts=on)\n"
               "  --assign [PATH:]VARIABLE=VALUE  an assignment of the project, or of the instance at PATH\n"
               "                  (e.g. 485=on, a|r[3]:524=on); replaces one the design has\n"
               "  --unit SCRIPT   runs the unit-test script in each --stage call (default: stage 8,\n"
               "                  or 32 on a routed design) instead of the stage's passes\n"
               "                  (also the setting vesk_run_unit_script=SCRIPT)\n"
               "  --unit-cmd LINE sends one unit-test command line to the module after the stages\n",
               vesk_fit_flow_order_text().c_str(), vesk_fit_stage_help().c_str());
}

// A whole positive number given to an option; exits on anything else.
long number_option(const std::string& option, const std::string& text) {
  // strtol in base 10 must use the whole text. "12" gives 12, while "12ps" stops early (*end is
  // 'p') and "" is refused before end is read. "0" and "-3" fail the positive test. The upper
  // bound keeps the value inside int, so the callers' static_cast<int> cannot truncate it.
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value <= 0 || value > 0x7fffffff) {
    std::fprintf(stderr, "vesk_fit: %s expects a positive number, got '%s'\n", option.c_str(), text.c_str());
    std::exit(2);
  }
  return value;
}

// Returns 2, the usage-error status, so a caller can write return refuse(...) and print and exit
// in one step.
int refuse(const std::string& what) {
  std::fprintf(stderr, "vesk_fit: %s\n", what.c_str());
  return 2;
}

// An output file is written even when the other one fails.
bool write_output(bool written, const std::string& error) {
  // Prints the failure but still returns the flag, so the caller can AND results with &= and let
  // every output be attempted.
  if (!written) std::fprintf(stderr, "vesk_fit: %s\n", error.c_str());
  return written;
}

// Settings given on the command line or in an ini file that no code asked for.
void warn_unread(const std::vector<std::string>& keys) {
  // The keys are a snapshot taken before the design was loaded. Only settings that no code read
  // during the whole run, cfg_was_read false, get a warning.
  for (const std::string& key : keys)
    if (!cfg_was_read(key))
      msg_warning("CFG", ("Setting " + key + "=" + cfg_get_value(key) + " was not used by any code during the run").c_str());
}

// Returns the process status: 0 for success, 1 when a stage, the routing, RACAD or a unit line
// failed, and 2 for usage errors, a module that cannot be loaded, or an output that could not be
// written.
int run(int argc, char** argv) {
  std::string design;
  std::vector<int> stages;
  std::string output;
  std::string metrics;
  bool post_apl_ble_opts = false;
  bool route = false;
  bool flow_all = false;
  bool racad = false;
  VESK_FIT_BLIF_SETTINGS blif;
  VESK_FIT_UNIT unit;
  std::vector<std::string> inis;
  std::vector<VESK_FIT_ASSIGNMENT> assignments;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the option's argument by advancing the loop index i, so the next loop step skips it.
    // An option at the end of argv exits with status 2.
    auto value = [&](const char* what) -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "vesk_fit: %s needs %s\n", arg.c_str(), what);
        std::exit(2);
      }
      return argv[++i];
    };
    // An empty name names no file: refused, not taken as "not given".
    auto file_value = [&](const char* what) -> std::string {
      std::string name = value(what);
      if (name.empty()) {
        std::fprintf(stderr, "vesk_fit: %s needs %s, not an empty name\n", arg.c_str(), what);
        std::exit(2);
      }
      return name;
    };
    if (arg == "-h" || arg == "--help") {
      usage(stdout);
      return 0;
    } else if (arg == "--set") {
      const std::string assignment = value("key=value");
      if (!cfg_set_assignment(assignment)) {
        std::fprintf(stderr, "vesk_fit: --set expects key=value, got '%s'\n", assignment.c_str());
        return 2;
      }
    } else if (arg == "--assign") {
      std::string error;
      // The slot is appended before parsing. On a parse failure the run stops right away, so the
      // half-filled entry is never used.
      if (!vesk_fit_parse_assignment(value("[PATH:]VARIABLE=VALUE"), assignments.emplace_back(), error))
        return refuse(error);
    } else if (arg == "--stage") {
      const std::string text = value("a stage value");
      // Only the number is checked here. The stages are kept in the order given, and the split
      // around routing happens later in vesk_fit_run_flow.
      const long stage = number_option(arg, text);
      if (!vesk_fit_is_stage(static_cast<int>(stage)))
        return refuse("there is no stage " + text + "; the stages are:\n" + vesk_fit_stage_help());
      stages.push_back(static_cast<int>(stage));
    } else if (arg == "-o" || arg == "--metrics" || arg == "--unit") {
      // Binds a reference to the string this option fills. A non-empty target means the same
      // option came twice, and that is refused instead of replacing the first value.
      std::string& file = arg == "-o" ? output : arg == "--metrics" ? metrics : unit.script;
      const std::string given =
          file_value(arg == "-o" ? "an output file" : arg == "--metrics" ? "a metrics file" : "a script file");
      if (!file.empty()) return refuse(arg + " is given twice ('" + file + "' and '" + given + "')");
      file = given;
    } else if (arg == "--post-apl-ble-opts") {
      post_apl_ble_opts = true;
    } else if (arg == "--route") {
      route = true;
    } else if (arg == "--unit-cmd") {
      unit.lines.push_back(value("a command line"));
    } else if (arg == "--flow") {
      flow_all = true;
    } else if (arg == "--racad") {
      racad = true;
    } else if (arg == "--device-trait") {
      const std::string text = value("a device trait");
      const long trait = number_option(arg, text);
      // Only traits in DEVICE_TRAITS are accepted. A trait given twice is stored once.
      if (std::find(std::begin(DEVICE_TRAITS), std::end(DEVICE_TRAITS), trait) == std::end(DEVICE_TRAITS))
        return refuse("--device-trait " + text + ": no such device trait; the traits are 58");
      if (std::find(blif.traits.begin(), blif.traits.end(), trait) == blif.traits.end())
        blif.traits.push_back(static_cast<DEV_DEVICE_TRAIT_ENUM>(trait));
    } else if (arg == "--family") {
      const std::string text = value("a device family");
      const long family = number_option(arg, text);
      // The family is checked against FAMILIES. A later --family replaces an earlier one.
      if (std::find(std::begin(FAMILIES), std::end(FAMILIES), family) == std::end(FAMILIES))
        return refuse("--family " + text + ": no such device family; the families are 15, 28, 48 and 50");
      blif.family = static_cast<int>(family);
    } else if (arg == "--clock-period") {
      const std::string text = value("a period in ps");
      const long period = number_option(arg, text);
      // The period is already at least 1, so only the upper bound is left to check. For example,
      // 300000000 is refused and 2000 is stored.
      if (period > MAX_CLOCK_PERIOD_PS)
        return refuse("--clock-period " + text + ": out of range; a period lies between 1 and " +
                      std::to_string(MAX_CLOCK_PERIOD_PS) + " ps");
      blif.clock_period_ps = static_cast<int>(period);
    } else if (arg == "--ini") {
      std::string error;
      // The path is kept in inis for the output-collision checks and loaded at once. Settings from
      // --set and --ini are therefore applied in command-line order.
      inis.push_back(file_value("a file"));
      if (!cfg_load_ini_file(inis.back(), error)) {
        std::fprintf(stderr, "vesk_fit: %s\n", error.c_str());
        return 2;
      }
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "vesk_fit: unknown option '%s'\n", arg.c_str());
      usage(stderr);
      return 2;
    } else {
      if (arg.empty()) return refuse("the design needs a file name, not an empty name");
      if (!design.empty()) return refuse("a second design '" + arg + "' (the first is '" + design + "')");
      design = arg;
    }
  }
  // An ini file can ask for the call option too.
  post_apl_ble_opts |= cfg_is_on("fit_post_apl_ble_opts", false);
  // --flow replaces the stage list with the fitter's full list and turns routing on. An explicit
  // --stage or --route together with it is refused, not merged.
  if (flow_all) {
    if (!stages.empty() || route) return refuse("--flow runs every stage and the routing: give it without --stage and --route");
    stages = vesk_fit_flow_stages();
    route = true;
  }
  std::string error;
  // Runs after every --set and --ini has been applied, so the setting vesk_run_unit_script from
  // either source is seen here.
  if (!vesk_fit_unit_take_setting(unit, error)) return refuse(error);
  // Without a design, any option that needs one is an error. Settings alone only produce this
  // message and status 0.
  if (design.empty()) {
    if (!stages.empty() || !output.empty() || !metrics.empty() || racad || !unit.script.empty() ||
        !unit.lines.empty() || !assignments.empty())
      return refuse(
          "no design given for --flow, --stage, --racad, -o, --metrics, --unit, vesk_run_unit_script, --unit-cmd or "
          "--assign");
    std::printf("vesk_fit: no design given; nothing to optimise.\n");
    return 0;
  }
  // An empty prefix lists every setting key known before the design is loaded. warn_unread uses
  // this list at the end.
  const std::vector<std::string> settings = cfg_keys_with_prefix("");
  std::vector<VESK_FIT_LINE_FILE> unit_files;
  // Fills unit_files with the files the unit lines read, so that those files are among the inputs
  // the outputs are checked against.
  if (!vesk_fit_unit_prepare(unit, flow_all, unit_files, error)) return refuse(error);
  // Output files are checked before the long work; they are written at the end.
  if (!vesk_fit_check_outputs(output, metrics, {design, unit.script, unit.option, inis, unit_files}, error))
    return refuse(error);
  std::unique_ptr<HOST_DESIGN> loaded = vesk_fit_load(design, blif, error);
  if (!loaded) {
    std::fprintf(stderr, "vesk_fit: %s\n", error.c_str());
    return 2;
  }
  // Assignments are applied before the design becomes current and before the summary, so the
  // printed and written summary already includes them.
  vesk_fit_apply_assignments(*loaded, assignments);
  HOST_DESIGN::set_current(std::move(loaded));
  // This summary describes the design as loaded, before any stage. The metrics file's "design"
  // section uses this same value.
  const DESIGN_SUMMARY summary = design_summary(*HOST_DESIGN::current());
  std::printf("%s", design_summary_text(summary).c_str());
  const VESK_FIT_ENDPOINTS endpoints = vesk_fit_count_endpoints();
  std::printf("timing endpoints: %d (%d unconstrained)\n", endpoints.endpoints, endpoints.unconstrained);
  // A unit script with no --stage gets one default stage. That stage is chosen as on a routed
  // design when routing is asked for or the design is already routed.
  if (!unit.script.empty() && stages.empty())
    stages.push_back(vesk_fit_unit_default_stage(route || HOST_DESIGN::current()->is_routed()));
  // The order check runs after the default stage is added, so that stage is checked as well.
  if (!vesk_fit_check_stage_order(stages, route, HOST_DESIGN::current()->is_routed(), error)) return refuse(error);
  // The host's fast-recompile mode: a placement fix-up that runs the module.
  const bool place_fixup = cfg_is_on("recompile_place_fixup", false);
  // The same setting drives both of the first two flow flags, and the third flag is always false.
  LESTO_RECOMPILE_OP::set_current_flows(place_fixup, place_fixup, false);
  VESK_FIT_FLOW flow;
  int status = vesk_fit_run_flow(stages, route, post_apl_ble_opts, flow);
  vesk_fit_unit_end_script(unit);
  // Status 2 means the module could not be loaded, so the unit lines are skipped. Otherwise
  // std::max keeps the worse of the two statuses.
  if (status != 2) status = std::max(status, vesk_fit_unit_run_lines(unit.lines, flow));
  // A design whose routing failed stays as it was loaded: nothing to write;
  // nor when the host could not finish what a stage or the unit lines made.
  const bool whole = !flow.routing_failed() && flow.failed_steps.empty();
  if (!flow.failed_steps.empty() && !output.empty())
    std::fprintf(stderr, "vesk_fit: %s is not written: the host steps %s failed\n", output.c_str(),
                 flow.failed_steps.c_str());
  // RACAD runs only after a fully successful run, and its status replaces the 0.
  if (racad && status == 0) status = vesk_fit_racad();
  // A refused unit line is no failure of the design: every step asked for
  // ran, and the status says it last.
  if (status != 2) status = std::max(status, vesk_fit_unit_refused_status(unit));
  bool written = true;
  // The metrics are written whenever they were asked for, even after a failure, so that a failed
  // run still leaves its reports.
  if (!metrics.empty())
    written &= write_output(vesk_fit_write_metrics(metrics, summary, endpoints, flow, error), error);
  warn_unread(settings);
  // The design is written last because vesk_fit_write_design releases the current design and its
  // timing.
  if (!output.empty() && whole) written &= write_output(vesk_fit_write_design(output, error), error);
  // Any output that could not be written turns the status into 2, whatever the run produced.
  return written ? status : 2;
}

}  // namespace

// Only std::bad_alloc is caught. It becomes status 2 with a message, and any other exception is
// not handled here.
int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "vesk_fit: out of memory: the input is too large for this machine\n");
    return 2;
  }
}
