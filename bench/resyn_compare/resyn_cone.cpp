/*
 * Turns a captured cone into BLIF text and writes a LUT delay library for an outside mapper.
 * write_cone_blif builds each LUT's ".names" table by trying every value of the distinct signals
 * it reads and asking cone_lut_output for the LUT's output. signal_name names those columns.
 * Signals are numbered inputs first, then one per LUT in order.
 */
#include "resyn_cone.h"

#include <fmt/format.h>

#include <algorithm>

namespace {

// Example: with 3 inputs and 2 LUTs, signal_count is 5. Signal 3 is "n0" and signal 4, the last
// LUT, is "out".
std::string signal_name(const CONE& cone, int signal) {
  const int inputs = static_cast<int>(cone.input_names.size());
  if (signal < inputs) return cone.input_names[signal];
  return signal + 1 == cone.signal_count() ? "out" : fmt::format("n{}", signal - inputs);
}

}  // namespace

// Folds the fixed pins into one mask index, then ORs the mask bits over every value of the
// unconnected pins. Example: pins [SIGNAL reading true, NONE] with active_low set leaves fixed at
// 0 and open at {1}, so mask bits 0 and 2 are tried.
bool cone_lut_output(const CONE_LUT& lut, const std::vector<bool>& values, bool active_low) {
  unsigned fixed = 0;
  std::vector<int> open;
  for (size_t k = 0; k < lut.pins.size(); ++k) {
    const CONE_PIN& pin = lut.pins[k];
    if (pin.kind == CONE_PIN::NONE) {
      open.push_back(static_cast<int>(k));
      continue;
    }
    // A tied pin reads as high only when TIED_HIGH.
    const bool high = pin.kind == CONE_PIN::SIGNAL ? values[pin.signal] : pin.kind == CONE_PIN::TIED_HIGH;
    if (high != active_low) fixed |= 1u << k;
  }
  // 2^open.size() choices; this stops at the first true mask bit.
  for (unsigned choice = 0; choice < (1u << open.size()); ++choice) {
    unsigned index = fixed;
    for (size_t i = 0; i < open.size(); ++i)
      if ((choice >> i) & 1) index |= 1u << open[i];
    if ((lut.mask >> index) & 1) return true;
  }
  return false;
}

void write_cone_blif(std::ostream& out, const CONE& cone, const std::string& model) {
  out << ".model " << model << "\n.inputs";
  for (const std::string& name : cone.input_names) out << ' ' << name;
  out << "\n.outputs out\n";
  for (size_t i = 0; i < cone.input_names.size(); ++i)
    out << ".input_arrival " << cone.input_names[i] << ' ' << cone.arrivals[i] << ' ' << cone.arrivals[i] << '\n';
  const int inputs = static_cast<int>(cone.input_names.size());
  // Only entries of signals in `reads` are set per row, and these are the only entries
  // cone_lut_output reads for this LUT.
  std::vector<bool> values(cone.signal_count(), false);
  for (size_t i = 0; i < cone.luts.size(); ++i) {
    const CONE_LUT& lut = cone.luts[i];
    // Deduplicated so that a signal wired to two pins gets one column.
    std::vector<int> reads;
    for (const CONE_PIN& pin : lut.pins)
      if (pin.kind == CONE_PIN::SIGNAL && std::find(reads.begin(), reads.end(), pin.signal) == reads.end())
        reads.push_back(pin.signal);
    out << ".names";
    for (int signal : reads) out << ' ' << signal_name(cone, signal);
    out << ' ' << signal_name(cone, inputs + static_cast<int>(i)) << '\n';
    // One minterm per true row of the distinct signals read.
    for (unsigned row = 0; row < (1u << reads.size()); ++row) {
      for (size_t r = 0; r < reads.size(); ++r) values[reads[r]] = (row >> r) & 1;
      if (!cone_lut_output(lut, values, cone.active_low)) continue;
      for (size_t r = 0; r < reads.size(); ++r) out << (((row >> r) & 1) ? '1' : '0');
      // A LUT reading no signals writes a lone "1" when true and no cube at all when false.
      out << (reads.empty() ? "1\n" : " 1\n");
    }
  }
  out << ".end\n";
}

// Takes the delays by value and sorts that copy, so line k lists the k smallest. Example:
// {30,10,20} gives "1 1 10", "2 1 10 20", "3 1 10 20 30".
void write_lut_library(std::ostream& out, std::vector<int> delays) {
  std::sort(delays.begin(), delays.end());
  out << "# size area pin delays (ps), fastest pin first\n";
  for (size_t k = 1; k <= delays.size(); ++k) {
    out << k << " 1";
    for (size_t pin = 0; pin < k; ++pin) out << ' ' << delays[pin];
    out << '\n';
  }
}
