// The platform layer's child processes. Apart from the path and file functions so that a program
// that starts no other program (the model) does not link the C++ console streams, whose start-up
// work every process would otherwise pay.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "platform.h"

#ifdef _WIN32
#include <process.h>
#include <windows.h>

#include <cstdlib>
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
extern char** environ;
#endif

namespace platform {
// What this process has written to the console must stand before anything a child writes there.
static void flush_console() {
  std::cout.flush();
  std::fflush(nullptr);
}

#ifdef _WIN32
namespace {
std::string comspec() {
  const char* c = std::getenv("COMSPEC");
  return (c && *c) ? std::string(c) : std::string("cmd.exe");
}
int run_command_line(const std::string& command_line) {
  flush_console();
  std::string line = comspec() + " /c " + command_line;
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::vector<char> buf(line.begin(), line.end());
  buf.push_back('\0');
  if (!CreateProcessA(nullptr, buf.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
    return -1;
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}
}  // namespace

int run_program(const std::string& program, const std::vector<std::string>& args) {
  std::string line = program;
  for (const auto& a : args) line += " " + a;
  return run_command_line(line);
}

int run_shell(const std::string& command_line, const std::string& directory) {
  if (directory.empty()) return run_command_line(command_line);
  return run_command_line("cd /d \"" + directory + "\" && " + command_line);
}

#else
namespace {
int spawn_and_wait(const char* file, char* const argv[], bool search_path) {
  flush_console();
  pid_t pid = 0;
  int rc = search_path ? ::posix_spawnp(&pid, file, nullptr, nullptr, argv, environ)
                       : ::posix_spawn(&pid, file, nullptr, nullptr, argv, environ);
  if (rc != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
}  // namespace

int run_program(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> owned;
  owned.push_back(program);
  for (const auto& a : args) owned.push_back(os_path(a));
  std::vector<char*> argv;
  for (auto& s : owned) argv.push_back(s.data());
  argv.push_back(nullptr);
  return spawn_and_wait(program.c_str(), argv.data(), true);
}

int run_shell(const std::string& command_line, const std::string& directory) {
  std::string line = command_line;
  if (!directory.empty()) {
    // Quote the directory for the shell: it is a path of ours, the command is the user's.
    std::string q = "'";
    for (char c : directory) q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    q += "'";
    line = "cd " + q + " && " + command_line;
  }
  std::string sh = "/bin/sh", dash_c = "-c";
  char* argv[] = {sh.data(), dash_c.data(), line.data(), nullptr};
  return spawn_and_wait("/bin/sh", argv, false);
}
#endif

#ifdef _WIN32
bool run_del(std::string_view built) {
  run_shell("del " + std::string(built));
  return true;
}
#else
bool run_del(std::string_view built) { return remove_file(built); }
#endif

}  // namespace platform
