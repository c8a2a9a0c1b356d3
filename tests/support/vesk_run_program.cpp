/*
 * Runs outside programs without a shell and collects their stdout and stderr as one text. On top
 * of that it builds the yosys-to-BLIF conversion and the berkeley-abc comparison. run_program
 * spawns the child with both streams on one pipe, drains the pipe and only then waits. The other
 * functions only assemble argument lists.
 */
#include "vesk_run_program.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

extern char** environ;

PROGRAM_RESULT run_program(const std::vector<std::string>& argv, const std::string& dir) {
  PROGRAM_RESULT result;
  int fds[2];
  // With no program or no pipe, the result keeps status -1 and empty output.
  if (argv.empty() || pipe(fds) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child the read end is closed and the write end becomes stdout and stderr. Its own
  // descriptor is then closed, so only those two copies stay open.
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close its write end, or read would never see end of file.
  close(fds[1]);
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, n);
  close(fds[0]);
  // After a failed spawn the pipe ends at once, but there is no child to wait for, so status stays
  // -1.
  if (spawned != 0) return result;
  int status = 0;
  // A program killed by a signal leaves status at -1.
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

bool program_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  return false;
}

bool equivalence_tools_on_path() { return program_on_path("yosys") && program_on_path("berkeley-abc"); }

PROGRAM_RESULT yosys_write_blif(const std::vector<std::string>& files, const std::string& top,
                                const std::string& blif) {
  std::vector<std::string> argv = {"yosys", "-q", "-p",
                                   "hierarchy -top " + top +
                                       "; proc; async2sync; flatten; techmap; opt_clean; dffunmap; "
                                       "abc -g AND,NAND,OR,NOR,XOR,XNOR,MUX; opt_clean; write_blif -blackbox " +
                                       blif};
  argv.insert(argv.end(), files.begin(), files.end());
  return run_program(argv);
}

bool abc_equivalent(const std::string& command, const std::string& golden, const std::string& revised,
                    std::string* output) {
  const PROGRAM_RESULT abc = run_program({"berkeley-abc", "-c", command + " " + golden + " " + revised});
  if (output) *output = abc.output;
  // A zero exit alone is not taken as equivalence; the phrase must appear too.
  return abc.status == 0 && abc.output.find("Networks are equivalent") != std::string::npos;
}
