// tessaline-cli job: make a job file from a HEX file and a chip model, and show one.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/image_messages.h"
#include "core/path_option.h"
#include "cli/platform.h"
#include "core/os_error_text.h"
#include "core/printable_text.h"
#include "core/utf8_path.h"
#include "job/job_file.h"

namespace tessaline::cli {
namespace {

struct CreateOptions {
  std::filesystem::path file;
  std::string chip;
  std::filesystem::path output;
  std::string note;
};

struct ShowOptions {
  std::filesystem::path file;
  bool json = false;
};

std::string Hex(const char* format, unsigned value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

int RunCreate(const CreateOptions& options) {
  const job::CreateResult made =
      job::Create(options.file, options.chip, options.note, std::chrono::system_clock::now());
  for (const std::string& warning : ImageWarnings(made.load)) {
    std::cerr << "tessaline-cli: warning: " << PrintableText(warning) << '\n';
  }
  switch (made.problem) {
    case job::CreateProblem::None:
      break;
    case job::CreateProblem::UnknownModel:
      std::cerr << "tessaline-cli: error: unknown chip model '" << PrintableText(options.chip)
                << "': `tessaline-cli chips` lists the models\n";
      return kExitUsage;
    case job::CreateProblem::Image:
      for (const image::FileAttempt& a : made.load.files) {
        if (a.error)
          std::cerr << "tessaline-cli: error: " << PrintableText(DescribeHexError(*a.error))
                    << '\n';
      }
      return kExitImage;
    case job::CreateProblem::EmptyImage:
      std::cerr << "tessaline-cli: error: " << PrintableText(Utf8Of(options.file))
                << " holds no data (length 0): a job needs an image to download\n";
      return kExitImage;
  }
  const job::Job& job = *made.job;
  if (const auto source = job::OverwrittenSource(made.load, options.output)) {
    std::cerr << "tessaline-cli: error: the output " << PrintableText(Utf8Of(options.output))
              << " is the source " << PrintableText(Utf8Of(*source))
              << " (the same file): the job would overwrite what it is made from; give another "
                 "-o\n";
    return kExitUsage;
  }
  if (const OsError error = job::WriteJob(options.output, job); error.failed()) {
    std::cerr << "tessaline-cli: error: cannot write " << PrintableText(Utf8Of(options.output))
              << ": " << OsErrorText(error) << '\n';
    return kExitIo;
  }
  std::cout << "job     " << PrintableText(Utf8Of(options.output)) << '\n'
            << "model   " << job.model << Hex(" (code 0x%02X)", job.code) << '\n'
            << "length  " << Hex("0x%05X", job.length) << " (" << job.length << " bytes)\n"
            << "crc16   " << Hex("0x%04X", job.crc16) << " (" << job.crc16 << ")\n"
            << "sha256  " << job.contentSha256 << '\n';
  return kExitOk;
}

int RunShow(const ShowOptions& options) {
  const job::LoadResult loaded = job::Load(options.file);
  if (options.json) {
    nlohmann::ordered_json out;
    out["path"] = Utf8Of(options.file);
    out["ok"] = loaded.ok();
    if (loaded.ok()) {
      const job::Job& j = *loaded.job;
      out["version"] = job::kFormatVersion;
      out["created"] = j.created;
      out["note"] = j.note;
      out["model"] = j.model;
      out["code"] = j.code;
      out["length"] = j.length;
      out["lengthHex"] = Hex("0x%05X", j.length);
      out["crc16"] = j.crc16;
      out["crc16Hex"] = Hex("0x%04X", j.crc16);
      out["sources"] = nlohmann::ordered_json::array();
      for (const job::SourceFile& s : j.sources) {
        out["sources"].push_back(
            {{"name", s.name}, {"bankOffset", s.bankOffset}, {"sha256", s.sha256}});
      }
      out["contentSha256"] = j.contentSha256;
    } else {
      out["problem"] = job::LoadProblemName(loaded.problem);
      out["message"] = DescribeJobProblem(loaded);
    }
    std::cout << out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
  } else if (loaded.ok()) {
    const job::Job& j = *loaded.job;
    std::cout << "job      " << PrintableText(Utf8Of(options.file)) << '\n'
              << "created  " << PrintableText(j.created) << '\n'
              << "note     " << PrintableText(j.note) << '\n'
              << "model    " << j.model << Hex(" (code 0x%02X)", j.code) << '\n'
              << "length   " << Hex("0x%05X", j.length) << " (" << j.length << " bytes)\n"
              << "crc16    " << Hex("0x%04X", j.crc16) << " (" << j.crc16 << ")\n";
    for (const job::SourceFile& s : j.sources) {
      std::cout << "source   " << PrintableText(s.name) << Hex("  bank offset 0x%05X", s.bankOffset)
                << "  sha256 " << s.sha256 << '\n';
    }
    std::cout << "sha256   " << j.contentSha256 << "  (content)\n";
  }
  if (!loaded.ok()) {
    std::cerr << "tessaline-cli: error: " << PrintableText(Utf8Of(options.file)) << ": "
              << PrintableText(DescribeJobProblem(loaded)) << '\n';
  }
  return ExitCodeFor(loaded.failure());
}

}  // namespace

void RegisterJob(CLI::App& app, Context& context) {
  auto* verb = app.add_subcommand(
      "job", "Make a job file (the approved image and chip model of a product), or show one");
  verb->require_subcommand(1);

  auto create = std::make_shared<CreateOptions>();
  auto* c = verb->add_subcommand(
      "create", "Load FILE.hex and its bank siblings and write them with the chip model as a job");
  AddPathOption(*c, "FILE", create->file,
                "The HEX file (its bank siblings are taken as `info` does)")
      ->required();
  c->add_option("--chip", create->chip, "The chip model, as `tessaline-cli chips` lists it")
      ->required();
  AddPathOption(*c, "-o,--output", create->output, "The job file to write (JOB.tjob)")->required();
  c->add_option("--note", create->note, "A note for the stations (the product, the approval...)");
  c->callback([&context, create] { context.exitCode = RunCreate(*create); });

  auto show = std::make_shared<ShowOptions>();
  auto* s = verb->add_subcommand("show", "Check a job file and show what it holds");
  AddPathOption(*s, "JOB", show->file, "The job file")->required();
  s->add_flag("--json", show->json, "Print one JSON object instead of text");
  s->callback([&context, show] { context.exitCode = RunShow(*show); });
}

}  // namespace tessaline::cli
