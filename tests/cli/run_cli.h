#pragma once
// Runs the built tessaline-cli (path given by the build as TESSALINE_CLI) and captures its exit
// code, standard output and standard error.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/hex_fixture.h"

extern char** environ;

namespace tessaline::testing {

struct CliRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

inline std::string ShellQuoted(const std::string& arg) {
  std::string quoted = "'";
  for (const char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

inline std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline CliRun RunCli(const std::vector<std::string>& args) {
  const TempDir capture;
  std::string command = ShellQuoted(TESSALINE_CLI);
  for (const std::string& a : args) command += " " + ShellQuoted(a);
  command += " >" + ShellQuoted((capture.path() / "out").string()) + " 2>" +
             ShellQuoted((capture.path() / "err").string()) + " </dev/null";
  const int status = std::system(command.c_str());
  CliRun run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadWholeFile(capture.path() / "out");
  run.err = ReadWholeFile(capture.path() / "err");
  return run;
}

// Starts tessaline-cli with stdout and stderr in files, sends SIGINT once stderr shows `cue`, and
// returns its exit code.
inline int InterruptWhenSeen(const std::vector<std::string>& cliArgs, const std::string& cue,
                             const TempDir& capture) {
  const std::string out = (capture.path() / "out").string();
  const std::string err = (capture.path() / "err").string();
  std::vector<std::string> args = {TESSALINE_CLI};
  args.insert(args.end(), cliArgs.begin(), cliArgs.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, TESSALINE_CLI, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;

  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ReadWholeFile(err).find(cue) == std::string::npos &&
         std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace tessaline::testing
