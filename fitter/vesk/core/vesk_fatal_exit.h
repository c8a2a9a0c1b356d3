// Fatal-exit guard of the module. When the host has process-level exception
// handling on, a fatal signal (SIGSEGV, SIGFPE, SIGILL, SIGBUS) or a call of
// std::terminate prints one line on stderr and ends the process with exit
// code 2, unless the host installed a callback of its own. The handlers end
// the process with _exit: no static destructor or exit handler runs.
#pragma once

#include <signal.h>

// Installs the signal handler for the process (exception handling on only).
void vesk_install_process_se_translator();
// Installs the terminate routine, keeping the one it replaces; with exception
// handling off only records the current one.
void vesk_install_thread_handlers();
// Puts back what the install functions replaced, where still ours; run at
// unload so that no handler points into unmapped code.
void vesk_remove_fatal_exit_handlers();

// Runs a load or unload step; with exception handling on, an exception that
// leaves it goes to the terminate routine.
void vesk_run_guarded(void (*step)());

void vesk_se_translator(int signal, siginfo_t* info, void* context);
// The fatal path of the translator; returns the host callback's result.
long vesk_fatal_structured_exception(siginfo_t* info);
void vesk_terminate_handler();
