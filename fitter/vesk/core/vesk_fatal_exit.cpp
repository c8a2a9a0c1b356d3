#include "core/vesk_fatal_exit.h"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <iterator>

#include "main/main_eh.h"

namespace {

constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGFPE, SIGILL, SIGBUS};
constexpr size_t SIGNAL_COUNT = std::size(FATAL_SIGNALS);

struct sigaction g_previous_actions[SIGNAL_COUNT];
bool g_signals_installed = false;
// The terminate routine is process-wide on this platform, so one slot serves
// every thread.
std::terminate_handler g_previous_terminate = nullptr;

[[noreturn]] void end_with(const char* text) {
  std::fflush(stdout);
  std::fputs(text, stderr);
  std::fflush(stderr);
  _exit(2);
}

[[noreturn]] void recursive_termination() {
  end_with("\n*** Internal Error: Recursive termination requested.\n");
}

[[noreturn]] void failed_termination() {
  end_with("\n*** Fatal Error: Failed to complete termination procedures\n");
}

size_t signal_index(int signal) {
  for (size_t i = 0; i < SIGNAL_COUNT; ++i)
    if (FATAL_SIGNALS[i] == signal) return i;
  return SIGNAL_COUNT;
}

// Hands the signal on to the disposition the module replaced. A fault raised
// by the processor recurs when the handler returns; a sent signal is sent
// again, to be delivered once this handler has returned.
void pass_on(int signal, const siginfo_t* info) {
  const size_t index = signal_index(signal);
  if (index < SIGNAL_COUNT) sigaction(signal, &g_previous_actions[index], nullptr);
  if (!info || info->si_code <= 0) raise(signal);
}

}  // namespace

void vesk_install_process_se_translator() {
  if (!main_eh_enabled() || g_signals_installed) return;
  struct sigaction action = {};
  action.sa_sigaction = vesk_se_translator;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < SIGNAL_COUNT; ++i)
    sigaction(FATAL_SIGNALS[i], &action, &g_previous_actions[i]);
  g_signals_installed = true;
}

void vesk_install_thread_handlers() {
  if (!main_eh_enabled()) {
    g_previous_terminate = std::get_terminate();
    return;
  }
  main_terminate_called(false);
  const std::terminate_handler replaced = std::set_terminate(vesk_terminate_handler);
  if (replaced != vesk_terminate_handler) g_previous_terminate = replaced;
}

void vesk_remove_fatal_exit_handlers() {
  if (std::get_terminate() == vesk_terminate_handler) std::set_terminate(g_previous_terminate);
  if (!g_signals_installed) return;
  for (size_t i = 0; i < SIGNAL_COUNT; ++i) {
    struct sigaction current;
    if (sigaction(FATAL_SIGNALS[i], nullptr, &current) == 0 &&
        (current.sa_flags & SA_SIGINFO) && current.sa_sigaction == vesk_se_translator)
      sigaction(FATAL_SIGNALS[i], &g_previous_actions[i], nullptr);
  }
  g_signals_installed = false;
}

void vesk_run_guarded(void (*step)()) {
  if (!main_eh_enabled()) {
    step();
    return;
  }
  try {
    step();
  } catch (...) {
    vesk_terminate_handler();
  }
}

void vesk_se_translator(int signal, siginfo_t* info, void*) {
  // Termination already under way: the signal goes on unhandled by the module.
  if (!main_terminate_called(false)) vesk_fatal_structured_exception(info);
  // Only a host callback returns here; a fault cannot be resumed.
  pass_on(signal, info);
}

long vesk_fatal_structured_exception(siginfo_t* info) {
  try {
    if (main_terminate_called(true)) recursive_termination();
    if (const MAIN_SEH_CALLBACK callback = main_seh_callback.load()) return callback(info);
    std::fflush(stdout);
    std::fprintf(stderr, "Fatal error: SE %d thrown. The Veltrix software will now exit.\n",
                 info ? info->si_signo : -1);
    std::fflush(stderr);
    _exit(2);
  } catch (...) {
    failed_termination();
  }
}

void vesk_terminate_handler() {
  try {
    if (main_terminate_called(true)) recursive_termination();
    if (const MAIN_TERMINATOR_CALLBACK callback = main_terminator_callback.load()) {
      callback();
      return;
    }
    end_with("Fatal error: Program termination requested. The Veltrix software will now exit.\n");
  } catch (...) {
    failed_termination();
  }
}
