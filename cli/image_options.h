#pragma once
// The image of the download and the station: FILE.hex with --chip MODEL chosen by hand, or
// --job JOB.tjob, which fixes both. The one way both verbs take them, and the one usage rule:
// a job excludes FILE and --chip; without a job, FILE and --chip are both needed. --trust
// KEYS.pem takes only a job one of those keys signed; it needs a job (a HEX file carries no
// signature to check), or on `station` --product (the released jobs).

#include <CLI/CLI.hpp>
#include <filesystem>
#include <optional>
#include <string>

#include "core/path_option.h"

namespace tessaline::cli {

struct ImageOptions {
  std::filesystem::path file;
  std::string chip;
  std::optional<std::filesystem::path> job;
  std::optional<std::filesystem::path> trust;
};

// --trust KEYS.pem, on every verb that loads a job; `job` is the option it needs (none: no such
// option, as on `job show`, whose JOB is always given).
inline CLI::Option* AddTrustOption(CLI::App& verb, std::optional<std::filesystem::path>& trust,
                                   CLI::Option* job) {
  CLI::Option* option =
      AddPathOption(verb, "--trust", trust,
                    "Take the job only if one of the public keys in this file (PEM, one or more "
                    "keys) signed it: a job unsigned, signed by another key or whose signature "
                    "fails is refused (exit code 3) before anything is sent")
          ->option_text("KEYS.pem");
  if (job != nullptr) option->needs(job);
  return option;
}

inline void AddImageOptions(CLI::App& verb, ImageOptions& options, const std::string& fileHelp) {
  CLI::Option* file = AddPathOption(verb, "FILE", options.file, fileHelp);
  CLI::Option* chip =
      verb.add_option("--chip", options.chip,
                      "The chip model, e.g. C8051F320 (`tessaline-cli chips` lists them); "
                      "needed with FILE")
          ->option_text("MODEL");
  CLI::Option* job =
      AddPathOption(verb, "--job", options.job,
                    "Take the image and the chip model from this job file (`tessaline-cli job "
                    "create`) instead of FILE and --chip; a job that was changed, is damaged or "
                    "unknown is refused (exit code 3)")
          ->option_text("JOB.tjob")
          ->excludes(file)
          ->excludes(chip);
  AddTrustOption(verb, options.trust, job);
}

// Called first in the verb's callback: a usage error (exit code 2) when the image is not named.
inline void CheckImageOptions(const ImageOptions& options) {
  if (options.job) return;
  if (options.file.empty()) throw CLI::RequiredError("FILE (or --job JOB.tjob)");
  if (options.chip.empty()) throw CLI::RequiredError("--chip MODEL (with FILE)");
}

}  // namespace tessaline::cli
