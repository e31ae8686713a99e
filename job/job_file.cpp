#include "job/job_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <system_error>

#include "core/json_document.h"
#include "core/os_error_text.h"
#include "core/regular_file.h"
#include "core/same_file.h"
#include "core/utf8.h"
#include "core/utf8_path.h"
#include "image/chip_model_table.h"
#include "image/image_checksum.h"
#include "job/base64.h"
#include "job/job_keys.h"
#include "platform/crypto.h"
#include "platform/durable_file.h"

namespace tessaline::job {
namespace {

constexpr std::string_view kHashMember = "contentSha256";
constexpr std::string_view kSignatureMember = "signature";
// A DER ECDSA-Sig-Value of P-256 is at most 72 bytes (two 33-byte integers and their headers).
constexpr std::size_t kMaxSignatureSize = 72;

// A job holds at most a 127 KiB image: a file far beyond that is no job, and is not read whole.
constexpr std::uintmax_t kMaxJobFileSize = kMaxJobSize;

// Member order does not matter here, because ContentSha256 parses this text again and sorts it.
// The replace handler keeps dump from throwing on text that is not UTF-8.
std::string Compact(const nlohmann::ordered_json& doc) {
  return doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The text that the content hash covers. The hash member is taken out of a copy, since a hash
// cannot cover itself; a document that does not have it yet gives the same text. Members unknown
// to this program stay in and are hashed too. `document` must be an object, or erase throws.
std::string Canonical(const nlohmann::json& document) {
  nlohmann::json content = document;
  content.erase(std::string(kHashMember));
  // nlohmann::json keeps object members sorted by name, bytewise: the canonical order.
  return content.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The signed bytes: the canonical content without the signature's value.
std::string SignedContent(nlohmann::json document) {
  const auto signature = document.find(kSignatureMember);
  if (signature != document.end() && signature->is_object()) signature->erase("value");
  return Canonical(document);
}

nlohmann::ordered_json SignatureMember(std::string_view keyId) {
  return {{"algorithm", kSignatureAlgorithm}, {"keyId", keyId}};
}

nlohmann::ordered_json Document(const Job& job) {
  nlohmann::ordered_json doc;
  doc["format"] = kFormatName;
  doc["version"] = kFormatVersion;
  doc["created"] = job.created;
  doc["note"] = job.note;
  doc["model"] = job.model;
  doc["code"] = job.code;
  doc["length"] = job.length;
  doc["crc16"] = job.crc16;
  nlohmann::ordered_json sources = nlohmann::ordered_json::array();
  for (const SourceFile& s : job.sources) {
    sources.push_back({{"name", s.name}, {"bankOffset", s.bankOffset}, {"sha256", s.sha256}});
  }
  doc["sources"] = std::move(sources);
  doc["image"] = Base64Encode(job.bytes);
  if (job.signature) {
    nlohmann::ordered_json signature = SignatureMember(job.signature->keyId);
    signature["value"] = Base64Encode(job.signature->der);
    doc[std::string(kSignatureMember)] = std::move(signature);
  }
  return doc;
}

std::optional<std::string> FileSha256(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  crypto::Sha256 hash;
  char buffer[16384];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    hash.Update(std::string_view(buffer, static_cast<std::size_t>(in.gcount())));
  }
  if (in.bad()) return std::nullopt;
  return crypto::LowerHex(hash.Final());
}

LoadResult Problem(LoadProblem problem, std::string detail) {
  LoadResult result;
  result.problem = problem;
  result.detail = std::move(detail);
  return result;
}

// Upper-case digits are refused because Parse compares the content hash as text.
bool IsLowerHex(const std::string& text, std::size_t digits) {
  return text.size() == digits && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// The member `name` as an unsigned integer no greater than `max`.
std::optional<std::uint64_t> Unsigned(const nlohmann::json& doc, const char* name,
                                      std::uint64_t max) {
  const auto it = doc.find(name);
  // The parser stores -1 as a signed number and 5.0 as a floating-point one, so both are refused
  // here, not converted.
  if (it == doc.end() || !it->is_number_unsigned()) return std::nullopt;
  const auto value = it->get<std::uint64_t>();
  if (value > max) return std::nullopt;
  return value;
}

std::optional<std::string> Text(const nlohmann::json& doc, const char* name) {
  const auto it = doc.find(name);
  if (it == doc.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

// Reset comes first so that nothing of an earlier image remains beyond the job's bytes. `bytes`
// must fit the image, as copy does not check; Parse keeps it below the load limit.
void Job::FillImage(image::FirmwareImage& image) const {
  image.Reset();
  std::copy(bytes.begin(), bytes.end(), image.bytes.begin());
  image.length = length;
}

// The model is checked before any file is touched. On failure `job` stays empty, and `load` tells
// what happened to the files once loading has begun.
CreateResult Create(const std::filesystem::path& hexFile, std::string_view model, std::string note,
                    std::chrono::system_clock::time_point now) {
  CreateResult result;
  const std::optional<int> chipIndex = image::ChipModelTable::IndexOf(model);
  if (!chipIndex) {
    result.problem = CreateProblem::UnknownModel;
    return result;
  }
  image::ImageSet set;
  result.load = set.Load(hexFile);
  if (!result.load.ok()) {
    result.problem = CreateProblem::Image;
    return result;
  }
  if (result.load.length == 0) {
    result.problem = CreateProblem::EmptyImage;
    return result;
  }
  Job job;
  for (const image::FileAttempt& file : result.load.files) {
    // The load succeeded, so no file is Faulty; what is skipped here is the missing sibling that
    // ended the chain.
    if (file.outcome != image::FileOutcome::Read &&
        file.outcome != image::FileOutcome::CutAtLoadLimit) {
      continue;
    }
    std::optional<std::string> sha = FileSha256(file.path);
    if (!sha) {
      // Read a moment ago and unreadable now: report it as the load would have.
      result.problem = CreateProblem::Image;
      // A copy, because push_back can move the vector that `file` refers into and that the loop
      // walks; hence also the return straight after it. The added entry makes load.ok() false.
      image::FileAttempt failed = file;
      failed.outcome = image::FileOutcome::Faulty;
      failed.error = image::HexError{};
      failed.error->file = file.path;
      failed.error->fault = image::HexFault::CannotOpen;
      failed.error->osError = errno;
      result.load.files.push_back(failed);
      return result;
    }
    // Only the file name goes into the job, without its folder.
    job.sources.push_back(
        {ValidUtf8(Utf8Of(file.path.filename())), file.bankOffset, std::move(*sha)});
  }
  const image::ChipModel chip = *image::ChipModelTable::At(*chipIndex);
  job.created = UtcTimeText(now);
  job.note = ValidUtf8(note);
  // The table's spelling is stored, not the caller's, because Parse demands an exact match with
  // the table.
  job.model = std::string(chip.modelName);
  job.code = chip.deviceCode;
  job.chipIndex = *chipIndex;
  job.length = result.load.length;
  job.crc16 = result.load.checksum;
  job.bytes.assign(set.image().bytes.begin(), set.image().bytes.begin() + job.length);
  // Hashing the document as it reads back from text gives the value that Parse will compute.
  // Document always makes an object, so the result is never empty.
  job.contentSha256 = *ContentSha256(Compact(Document(job)));
  result.job = std::move(job);
  return result;
}

std::optional<std::string> ContentSha256(std::string_view documentText) {
  const JsonDocument doc = ParseJsonDocument(documentText);
  if (!doc.ok() || !doc.value.is_object()) return std::nullopt;
  return crypto::Sha256Hex(Canonical(doc.value));
}

std::string SignedBytes(const Job& job, std::string_view keyId) {
  nlohmann::ordered_json doc = Document(job);
  doc[std::string(kSignatureMember)] = SignatureMember(keyId);
  return SignedContent(nlohmann::json::parse(Compact(doc)));
}

std::optional<std::string> SignedBytes(std::string_view documentText) {
  const JsonDocument doc = ParseJsonDocument(documentText);
  if (!doc.ok() || !doc.value.is_object()) return std::nullopt;
  return SignedContent(doc.value);
}

std::string JobText(const Job& job) {
  nlohmann::ordered_json doc = Document(job);
  // The hash is computed anew from the job's fields; job.contentSha256 is not used, so a job
  // changed after Create still gets a matching hash.
  doc[std::string(kHashMember)] = *ContentSha256(Compact(doc));
  return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + '\n';
}

OsError WriteJob(const std::filesystem::path& path, const Job& job) {
  return ReplaceFileDurably(path, JobText(job));
}

std::optional<std::filesystem::path> OverwrittenSource(const image::ImageSetResult& load,
                                                       const std::filesystem::path& output) {
  const std::optional<FileIdentity> target = IdentityOf(output);
  if (!target) return std::nullopt;  // no file there yet: none of the sources
  for (const image::FileAttempt& file : load.files) {
    if (IdentityOf(file.path) == target) return file.path;
  }
  return std::nullopt;
}

LoadResult Load(const std::filesystem::path& path, const TrustedKeys* trust) {
  std::string text;
  if (LoadResult read = ReadJobText(path, text); !read.ok()) return read;
  return Parse(text, trust);
}

LoadResult ReadJobText(const std::filesystem::path& path, std::string& text, std::uintmax_t limit) {
  text.clear();
  LoadResult refused = Problem(LoadProblem::CannotRead, "");
  // Only a regular file is read (core/regular_file.h): a FIFO would wait for a writer forever,
  // a device might never end.
  const ReadOpenResult opened = OpenRegularFileForReading(path);
  switch (opened.fault) {
    case ReadOpenFault::None:
      break;
    case ReadOpenFault::IsFolder:
    case ReadOpenFault::NotRegularFile:
      refused.detail = "not a regular file";
      return refused;
    case ReadOpenFault::CannotOpen:
      refused.osError = OsError::Errno(opened.osError);
      return refused;
  }
  // Read up to one byte beyond the largest job: a file that grows meanwhile is not read whole.
  if (limit == 0) limit = kMaxJobFileSize;
  char buffer[65536];
  while (text.size() <= limit) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, opened.file.get());
    text.append(buffer, n);
    if (n < sizeof buffer) break;
  }
  if (std::ferror(opened.file.get())) {
    refused.osError = OsError::Errno(EIO);
    return refused;
  }
  if (text.size() > limit) {
    text.clear();
    return Problem(LoadProblem::NotAJob, "the file is larger than any job (4 MiB)");
  }
  return {};
}

LoadResult Parse(std::string_view documentText, const TrustedKeys* trust) {
  const JsonDocument read = ParseJsonDocument(documentText);
  switch (read.fault) {
    case JsonFault::None:
      break;
    case JsonFault::NotJson:
      return Problem(LoadProblem::NotAJob, "not JSON at byte " + std::to_string(read.offset));
    case JsonFault::TooDeep:
      return Problem(LoadProblem::NotAJob,
                     "arrays or objects nested deeper than " + std::to_string(kJsonDepthLimit));
    case JsonFault::DuplicateMember:
      return Problem(LoadProblem::Damaged,
                     "the member \"" + ValidUtf8(read.member) + "\" is given twice");
    case JsonFault::TrailingBytes:
      return Problem(LoadProblem::Damaged,
                     "bytes after the document, from byte " + std::to_string(read.offset));
  }
  const nlohmann::json& doc = read.value;
  if (!doc.is_object() || Text(doc, "format") != std::string(kFormatName)) {
    return Problem(LoadProblem::NotAJob, "no \"format\": \"tessaline-job\"");
  }
  // The version decides what the rest means, the hash rule included: it is read first.
  const auto version = doc.find("version");
  if (version == doc.end() || !version->is_number_integer()) {
    return Problem(LoadProblem::Damaged, "version");
  }
  if (version->get<std::int64_t>() != kFormatVersion) {
    LoadResult result = Problem(LoadProblem::UnknownVersion, "");
    result.version =
        static_cast<int>(std::clamp<std::int64_t>(version->get<std::int64_t>(), -1000000, 1000000));
    return result;
  }
  const std::optional<std::string> recorded = Text(doc, std::string(kHashMember).c_str());
  if (!recorded || !IsLowerHex(*recorded, 64)) {
    return Problem(LoadProblem::Damaged, std::string(kHashMember));
  }
  const std::string actual = crypto::Sha256Hex(Canonical(doc));
  if (actual != *recorded) {
    return Problem(LoadProblem::Altered,
                   "the content's SHA-256 is " + actual + ", the job says " + *recorded);
  }

  Job job;
  job.contentSha256 = *recorded;
  const std::optional<std::string> created = Text(doc, "created");
  const std::optional<std::string> note = Text(doc, "note");
  const std::optional<std::string> model = Text(doc, "model");
  const std::optional<std::uint64_t> code = Unsigned(doc, "code", 0xFF);
  const std::optional<std::uint64_t> length = Unsigned(doc, "length", image::kLoadLimit - 1);
  const std::optional<std::uint64_t> crc = Unsigned(doc, "crc16", 0xFFFF);
  const std::optional<std::string> imageText = Text(doc, "image");
  const auto sources = doc.find("sources");
  if (!created) return Problem(LoadProblem::Damaged, "created");
  if (!note) return Problem(LoadProblem::Damaged, "note");
  if (!model) return Problem(LoadProblem::Damaged, "model");
  if (!code) return Problem(LoadProblem::Damaged, "code");
  if (!length || *length == 0) return Problem(LoadProblem::Damaged, "length");
  if (!crc) return Problem(LoadProblem::Damaged, "crc16");
  if (!imageText) return Problem(LoadProblem::Damaged, "image");
  if (sources == doc.end() || !sources->is_array()) return Problem(LoadProblem::Damaged, "sources");
  for (const nlohmann::json& s : *sources) {
    const std::optional<std::string> name = s.is_object() ? Text(s, "name") : std::nullopt;
    const std::optional<std::uint64_t> offset =
        s.is_object() ? Unsigned(s, "bankOffset", image::kImageSize - 1) : std::nullopt;
    const std::optional<std::string> sha = s.is_object() ? Text(s, "sha256") : std::nullopt;
    if (!name || !offset || !sha || !IsLowerHex(*sha, 64)) {
      return Problem(LoadProblem::Damaged, "sources");
    }
    job.sources.push_back({*name, static_cast<std::uint32_t>(*offset), *sha});
  }
  // The signature's form is checked whether or not its value is.
  if (const auto signature = doc.find(kSignatureMember); signature != doc.end()) {
    const bool shaped = signature->is_object() && signature->size() == 3 &&
                        Text(*signature, "algorithm") == std::string(kSignatureAlgorithm);
    const std::optional<std::string> keyId = shaped ? Text(*signature, "keyId") : std::nullopt;
    const std::optional<std::string> value = shaped ? Text(*signature, "value") : std::nullopt;
    if (!keyId || !IsLowerHex(*keyId, 64) || !value) {
      return Problem(LoadProblem::Damaged, "signature");
    }
    std::optional<std::vector<std::uint8_t>> der = Base64Decode(*value);
    if (!der || der->empty() || der->size() > kMaxSignatureSize) {
      return Problem(LoadProblem::Damaged, "signature (its value is no signature)");
    }
    job.signature = Signature{*keyId, std::move(*der)};
  }

  const std::optional<int> chipIndex = image::ChipModelTable::IndexOf(*model);
  if (!chipIndex) return Problem(LoadProblem::UnknownModel, *model);
  const image::ChipModel chip = *image::ChipModelTable::At(*chipIndex);
  if (chip.modelName != *model || chip.deviceCode != *code) {
    char detail[128];
    std::snprintf(detail, sizeof detail, "%s with device code 0x%02X (this program: %s, 0x%02X)",
                  model->c_str(), static_cast<unsigned>(*code), std::string(chip.modelName).c_str(),
                  chip.deviceCode);
    return Problem(LoadProblem::UnknownModel, detail);
  }

  std::optional<std::vector<std::uint8_t>> bytes = Base64Decode(*imageText);
  if (!bytes) return Problem(LoadProblem::Damaged, "image (not base64)");
  if (bytes->size() != *length) {
    return Problem(LoadProblem::Damaged, "image (" + std::to_string(bytes->size()) +
                                             " bytes, length " + std::to_string(*length) + ")");
  }
  const std::uint16_t actualCrc = image::Crc16Kermit(*bytes);
  if (actualCrc != *crc) {
    char detail[96];
    std::snprintf(detail, sizeof detail, "image (its CRC-16 is 0x%04X, crc16 says 0x%04X)",
                  actualCrc, static_cast<unsigned>(*crc));
    return Problem(LoadProblem::Damaged, detail);
  }

  job.created = *created;
  job.note = *note;
  job.model = *model;
  job.code = static_cast<std::uint8_t>(*code);
  job.chipIndex = *chipIndex;
  job.length = static_cast<std::uint32_t>(*length);
  job.crc16 = static_cast<std::uint16_t>(*crc);
  job.bytes = std::move(*bytes);

  if (trust != nullptr) {
    if (!job.signature) return Problem(LoadProblem::Unsigned, "");
    const crypto::PublicKey* key = trust->Find(job.signature->keyId);
    if (key == nullptr) return Problem(LoadProblem::UnknownSigner, job.signature->keyId);
    if (CheckSignature(*key, SignedContent(doc), *job.signature) != crypto::Verdict::Valid) {
      return Problem(LoadProblem::BadSignature, job.signature->keyId);
    }
  }
  LoadResult result;
  result.job = std::move(job);
  return result;
}

std::string_view LoadProblemName(LoadProblem problem) {
  switch (problem) {
    case LoadProblem::None:
      return "ok";
    case LoadProblem::CannotRead:
      return "cannot-read";
    case LoadProblem::NotAJob:
      return "not-a-job";
    case LoadProblem::UnknownVersion:
      return "unknown-version";
    case LoadProblem::Altered:
      return "altered";
    case LoadProblem::Damaged:
      return "damaged";
    case LoadProblem::UnknownModel:
      return "unknown-model";
    case LoadProblem::Unsigned:
      return "unsigned";
    case LoadProblem::UnknownSigner:
      return "unknown-signer";
    case LoadProblem::BadSignature:
      return "bad-signature";
  }
  return "unknown";
}

std::string UtcTimeText(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  // floor rounds down before 1970 too: half a second before the epoch becomes
  // 1969-12-31T23:59:59Z, where truncation would give 1970. It also keeps seconds - days within 0
  // to 86399. For 90061 s that is day 1 and 3661 s: 1970-01-02T01:01:01Z.
  const auto seconds = floor<std::chrono::seconds>(when);
  const auto days = floor<std::chrono::days>(seconds);
  const year_month_day date{days};
  const hh_mm_ss time{seconds - days};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

}  // namespace tessaline::job
