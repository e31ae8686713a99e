// The whole `tessaline-cli download` process of the maximum image (130047 bytes: 254 blocks) into
// the simulated programmer at USB full-speed pace (--simulate --simulate-usb-pace: one 64-byte
// report per 1 ms frame each way): from the process's start to its exit, against the 2,544
// frames the download itself needs (see download_bench). What the process adds on top of the
// transfer is its start, the image's load, the connect and the close, and its end.
//
// Prints the wall time per run (mean, min, max) and its ratio to the frame bound.
//
// build/bench/cli_download_bench [--runs N]   (not run by the tests)

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image/firmware_image.h"
#include "tests/hex_fixture.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kBoundMs = 2544;  // the maximum image's download, 1 ms per frame

// Runs `args` with its output thrown away; its exit status, or -1 if it could not run.
int Run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 10;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
  }

  const tessaline::testing::TempDir dir;
  const auto file = tessaline::testing::WriteBankSet(dir, "max", tessaline::image::kLoadLimit);
  const std::vector<std::string> args = {
      TESSALINE_CLI, "download",   file.string(),         "--chip",
      "C8051F320",   "--simulate", "--simulate-usb-pace", "--quiet"};

  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    const int status = Run(args);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (status != 0) {
      std::fprintf(stderr, "cli_download_bench: the download exited with %d\n", status);
      return 1;
    }
  }
  double sum = 0;
  for (const double m : ms) sum += m;
  const double mean = sum / static_cast<double>(ms.size());
  const auto [min, max] = std::minmax_element(ms.begin(), ms.end());
  std::printf("cli_download_bench: %d runs of tessaline-cli download, maximum image, 1 ms/report\n",
              runs);
  std::printf("process wall      mean %.1f ms, min %.1f ms, max %.1f ms\n", mean, *min, *max);
  std::printf("against the bound %.4fx mean, %.4fx min  (bound %.0f ms: 2,544 frames)\n",
              mean / kBoundMs, *min / kBoundMs, kBoundMs);
  return 0;
}
