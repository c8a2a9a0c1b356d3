/*
 * Checks the files a run will write before any long work, and writes the design at the end. The
 * check requires each output to be writable, the two outputs to be different files, and neither to
 * be a file the run reads, using fio_same_file. The one allowed exception is -o naming the JSON
 * design it was loaded from. Writing formats the current design as JSON text first, then releases
 * the timing netlist and the design, and only then writes the text.
 */
#include "vesk_fit_output.h"

#include "design/design_file.h"
#include "design/host_design.h"
#include "fio/fio.h"
#include "tdc/tdc_accessories.h"
#include "vesk_fit_load.h"

namespace {

// name is used only to word the error message. path is the file compared.
struct NAMED_FILE {
  std::string name;  // the option, or "the design"
  std::string path;
};

// A refusal when `a` and `b` name one file.
bool same_file(const NAMED_FILE& a, const NAMED_FILE& b, const char* lost, std::string& error) {
  // An empty path means the file was not given, so it never collides with anything.
  if (a.path.empty() || b.path.empty() || !fio_same_file(a.path, b.path)) return false;
  error = a.name + " and " + b.name + " name one file ('" + a.path + "' and '" + b.path + "'); " + lost;
  return true;
}

}  // namespace

bool vesk_fit_check_outputs(const std::string& design, const std::string& metrics, const VESK_FIT_INPUTS& inputs,
                            std::string& error) {
  for (const std::string& file : {design, metrics})
    if (!file.empty() && !fio_check_writable(file, error)) {
      error = file + ": " + error;
      return false;
    }
  const NAMED_FILE output{"-o", design}, metrics_file{"--metrics", metrics};
  // Outputs are compared with each other first, so a clash between -o and --metrics is reported
  // before clashes with inputs.
  if (same_file(output, metrics_file, "one of them would be lost", error)) return false;
  const char* lost = "the output would replace the input";
  const NAMED_FILE design_file{"the design", inputs.design};
  // -o may write the design over the design file it was loaded from.
  if (vesk_fit_is_blif(inputs.design) &&
      same_file(output, design_file, "the BLIF netlist would be replaced by a design file", error))
    return false;
  if (same_file(metrics_file, design_file, lost, error)) return false;
  // The unit-script entry is added even with no script. Its empty path is then skipped by
  // same_file.
  std::vector<NAMED_FILE> read = {{inputs.unit_option, inputs.unit_script}};
  for (const std::string& ini : inputs.inis) read.push_back({"--ini", ini});
  for (const VESK_FIT_LINE_FILE& line : inputs.unit_files)
    read.push_back({"the unit line '" + line.line + "'", line.file});
  for (const NAMED_FILE& input : read)
    if (same_file(output, input, lost, error) || same_file(metrics_file, input, lost, error)) return false;
  return true;
}

bool vesk_fit_write_design(const std::string& path, std::string& error) {
  // The text must be taken while the design still exists, because the next two lines release the
  // timing netlist and the current design.
  const std::string text = design_format_json(*HOST_DESIGN::current());
  tdc_destroy_timing_netlist();
  HOST_DESIGN::set_current(nullptr);
  return design_write_json_text(text, path, error);
}
