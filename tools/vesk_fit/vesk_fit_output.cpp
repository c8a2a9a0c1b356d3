#include "vesk_fit_output.h"

#include "design/design_file.h"
#include "design/host_design.h"
#include "fio/fio.h"
#include "tdc/tdc_accessories.h"

bool vesk_fit_check_outputs(const std::string& design, const std::string& metrics, std::string& error) {
  for (const std::string& file : {design, metrics})
    if (!file.empty() && !fio_check_writable(file, error)) {
      error = file + ": " + error;
      return false;
    }
  if (!design.empty() && !metrics.empty() && fio_same_file(design, metrics)) {
    error = "-o and --metrics name one file ('" + design + "' and '" + metrics + "'); one of them would be lost";
    return false;
  }
  return true;
}

bool vesk_fit_write_design(const std::string& path, std::string& error) {
  const std::string text = design_format_json(*HOST_DESIGN::current());
  tdc_destroy_timing_netlist();
  HOST_DESIGN::set_current(nullptr);
  return design_write_json_text(text, path, error);
}
