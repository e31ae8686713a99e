#pragma once
// Runs the built tessaline-cli (path given by the build as TESSALINE_CLI) and captures its exit
// code, standard output and standard error.

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/hex_fixture.h"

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

}  // namespace tessaline::testing
