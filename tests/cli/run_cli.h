#pragma once
// Runs the built tessaline-cli (path given by the build as TESSALINE_CLI) and captures its exit
// code, standard output and standard error.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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

// The lines of a program's output, each without its line end; text after the last line end
// (a line not ended) is left out.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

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
  CliRun run;
  // Under wine on a loaded machine, a start now and then fails before the program runs: exit
  // code 1 and not a byte on either stream. The program itself never ends so (its exit code 1,
  // an internal error, is always said on stderr), so that start is made again, twice at most.
  for (int start = 0; start < (kCliOnWindows ? 3 : 1); ++start) {
    const int status = std::system(command.c_str());
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = streams.out.empty() ? ReadWholeFile(capture.path() / "out") : std::string();
    run.err = streams.err.empty() ? ReadWholeFile(capture.path() / "err") : std::string();
    const bool startFailed = run.exitCode == 1 && run.out.empty() && run.err.empty() &&
                             streams.out.empty() && streams.err.empty();
    if (!startFailed) break;
  }
  return run;
}

// Starts tessaline-cli with standard input on /dev/null, standard output on the descriptor
// `out`, standard error into the file `err`, and SIGPIPE as a process gets it by default
// (whatever the test runner set). Returns the process id, or -1.
inline pid_t SpawnCli(const std::vector<std::string>& cliArgs, int out, const std::string& err) {
  std::vector<std::string> args = {TESSALINE_CLI};
  args.insert(args.end(), cliArgs.begin(), cliArgs.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, TESSALINE_CLI, &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return spawned == 0 ? pid : -1;
}

// The exit code of the process `pid` (-1 when a signal ended it).
inline int ExitCodeOf(pid_t pid) {
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs tessaline-cli with its standard output on a pipe that nobody reads any more (`... |
// head -c 0`): every write to it fails. `out` stays empty.
inline CliRun RunCliIntoClosedPipe(const std::vector<std::string>& args) {
  const TempDir capture;
  int ends[2];
  if (::pipe(ends) != 0) return {};
  ::close(ends[0]);
  const pid_t pid = SpawnCli(args, ends[1], (capture.path() / "err").string());
  ::close(ends[1]);
  CliRun run;
  run.exitCode = ExitCodeOf(pid);
  run.err = ReadWholeFile(capture.path() / "err");
  return run;
}

// Runs tessaline-cli with standard error on a terminal (a pseudo-terminal whose other side the
// test reads), so that it draws its live displays there; `err` is what the terminal received.
// Not for the Windows build (wine has no console on a pseudo-terminal).
inline CliRun RunCliWithStderrOnTerminal(const std::vector<std::string>& args) {
  CliRun run;
  const TempDir capture;
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return run;
  const int out = ::open((capture.path() / "out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  const std::string terminal = ::ptsname(master);
  const pid_t pid = SpawnCli(args, out, terminal);
  ::close(out);
  // Read while it runs: a terminal holds only a few KiB.
  int status = 0;
  for (bool ended = false; !ended;) {
    ended = ::waitpid(pid, &status, WNOHANG) == pid;
    pollfd readable{master, POLLIN, 0};
    while (::poll(&readable, 1, ended ? 0 : 20) > 0) {
      char chunk[4096];
      const ssize_t n = ::read(master, chunk, sizeof chunk);
      if (n <= 0) break;
      run.err.append(chunk, static_cast<std::size_t>(n));
    }
  }
  ::close(master);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadWholeFile(capture.path() / "out");
  return run;
}

// Starts tessaline-cli with stdout and stderr in files in `capture`, calls `act` once stderr
// shows `cue` (or after 20 s), and returns the exit code.
inline int RunCliActingAtCue(const std::vector<std::string>& args, const std::string& cue,
                             const std::function<void()>& act, const TempDir& capture) {
  const std::string err = (capture.path() / "err").string();
  const int out =
      ::open((capture.path() / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const pid_t pid = SpawnCli(args, out, err);
  ::close(out);
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (pid > 0 && ReadWholeFile(err).find(cue) == std::string::npos &&
         std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  act();
  return ExitCodeOf(pid);
}

struct InterruptedRun {
  int exitCode = -1;
  // From the last interrupt sent to the end of the process.
  std::chrono::steady_clock::duration sinceLastInterrupt{};
};

// Starts tessaline-cli with stdout and stderr in files in `capture`, and sends a signal once per
// cue, each once stderr shows that cue after the previous one: the i-th of `signals` (the last
// one for the cues beyond). Returns how the process ended.
inline InterruptedRun InterruptAtCues(const std::vector<std::string>& cliArgs,
                                      const std::vector<std::string>& cues, const TempDir& capture,
                                      const std::vector<int>& signals = {SIGINT}) {
  const std::string out = (capture.path() / "out").string();
  const std::string err = (capture.path() / "err").string();
  std::vector<std::string> args = {TESSALINE_CLI};
  args.insert(args.end(), cliArgs.begin(), cliArgs.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  using Clock = std::chrono::steady_clock;
  InterruptedRun run;
  // Under wine on a loaded machine, a start now and then fails before the program runs (exit
  // code 1, not a byte said): that start is made again, twice at most. The program itself always
  // says why it ends with 1.
  for (int start = 0; start < (kCliOnWindows ? 3 : 1); ++start) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, TESSALINE_CLI, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    run = {};
    if (spawned != 0) return run;

    const auto giveUp = Clock::now() + std::chrono::seconds(20);
    std::size_t from = 0;
    Clock::time_point lastInterrupt = Clock::now();
    int status = 0;
    bool ended = false;  // reaped: never signalled again (its pid may be another's by now)
    for (std::size_t i = 0; i < cues.size() && !ended; ++i) {
      const std::string& cue = cues[i];
      std::size_t at = std::string::npos;
      while ((at = ReadWholeFile(err).find(cue, from)) == std::string::npos &&
             Clock::now() < giveUp) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
          ended = true;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (ended) break;
      if (at != std::string::npos) from = at + cue.size();
      lastInterrupt = Clock::now();
      kill(pid, signals.empty() ? SIGINT : signals[std::min(i, signals.size() - 1)]);
    }
    if (!ended) waitpid(pid, &status, 0);
    run.sinceLastInterrupt = Clock::now() - lastInterrupt;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const bool startFailed =
        run.exitCode == 1 && ReadWholeFile(out).empty() && ReadWholeFile(err).empty();
    if (!startFailed) break;
  }
  return run;
}

// Starts tessaline-cli, sends `signo` (SIGINT: Ctrl-C) once stderr shows `cue`, and returns its
// exit code.
inline int InterruptWhenSeen(const std::vector<std::string>& cliArgs, const std::string& cue,
                             const TempDir& capture, int signo = SIGINT) {
  return InterruptAtCues(cliArgs, {cue}, capture, {signo}).exitCode;
}

// The signals that end a command as Ctrl-C does, with their names: SIGINT, and on Linux SIGTERM
// and SIGHUP (wine hands only SIGINT to a Windows program, as its console's Ctrl-C).
struct NamedSignal {
  int signo;
  const char* name;
};
inline std::vector<NamedSignal> CancellingSignals() {
  if (kCliOnWindows) return {{SIGINT, "SIGINT"}};
  return {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
}

// tessaline-cli running in the background, its stdout and stderr in files, until it is
// interrupted or killed (killed at the latest when this goes).
class BackgroundCli {
 public:
  explicit BackgroundCli(const std::vector<std::string>& args) {
    const int out =
        ::open((capture_.path() / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_ = SpawnCli(args, out, (capture_.path() / "err").string());
    ::close(out);
  }
  ~BackgroundCli() {
    if (pid_ > 0) Kill();
  }
  BackgroundCli(const BackgroundCli&) = delete;
  BackgroundCli& operator=(const BackgroundCli&) = delete;

  pid_t pid() const { return pid_; }
  std::string Out() const { return ReadWholeFile(capture_.path() / "out"); }
  std::string Err() const { return ReadWholeFile(capture_.path() / "err"); }
  // Waits (20 s at most) until stderr shows `cue`.
  bool WaitForErr(const std::string& cue) const {
    return WaitFor([&] { return Err().find(cue) != std::string::npos; });
  }
  template <class Predicate>
  bool WaitFor(Predicate done) const {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() >= giveUp) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  // Sends SIGINT (Ctrl-C) and returns the exit code.
  int Interrupt() { return End(SIGINT); }
  int Kill() { return End(SIGKILL); }

 private:
  int End(int signal) {
    if (pid_ <= 0) return -1;
    ::kill(pid_, signal);
    const int code = ExitCodeOf(pid_);
    pid_ = -1;
    return code;
  }

  TempDir capture_;
  pid_t pid_ = -1;
};

}  // namespace tessaline::testing
