/*
 * Each message method builds its text from its arguments and hands it, with its identifier, to
 * post. post records the pair in a process-wide log and prints the text. The log is guarded by one
 * mutex, emptied by the host_test reset hook and copied out by host_test::fitter_messages, so
 * tests can check which messages were posted and in what order.
 */
#include "fitapi/fitapi_msgs.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "host_test/fitter_messages.h"
#include "host_test/host_test.h"

namespace {

// The posted messages in order of posting; every reader and writer of messages takes lock first.
struct FITTER_LOG {
  std::mutex lock;
  std::vector<host_test::FITTER_MESSAGE> messages;
};

// A function-local static is built on first use, whatever order the static objects of other files
// start in. The reset hook below relies on it existing.
FITTER_LOG& fitter_log() {
  static FITTER_LOG log;
  return log;
}

// Empties the log whenever the host_test reset runs this hook.
host_test::RESET_HOOK g_reset_fitapi_msgs([] {
  FITTER_LOG& log = fitter_log();
  std::lock_guard<std::mutex> guard(log.lock);
  log.messages.clear();
});

void post(const char* id, const std::string& text) {
  FITTER_LOG& log = fitter_log();
  std::lock_guard<std::mutex> guard(log.lock);
  // Printing happens under the same lock as the push, so each stream gets its lines in the order
  // the log records them.
  log.messages.push_back({id, text});
  // Information on stdout; warnings on stderr with every other warning and error.
  FILE* out = text.rfind("Warning", 0) == 0 ? stderr : stdout;
  std::fprintf(out, "%s\n", text.c_str());
  // Flushing every line keeps output visible at once even when a stream is buffered, as stdout is
  // when sent to a file.
  std::fflush(out);
}

}  // namespace

void FITAPI_MSGS_COMMON::FITAPI_FITTER_VESK_START() {
  post("FITAPI_FITTER_VESK_START", "Info (VESK): Physical synthesis started");
}

void FITAPI_MSGS_COMMON::FITAPI_FITTER_VESK_END(int seconds) {
  post("FITAPI_FITTER_VESK_END",
       "Info (VESK): Physical synthesis ended; elapsed time " + std::to_string(seconds) + " s");
}

// Example: hpath "top|r1" with others 2 gives "'top|r1' and 2 more atoms have no position ...".
// With others 0 or below it gives "'top|r1' has". A null hpath prints as (unnamed).
void FITAPI_MSGS_COMMON::FITAPI_FITTER_VESK_ILLEGAL_ATOM_PLACEMENT(const char* hpath, int others) {
  const std::string atoms = std::string("'") + (hpath ? hpath : "(unnamed)") + "'" +
                            (others > 0 ? " and " + std::to_string(others) + " more atoms have" : " has");
  // The text starts with "Warning", so post sends it to stderr.
  post("FITAPI_FITTER_VESK_ILLEGAL_ATOM_PLACEMENT", "Warning (VESK): " + atoms +
                                                       " no position (neither a location nor coordinates); the stage "
                                                       "after BLE placement needs every atom placed");
}

void FITAPI_MSGS_COMMON::FITAPI_FITTER_VESK_RTM_DISABLED_FOR_PR() {
  post("FITAPI_FITTER_VESK_RTM_DISABLED_FOR_PR",
       "Info (VESK): Register retiming is disabled for partial reconfiguration");
}

// Example: title "Pass 1" with 40, 12 and 5 gives "Info (VESK): Pass 1: 40 registers collected, 12
// moves tried, 5 kept".
void FITAPI_MSGS_COMMON::FITAPI_FITTER_VESK_RTM_SUMMARY(const char* title, int collected, int tried, int kept) {
  post("FITAPI_FITTER_VESK_RTM_SUMMARY", std::string("Info (VESK): ") + title + ": " + std::to_string(collected) +
                                             " registers collected, " + std::to_string(tried) + " moves tried, " +
                                             std::to_string(kept) + " kept");
}

void FITAPI_MSGS_COMMON::FITAPI_FITTER_VESK_RTM_NOTHING_DONE(const char* title, const char* reason) {
  post("FITAPI_FITTER_VESK_RTM_NOTHING_DONE", std::string("Info (VESK): ") + title + ": nothing done: " + reason);
}

void FITAPI_MSGS_COMMON::FITAPI_FITTER_VESK_SKEW_SUMMARY(const char* title, int tried, int kept, int changed_pins) {
  post("FITAPI_FITTER_VESK_SKEW_SUMMARY", std::string("Info (VESK): ") + title + ": " + std::to_string(tried) +
                                              " skews tried, " + std::to_string(kept) + " kept, " +
                                              std::to_string(changed_pins) +
                                              " clock pins with another setting or row clock");
}

void FITAPI_MSGS_COMMON::FITAPI_FITTER_VESK_SKEW_NOTHING_DONE(const char* title, const char* reason) {
  post("FITAPI_FITTER_VESK_SKEW_NOTHING_DONE", std::string("Info (VESK): ") + title + ": nothing done: " + reason);
}

void FITAPI_MSGS_COMMON::FITAPI_FITTER_VESK_SKEW_NOT_COMMITTED(int count, const char* reason) {
  post("FITAPI_FITTER_VESK_SKEW_NOT_COMMITTED",
       "Info (VESK): " + std::to_string(count) + " kept values not committed: " + reason);
}

void FITAPI_MSGS_COMMON::FITAPI_FITTER_VESK_HOLD_PATCH_NOTHING_DONE(const char* reason) {
  post("FITAPI_FITTER_VESK_HOLD_PATCH_NOTHING_DONE",
       std::string("Info (VESK): Post Quench Hold Patch: nothing done: ") + reason);
}

void FITAPI_MSGS_COMMON::FITAPI_FITTER_VESK_WIRELUT_REMOVAL_SUMMARY(int found, int left) {
  post("FITAPI_FITTER_VESK_WIRELUT_REMOVAL_SUMMARY", "Info (VESK): Wire-LUT removal: " + std::to_string(found) +
                                                         " periphery input(s) behind a failing wire LUT, " +
                                                         std::to_string(left) + " left");
}

void FITAPI_MSGS_COMMON::FITAPI_FITTER_VESK_WIRELUT_REMOVAL_NOTHING_DONE(const char* reason) {
  post("FITAPI_FITTER_VESK_WIRELUT_REMOVAL_NOTHING_DONE",
       std::string("Info (VESK): Wire-LUT removal: nothing done: ") + reason);
}

void FITAPI_MSGS_COMMON::FITAPI_FITTER_VESK_LUTOPT_SUMMARY(const char* name, int tried, int kept) {
  post("FITAPI_FITTER_VESK_LUTOPT_SUMMARY", std::string("Info (VESK): Post-route ") + name + ": " +
                                                std::to_string(tried) + " rewrites tried, " + std::to_string(kept) +
                                                " kept");
}

void FITAPI_MSGS_COMMON::FITAPI_FITTER_VESK_LUTOPT_NOTHING_DONE(const char* name, const char* reason) {
  post("FITAPI_FITTER_VESK_LUTOPT_NOTHING_DONE",
       std::string("Info (VESK): Post-route ") + name + ": nothing done: " + reason);
}

void FITAPI_MSGS_COMMON::FITAPI_FITTER_VESK_REGPACK_NONE(const char* reason) {
  post("FITAPI_FITTER_VESK_REGPACK_NONE", std::string("Info (VESK): No DSP block unpacked: ") + reason);
}

// Each noun takes its plural from its own count: 1 and 3 give "1 register moved by coordinates, 3
// packed LUTs with them", and 0 takes the plural.
void FITAPI_MSGS_COMMON::FITAPI_FITTER_VESK_CONVEX_HULL_SUMMARY(int registers, int luts) {
  post("FITAPI_FITTER_VESK_CONVEX_HULL_SUMMARY",
       "Info (VESK): Convex-hull placement: " + std::to_string(registers) + " register" + (registers == 1 ? "" : "s") +
           " moved by coordinates, " + std::to_string(luts) + " packed LUT" + (luts == 1 ? "" : "s") + " with them");
}

void FITAPI_MSGS_COMMON::FITAPI_FITTER_VESK_SHIFTREG_NONE(const char* reason) {
  post("FITAPI_FITTER_VESK_SHIFTREG_NONE", std::string("Info (VESK): No shift register converted to memory: ") + reason);
}

// This is the only shift-register message starting with "Warning", so it alone goes to stderr.
void FITAPI_MSGS_COMMON::FITAPI_FITTER_VESK_SHIFTREG_UNWRITABLE(const char* path, int skipped) {
  post("FITAPI_FITTER_VESK_SHIFTREG_UNWRITABLE", std::string("Warning (VESK): Cannot write ") + path + ": " +
                                                     std::to_string(skipped) + " shift register" +
                                                     (skipped == 1 ? "" : "s") + " left as registers");
}

// Both noun and pronoun follow skipped: 1 gives "1 shift register left as registers: ... for its
// columns", and 2 gives "2 shift registers ... for their columns".
void FITAPI_MSGS_COMMON::FITAPI_FITTER_VESK_SHIFTREG_NO_SITES(int skipped) {
  post("FITAPI_FITTER_VESK_SHIFTREG_NO_SITES", "Info (VESK): " + std::to_string(skipped) + " shift register" +
                                                   (skipped == 1 ? "" : "s") +
                                                   " left as registers: no free LUT-RAM capable LAB for " +
                                                   (skipped == 1 ? "its" : "their") + " columns");
}

namespace host_test {

// Returns a copy made under the lock, so the caller can read it while posts go on.
std::vector<FITTER_MESSAGE> fitter_messages() {
  FITTER_LOG& log = fitter_log();
  std::lock_guard<std::mutex> guard(log.lock);
  return log.messages;
}

}  // namespace host_test
