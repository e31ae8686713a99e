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

// True when the program under test is the Windows build, run under wine (scripts/test, stage
// windows): a few answers differ by platform, and a few Linux objects mean nothing there.
inline constexpr bool kCliOnWindows = TESSALINE_CLI_ON_WINDOWS != 0;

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

// Where the command's standard streams go. `in` is a file; `out` and `err` are captured when
// empty, closed when "-", else written to that file or device.
struct Streams {
  std::string in = "/dev/null";
  std::string out;
  std::string err;
};

inline CliRun RunCli(const std::vector<std::string>& args, const Streams& streams = {}) {
  const TempDir capture;
  const auto redirect = [&](const char* to, const std::string& where, const char* name) {
    if (where == "-") return std::string(" ") + to + "&-";
    return std::string(" ") + to +
           ShellQuoted(where.empty() ? (capture.path() / name).string() : where);
  };
  std::string command = ShellQuoted(TESSALINE_CLI);
  for (const std::string& a : args) command += " " + ShellQuoted(a);
  command += redirect(">", streams.out, "out") + redirect("2>", streams.err, "err") + " <" +
             ShellQuoted(streams.in);
  const int status = std::system(command.c_str());
  CliRun run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadWholeFile(capture.path() / "out");
  run.err = ReadWholeFile(capture.path() / "err");
  return run;
}

struct InterruptedRun {
  int exitCode = -1;
  // From the last interrupt sent to the end of the process.
  std::chrono::steady_clock::duration sinceLastInterrupt{};
};

// Starts tessaline-cli with stdout and stderr in files in `capture`, and sends SIGINT once per
// cue, each once stderr shows that cue after the previous one. Returns how the process ended.
inline InterruptedRun InterruptAtCues(const std::vector<std::string>& cliArgs,
                                      const std::vector<std::string>& cues,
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
  InterruptedRun run;
  if (spawned != 0) return run;

  using Clock = std::chrono::steady_clock;
  const auto giveUp = Clock::now() + std::chrono::seconds(20);
  std::size_t from = 0;
  Clock::time_point lastInterrupt = Clock::now();
  for (const std::string& cue : cues) {
    std::size_t at = std::string::npos;
    while ((at = ReadWholeFile(err).find(cue, from)) == std::string::npos &&
           Clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (at != std::string::npos) from = at + cue.size();
    lastInterrupt = Clock::now();
    kill(pid, SIGINT);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  run.sinceLastInterrupt = Clock::now() - lastInterrupt;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Starts tessaline-cli, sends SIGINT once stderr shows `cue`, and returns its exit code.
inline int InterruptWhenSeen(const std::vector<std::string>& cliArgs, const std::string& cue,
                             const TempDir& capture) {
  return InterruptAtCues(cliArgs, {cue}, capture).exitCode;
}

}  // namespace tessaline::testing
