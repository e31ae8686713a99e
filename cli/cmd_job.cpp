// tessaline-cli job: make a job file from a HEX file and a chip model, sign it, show one; make
// the key pair that signs them; publish a job as the released one of a product in the plant's
// database, retire it, and list them.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/image_messages.h"
#include "cli/image_options.h"
#include "cli/platform.h"
#include "cli/records_option.h"
#include "cli/text_table.h"
#include "core/os_error_text.h"
#include "core/path_option.h"
#include "core/printable_text.h"
#include "core/utf8_path.h"
#include "job/job_file.h"
#include "job/job_keys.h"
#include "platform/durable_file.h"
#include "records/connection_string.h"
#include "records/odbc.h"
#include "records/plant_jobs.h"
#include "station/host_name.h"

namespace tessaline::cli {
namespace {

struct CreateOptions {
  std::filesystem::path file;
  std::string chip;
  std::filesystem::path output;
  std::string note;
  std::optional<std::filesystem::path> key;  // --sign
};

struct ShowOptions {
  std::filesystem::path file;
  bool json = false;
  std::optional<std::filesystem::path> trust;
  std::optional<std::filesystem::path> signedBytes;
};

// publish, retire, list: the plant's released jobs.
struct PlantOptions {
  std::filesystem::path file;                  // publish
  std::optional<std::filesystem::path> trust;  // publish
  std::string product;
  std::string connection;
  bool json = false;
};

// Says why the plant's database could not be asked (its words, the password masked). Exit 11.
int PlantFailed(const PlantOptions& options, const std::string& what,
                const records::OdbcError& error) {
  std::cerr << "tessaline-cli: error: " << what << " ("
            << PrintableText(records::MaskedConnection(options.connection)) << ")"
            << (error.message.empty() ? "" : ": " + PrintableText(error.message))
            << (error.sqlState.empty() ? "" : " [SQLSTATE " + error.sqlState + "]") << '\n';
  return kExitIo;
}

std::unique_ptr<records::OdbcConnection> OpenPlant(const PlantOptions& options,
                                                   records::OdbcError& error) {
  return records::OdbcConnection::Open(options.connection, {}, error);
}

nlohmann::ordered_json PublishedJson(const records::PublishedJob& j) {
  nlohmann::ordered_json out;
  out["product"] = j.product;
  out["state"] = j.state;
  out["name"] = j.name;
  out["sha256"] = j.sha256;
  out["signer"] = j.signer ? nlohmann::ordered_json(*j.signer) : nlohmann::ordered_json();
  out["publishedBy"] = j.publishedBy;
  out["host"] = j.host;
  out["publishedAt"] = j.publishedAt;
  out["retiredAt"] = j.retiredAt ? nlohmann::ordered_json(*j.retiredAt) : nlohmann::ordered_json();
  return out;
}

void PrintJson(const nlohmann::ordered_json& out) {
  std::cout << out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
}

int RunPublish(const PlantOptions& options) {
  // Checked as every station checks it (against --trust as theirs do) before anything goes to
  // the plant.
  std::optional<job::TrustFileResult> trust;
  if (options.trust) {
    trust = job::LoadTrustFile(*options.trust);
    if (!trust->ok()) {
      std::cerr << "tessaline-cli: error: "
                << PrintableText(DescribeTrustFileProblem(*trust, *options.trust))
                << "; nothing was published\n";
      return ExitCodeFor(trust->failure());
    }
  }
  std::string text;
  job::LoadResult loaded = job::ReadJobText(options.file, text);
  if (loaded.ok()) loaded = job::Parse(text, trust ? &*trust->keys : nullptr);
  if (!loaded.ok()) {
    std::cerr << "tessaline-cli: error: " << PrintableText(Utf8Of(options.file)) << ": "
              << PrintableText(DescribeJobProblem(loaded, options.trust))
              << "; nothing was published\n";
    return ExitCodeFor(loaded.failure());
  }
  records::PublishedJob job;
  job.product = options.product;
  job.sha256 = loaded.job->contentSha256;
  job.name = Utf8Of(options.file.filename());
  job.document = text;
  if (loaded.job->signature) job.signer = loaded.job->signature->keyId;
  job.host = station::HostName();
  records::OdbcError error;
  const auto connection = OpenPlant(options, error);
  if (!connection) return PlantFailed(options, "cannot connect to the plant's database", error);
  records::PublishedJob published;
  std::optional<records::PublishedJob> retired;
  const records::PublishOutcome outcome =
      records::PublishJob(*connection, job, published, retired, error);
  if (outcome == records::PublishOutcome::Failed) {
    return PlantFailed(options,
                       error.integrity()
                           ? "another job of " + options.product +
                                 " was published at the same moment; nothing was published "
                                 "(job list shows which is released)"
                           : "the plant's database refused the job; nothing was published",
                       error);
  }
  if (options.json) {
    nlohmann::ordered_json out;
    out["published"] = outcome == records::PublishOutcome::Published;
    out["job"] = PublishedJson(published);
    out["retired"] = retired ? PublishedJson(*retired) : nlohmann::ordered_json();
    PrintJson(out);
  } else if (outcome == records::PublishOutcome::AlreadyReleased) {
    std::cout << "already released for " << options.product << ": " << PrintableText(published.name)
              << "  sha256 " << published.sha256 << " (published " << published.publishedAt
              << " by " << PrintableText(published.publishedBy) << "); nothing changed\n";
  } else {
    std::cout << "released for " << options.product << ": " << PrintableText(published.name)
              << "  sha256 " << published.sha256 << "  at " << published.publishedAt << " by "
              << PrintableText(published.publishedBy) << '\n'
              << "signer: "
              << (published.signer ? "key " + PrintableText(*published.signer)
                                   : std::string("nobody (not signed)"))
              << '\n';
    if (retired) {
      std::cout << "retired: " << PrintableText(retired->name) << "  sha256 " << retired->sha256
                << '\n';
    }
  }
  return kExitOk;
}

int RunRetire(const PlantOptions& options) {
  records::OdbcError error;
  const auto connection = OpenPlant(options, error);
  if (!connection) return PlantFailed(options, "cannot connect to the plant's database", error);
  std::optional<records::PublishedJob> retired;
  if (error = records::RetireJob(*connection, options.product, retired); error.failed) {
    return PlantFailed(options, "the plant's database refused the retirement", error);
  }
  if (options.json) {
    nlohmann::ordered_json out;
    out["product"] = options.product;
    out["retired"] = retired ? PublishedJson(*retired) : nlohmann::ordered_json();
    PrintJson(out);
  } else if (retired) {
    std::cout << "retired for " << options.product << ": " << PrintableText(retired->name)
              << "  sha256 " << retired->sha256 << "  at " << retired->retiredAt.value_or("")
              << "; its stations start no unit until another job is released\n";
  } else {
    std::cout << "no job is released for " << options.product << ": nothing to retire\n";
  }
  return kExitOk;
}

int RunList(const PlantOptions& options) {
  records::OdbcError error;
  const auto connection = OpenPlant(options, error);
  if (!connection) return PlantFailed(options, "cannot connect to the plant's database", error);
  std::vector<records::PublishedJob> jobs;
  if (error = records::ListJobs(*connection, options.product, jobs); error.failed) {
    return PlantFailed(options, "cannot read the plant's jobs", error);
  }
  if (options.json) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const records::PublishedJob& j : jobs) out.push_back(PublishedJson(j));
    PrintJson(out);
    return kExitOk;
  }
  std::vector<std::vector<std::string>> table{
      {"product", "state", "job", "sha256", "signer", "published", "by", "host", "retired"}};
  for (const records::PublishedJob& j : jobs) {
    table.push_back({PrintableText(j.product), j.state, PrintableText(j.name), j.sha256,
                     j.signer ? PrintableText(*j.signer) : "-", j.publishedAt,
                     PrintableText(j.publishedBy), PrintableText(j.host),
                     j.retiredAt.value_or("-")});
  }
  std::cout << TableText(table);
  return kExitOk;
}

// --product NAME, the one rule of a product's name.
CLI::Option* AddProductOption(CLI::App& verb, std::string& product) {
  return verb.add_option("--product", product, "The product the job is released for")
      ->check(ProductNameValidator())
      ->option_text("NAME");
}

struct SignOptions {
  std::filesystem::path file;
  std::filesystem::path key;
};

struct KeygenOptions {
  std::filesystem::path name;
};

// The private key of --key or --sign; an error said and nullopt when it cannot be used.
std::optional<crypto::PrivateKey> SigningKey(const std::filesystem::path& file) {
  job::SigningKeyResult read = job::LoadSigningKey(file);
  if (!read.ok()) {
    std::cerr << "tessaline-cli: error: " << PrintableText(DescribeSigningKeyProblem(read, file))
              << '\n';
    return std::nullopt;
  }
  return std::move(read.key);
}

// Signs `job` with `key`; false (said) when the system's library failed.
bool Sign(job::Job& job, const crypto::PrivateKey& key) {
  if (job::SignJob(job, key)) return true;
  std::cerr << "tessaline-cli: error: the system's cryptography library could not sign the job\n";
  return false;
}

std::string SignerText(const job::Job& job) {
  return job.signature ? "key " + job.signature->keyId : std::string("nobody (not signed)");
}

// The format must take exactly one unsigned value, since that is the sole argument passed on.
// Hex("0x%05X", 4660) gives "0x01234"; text beyond 31 characters would be cut by snprintf.
std::string Hex(const char* format, unsigned value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

int RunCreate(const CreateOptions& options) {
  job::CreateResult made =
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
  // The key is read before anything is written: a job is never left unsigned when --sign asks.
  std::optional<crypto::PrivateKey> key;
  if (options.key) {
    key = SigningKey(*options.key);
    if (!key) return kExitUsage;
  }
  job::Job& job = *made.job;
  if (key && !Sign(job, *key)) return kExitInternal;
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
            << "sha256  " << job.contentSha256 << '\n'
            << "signed  " << SignerText(job) << '\n';
  return kExitOk;
}

int RunSign(const SignOptions& options) {
  const job::LoadResult loaded = job::Load(options.file);
  if (!loaded.ok()) {
    std::cerr << "tessaline-cli: error: " << PrintableText(Utf8Of(options.file)) << ": "
              << PrintableText(DescribeJobProblem(loaded)) << " (a job refused is not signed)\n";
    return ExitCodeFor(loaded.failure());
  }
  const std::optional<crypto::PrivateKey> key = SigningKey(options.key);
  if (!key) return kExitUsage;
  job::Job job = *loaded.job;
  const std::optional<job::Signature> before = job.signature;
  if (!Sign(job, *key)) return kExitInternal;
  if (const OsError error = job::WriteJob(options.file, job); error.failed()) {
    std::cerr << "tessaline-cli: error: cannot write " << PrintableText(Utf8Of(options.file))
              << ": " << OsErrorText(error) << " (the job is left as it was)\n";
    return kExitIo;
  }
  std::cout << "job     " << PrintableText(Utf8Of(options.file)) << '\n'
            << "signed  key " << job.signature->keyId << '\n';
  if (before && before->keyId != job.signature->keyId) {
    std::cout << "        (the signature of key " << before->keyId << " is replaced)\n";
  }
  std::cout << "sha256  " << job.contentSha256 << "  (content, signature included)\n";
  return kExitOk;
}

int RunKeygen(const KeygenOptions& options) {
  const job::KeyPairResult made = job::MakeKeyPair(options.name);
  switch (made.problem) {
    case job::KeyPairProblem::None:
      break;
    case job::KeyPairProblem::Exists:
      std::cerr << "tessaline-cli: error: " << PrintableText(Utf8Of(made.existing))
                << " exists: a key is never written over (the jobs it signed would be trusted "
                   "nowhere its .pub is); give another -o NAME, or move the old pair away "
                   "yourself\n";
      return kExitUsage;
    case job::KeyPairProblem::Generate:
      std::cerr << "tessaline-cli: error: the system's cryptography library could not make a "
                   "key\n";
      return kExitInternal;
    case job::KeyPairProblem::Write:
      std::cerr << "tessaline-cli: error: cannot write " << PrintableText(Utf8Of(made.existing))
                << ": " << OsErrorText(made.osError) << " (no key was made)\n";
      return kExitIo;
  }
  std::cout << "private key  " << PrintableText(Utf8Of(made.privateFile))
            << "  (readable by you only: keep it with engineering, never on a station)\n"
            << "public key   " << PrintableText(Utf8Of(made.publicFile))
            << "  (for the stations' trust file)\n"
            << "key id       " << made.keyId << '\n';
  return kExitOk;
}

int RunShow(const ShowOptions& options) {
  std::optional<job::TrustFileResult> trust;
  if (options.trust) {
    trust = job::LoadTrustFile(*options.trust);
    if (!trust->ok()) {
      const std::string message = DescribeTrustFileProblem(*trust, *options.trust);
      if (options.json) {
        const nlohmann::ordered_json out = {{"path", Utf8Of(options.file)},
                                            {"ok", false},
                                            {"problem", "trust-file"},
                                            {"message", message}};
        std::cout << out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                  << '\n';
      }
      std::cerr << "tessaline-cli: error: " << PrintableText(message) << '\n';
      return ExitCodeFor(trust->failure());
    }
  }
  const job::LoadResult loaded = job::Load(options.file, trust ? &*trust->keys : nullptr);
  if (loaded.ok() && options.signedBytes) {
    // What a signature covers, for a plant's own check (openssl dgst -verify), of the document
    // as it stands: read again, the one Load accepted a moment ago.
    std::ifstream in(options.file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::optional<std::string> bytes = job::SignedBytes(text);
    if (!bytes) {
      std::cerr << "tessaline-cli: error: " << PrintableText(Utf8Of(options.file))
                << " changed while it was read\n";
      return kExitImage;
    }
    if (const OsError error = ReplaceFileDurably(*options.signedBytes, *bytes); error.failed()) {
      std::cerr << "tessaline-cli: error: cannot write "
                << PrintableText(Utf8Of(*options.signedBytes)) << ": " << OsErrorText(error)
                << '\n';
      return kExitIo;
    }
  }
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
      if (j.signature) {
        out["signature"] = {{"keyId", j.signature->keyId}, {"trusted", options.trust.has_value()}};
      } else {
        out["signature"] = nullptr;
      }
    } else {
      out["problem"] = job::LoadProblemName(loaded.problem);
      out["message"] = DescribeJobProblem(loaded, options.trust);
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
    std::cout << "sha256   " << j.contentSha256 << "  (content)\n"
              << "signed   " << SignerText(j);
    if (options.trust) {
      std::cout << "  (trusted: its signature holds, and the key is in "
                << PrintableText(Utf8Of(*options.trust)) << ")";
    } else if (j.signature) {
      std::cout << "  (not checked: --trust KEYS.pem checks it)";
    }
    std::cout << '\n';
  }
  if (!loaded.ok()) {
    std::cerr << "tessaline-cli: error: " << PrintableText(Utf8Of(options.file)) << ": "
              << PrintableText(DescribeJobProblem(loaded, options.trust)) << '\n';
  }
  return ExitCodeFor(loaded.failure());
}

}  // namespace

void RegisterJob(CLI::App& app, Context& context) {
  auto* verb = app.add_subcommand(
      "job",
      "Make a job file (the approved image and chip model of a product), sign it or show one, "
      "make the key pair that signs jobs; publish, retire and list the jobs released through the "
      "plant's database");
  verb->require_subcommand(1);

  auto keygen = std::make_shared<KeygenOptions>();
  auto* k = verb->add_subcommand(
      "keygen", "Make the key pair that signs jobs: NAME.key (private, yours only) and NAME.pub");
  AddPathOption(*k, "-o,--output", keygen->name,
                "NAME: the files NAME.key and NAME.pub are made (neither may exist)")
      ->option_text("NAME")
      ->required();
  k->callback([&context, keygen] { context.exitCode = RunKeygen(*keygen); });

  auto sign = std::make_shared<SignOptions>();
  auto* g = verb->add_subcommand(
      "sign", "Sign a job with a private key (its signature replaced), the job written whole");
  AddPathOption(*g, "JOB", sign->file, "The job file")->required();
  AddPathOption(*g, "--key", sign->key, "The private key (NAME.key of `job keygen`, PKCS#8 PEM)")
      ->option_text("NAME.key")
      ->required();
  g->callback([&context, sign] { context.exitCode = RunSign(*sign); });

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
  AddPathOption(*c, "--sign", create->key, "Sign the job with this private key (NAME.key)")
      ->option_text("NAME.key");
  c->callback([&context, create] { context.exitCode = RunCreate(*create); });

  auto show = std::make_shared<ShowOptions>();
  auto* s = verb->add_subcommand("show", "Check a job file and show what it holds");
  AddPathOption(*s, "JOB", show->file, "The job file")->required();
  s->add_flag("--json", show->json, "Print one JSON object instead of text");
  AddTrustOption(*s, show->trust, nullptr);
  AddPathOption(*s, "--signed-bytes", show->signedBytes,
                "Write the bytes its signature covers to FILE (for openssl dgst -verify)")
      ->option_text("FILE");
  s->callback([&context, show] { context.exitCode = RunShow(*show); });

  auto publish = std::make_shared<PlantOptions>();
  auto* p = verb->add_subcommand(
      "publish",
      "Release JOB for a product in the plant's database (tessaline_jobs), checked as every "
      "station checks it; the job released before for the product is retired in the same step");
  AddPathOption(*p, "JOB", publish->file, "The job file")->required();
  AddProductOption(*p, publish->product)->required();
  AddRecordsOption(*p, publish->connection,
                   "The plant's database (a login of the role tessaline_engineering): an ODBC "
                   "connection string or data source name")
      ->required();
  AddTrustOption(*p, publish->trust, nullptr);
  p->add_flag("--json", publish->json, "Print one JSON object instead of text");
  p->callback([&context, publish] { context.exitCode = RunPublish(*publish); });

  auto retire = std::make_shared<PlantOptions>();
  auto* r = verb->add_subcommand(
      "retire",
      "Retire the released job of a product: its stations start no unit until another is "
      "published");
  AddProductOption(*r, retire->product)->required();
  AddRecordsOption(*r, retire->connection,
                   "The plant's database (a login of the role tessaline_engineering)")
      ->required();
  r->add_flag("--json", retire->json, "Print one JSON object instead of text");
  r->callback([&context, retire] { context.exitCode = RunRetire(*retire); });

  auto list = std::make_shared<PlantOptions>();
  auto* l = verb->add_subcommand(
      "list", "List the jobs published in the plant's database, released and retired");
  AddProductOption(*l, list->product);
  AddRecordsOption(*l, list->connection, "The plant's database")->required();
  l->add_flag("--json", list->json, "Print a JSON array instead of the table");
  l->callback([&context, list] { context.exitCode = RunList(*list); });
}

}  // namespace tessaline::cli
