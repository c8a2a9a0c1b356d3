// The exit paths end the process, so each runs in a forked child.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <thread>

#include <unistd.h>

#include "core/vesk_fatal_exit.h"
#include "host_test/host_test.h"
#include "main/main_eh.h"

namespace {

// Stderr text for a translated fault; %d is filled with the signal number before matching.
const char* const SE_TEXT = "Fatal error: SE %d thrown. The Veltrix software will now exit.\n";
const char* const TERMINATE_TEXT =
    "^Fatal error: Program termination requested. The Veltrix software will now exit.\n$";
// The asterisks are escaped because the text is used as a regular expression.
const char* const RECURSIVE_TEXT = "^\n\\*\\*\\* Internal Error: Recursive termination requested.\n$";

class VeskFatalExitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The "fast" style forks the child directly instead of re-running the test binary.
    GTEST_FLAG_SET(death_test_style, "fast");
    host_test::reset_process();
    // The module installs handlers only while exception handling is enabled; TearDown re-enables
    // it for the test that turns it off.
    main_set_eh_enabled(true);
  }
  void TearDown() override {
    // Takes the module's handlers out so later tests see what was there before.
    vesk_remove_fatal_exit_handlers();
    main_set_eh_enabled(true);
    host_test::reset_process();
  }
  static void install() {
    vesk_install_process_se_translator();
    vesk_install_thread_handlers();
  }
};

// What the host had installed before the module: a signal the module passes
// on must arrive here.
void host_handler(int) {
  const char text[] = "host handler";
  (void)!write(2, text, sizeof text - 1);
  _exit(9);
}
void install_host_handlers() {
  signal(SIGSEGV, host_handler);
  signal(SIGFPE, host_handler);
}

// Real faults; the sanitizers must not report them first.
__attribute__((no_sanitize("undefined"))) void null_write() {
  // Both volatile qualifiers keep the compiler from removing the store through null.
  volatile int* volatile p = nullptr;
  *p = 1;
}
__attribute__((no_sanitize("undefined"))) void divide_by_zero() {
  volatile int numerator = 7, zero = 0;
  volatile int result = numerator / zero;
  (void)result;
}
// SIGBUS and SIGILL are raised directly rather than provoked by a real fault.
void send_bus_error() { raise(SIGBUS); }
void send_illegal() { raise(SIGILL); }

TEST_F(VeskFatalExitTest, FatalSignalsPrintTheirCodeAndExitWith2) {
  const struct {
    void (*fault)();
    int signal;
  } cases[] = {{null_write, SIGSEGV}, {divide_by_zero, SIGFPE}, {send_bus_error, SIGBUS},
               {send_illegal, SIGILL}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal);
    char expected[160];
    // The pattern is anchored at both ends, so the message must be the child's entire stderr
    // output.
    std::snprintf(expected, sizeof expected, SE_TEXT, c.signal);
    EXPECT_EXIT(
        {
          install();
          c.fault();
        },
        ::testing::ExitedWithCode(2), std::string("^") + expected + "$");
  }
}

TEST_F(VeskFatalExitTest, TerminatePrintsAndExitsWith2) {
  EXPECT_EXIT(
      {
        install();
        std::terminate();
      },
      ::testing::ExitedWithCode(2), TERMINATE_TEXT);
  // An exception escaping a thread calls std::terminate, which reaches the same handler.
  EXPECT_EXIT(
      {
        install();
        std::thread([] { throw std::runtime_error("escapes a thread"); }).join();
      },
      ::testing::ExitedWithCode(2), TERMINATE_TEXT);
}

TEST_F(VeskFatalExitTest, SecondTerminationRequest) {
  // With termination already flagged, a second request prints only the recursive-termination text,
  // still exiting with 2.
  EXPECT_EXIT(
      {
        install();
        main_terminate_called(true);  // another thread is terminating
        std::terminate();
      },
      ::testing::ExitedWithCode(2), RECURSIVE_TEXT);
  // A fault during termination goes on, unhandled by the module.
  EXPECT_EXIT(
      {
        install_host_handlers();
        install();
        main_terminate_called(true);
        null_write();
      },
      ::testing::ExitedWithCode(9), "^host handler$");
}

// Returns 0; the test expects the fault then to reach the host handler after this text is printed.
long host_seh_callback(void*) {
  std::fputs("host callback", stderr);
  return 0;
}
// Exits with 5 itself, so the module's exit with 2 never happens.
void host_terminator() {
  std::fputs("host terminator", stderr);
  std::fflush(stderr);
  _exit(5);
}

TEST_F(VeskFatalExitTest, HostCallbacksTakeOver) {
  // The callback returns: a fault cannot be resumed, so it goes on unhandled.
  EXPECT_EXIT(
      {
        install_host_handlers();
        install();
        main_seh_callback = host_seh_callback;
        null_write();
      },
      ::testing::ExitedWithCode(9), "^host callbackhost handler$");
  EXPECT_EXIT(
      {
        install_host_handlers();
        install();
        main_seh_callback = host_seh_callback;
        raise(SIGFPE);
      },
      ::testing::ExitedWithCode(9), "^host callbackhost handler$");
  EXPECT_EXIT(
      {
        install();
        main_terminator_callback = host_terminator;
        std::terminate();
      },
      ::testing::ExitedWithCode(5), "^host terminator$");
}

TEST_F(VeskFatalExitTest, ExceptionLeavingALoadStepTerminates) {
  // An exception escaping the guarded call ends the process like std::terminate, with the same
  // text and code 2.
  EXPECT_EXIT(
      {
        install();
        vesk_run_guarded([] { throw std::runtime_error("load failed"); });
      },
      ::testing::ExitedWithCode(2), TERMINATE_TEXT);
}

// With exception handling off, install leaves both the SIGSEGV action and the terminate handler
// untouched, and a fault reaches the host handler.
TEST_F(VeskFatalExitTest, NothingIsInstalledWithExceptionHandlingOff) {
  struct sigaction before, after;
  sigaction(SIGSEGV, nullptr, &before);
  const std::terminate_handler terminate_before = std::get_terminate();
  main_set_eh_enabled(false);
  install();
  sigaction(SIGSEGV, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  EXPECT_EQ(std::get_terminate(), terminate_before);
  EXPECT_EXIT(
      {
        install_host_handlers();
        install();
        null_write();
      },
      ::testing::ExitedWithCode(9), "^host handler$");
}

TEST_F(VeskFatalExitTest, RemovalPutsBackWhatWasReplaced) {
  struct sigaction before, installed, after;
  sigaction(SIGSEGV, nullptr, &before);
  const std::terminate_handler terminate_before = std::get_terminate();
  install();
  sigaction(SIGSEGV, nullptr, &installed);
  // The module installs its translator in the three-argument sa_sigaction form; removal restores
  // the earlier action and terminate handler.
  EXPECT_EQ(installed.sa_sigaction, vesk_se_translator);
  EXPECT_EQ(std::get_terminate(), vesk_terminate_handler);
  vesk_remove_fatal_exit_handlers();
  sigaction(SIGSEGV, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  EXPECT_EQ(std::get_terminate(), terminate_before);
}

}  // namespace
