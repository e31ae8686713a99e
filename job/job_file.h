#pragma once
// A job: the image and the chip that engineering approved for a product, in one self-contained
// file (JOB.tjob) that every station loads instead of a HEX file and a model chosen by hand.
//
// The file is a JSON document, format "tessaline-job", version 1:
//
//   format         "tessaline-job"
//   version        1
//   created        when the job was made, UTC, ISO 8601 ("2026-12-16T19:40:05Z")
//   note           free text from engineering ("" when none)
//   model, code    the chip model and its device code, as `chips` lists them
//   length, crc16  the image length and its CRC-16/KERMIT (the checksum the window shows)
//   image          the image's bytes [0, length), exactly what the programmer receives, base64
//   sources        the HEX files it was loaded from: [{name, bankOffset, sha256}], the file's
//                  name without its folder and the SHA-256 of its bytes (provenance only)
//   signature      (when signed) the signer's key and signature, below
//   contentSha256  SHA-256 of the document's content (below)
//
// The content hash is taken over the document without its `contentSha256` member, written in
// canonical form: no whitespace, the members of every object sorted by name (byte order),
// strings in UTF-8 with JSON's shortest escapes (only ", \, and control characters escaped; \b
// \f \n \r \t by name, other controls as \u00xx in lower case), integers in decimal. For the
// values a job holds (strings, integers, arrays, objects) that is the JSON Canonicalization
// Scheme (RFC 8785), so any tool can check a job. Any change to any member, the image
// included, changes the hash. The signature member is content too: signing a job gives it
// another content hash, and a program that knows no signatures loads a signed job as before.
//
// A signed job carries the member
//
//   "signature": {"algorithm": "ecdsa-p256-sha256", "keyId": "<64 hex digits>",
//                 "value": "<base64 of the DER signature>"}
//
// keyId is the lower-case hex SHA-256 of the signer's public key (its SubjectPublicKeyInfo in
// DER), value an ECDSA P-256 signature over the SHA-256 of the signed bytes, DER-encoded
// (ECDSA-Sig-Value), as `openssl dgst -sha256 -sign` makes it. The signed bytes are the
// document without its `contentSha256` member and without the `value` member of `signature`,
// in the canonical form above: the content and the signer's key id (and the algorithm), nothing
// else. So a job edited, its content hash made again, fails its signature; and a plant checks
// one with its own tools:
//
//   jq -jcS 'del(.contentSha256, .signature.value)' line-a.tjob > signed-bytes
//   jq -r .signature.value line-a.tjob | base64 -d > signature.der
//   openssl dgst -sha256 -verify engineering.pub -signature signature.der signed-bytes
//
// (jq's -S -c output is the canonical form for every job whose note holds no control character
// nor DEL; `tessaline-cli job show JOB --signed-bytes FILE` writes them for any.) Without trusted
// keys a signature's form is checked, not its value: the key behind a key id is known only to
// whoever trusts it (job/job_keys.h).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"
#include "core/os_error.h"
#include "image/firmware_image.h"
#include "image/image_set.h"

namespace tessaline::job {

inline constexpr std::string_view kFormatName = "tessaline-job";
inline constexpr int kFormatVersion = 1;
// The largest job file (and job document) that is read.
inline constexpr std::uintmax_t kMaxJobSize = 4 * 1024 * 1024;

struct SourceFile {
  std::string name;  // the file's name, without its folder
  std::uint32_t bankOffset = 0;
  std::string sha256;  // of the file's bytes, lower-case hex
};

inline constexpr std::string_view kSignatureAlgorithm = "ecdsa-p256-sha256";

struct Signature {
  std::string keyId;              // lower-case hex SHA-256 of the signer's public key DER
  std::vector<std::uint8_t> der;  // the DER ECDSA-Sig-Value
};

struct Job {
  std::string created;  // UTC, ISO 8601
  std::string note;
  std::string model;
  std::uint8_t code = 0;
  int chipIndex = 0;  // the model's index in the chip model table
  std::uint32_t length = 0;
  std::uint16_t crc16 = 0;
  std::vector<std::uint8_t> bytes;  // the image [0, length)
  std::vector<SourceFile> sources;
  std::optional<Signature> signature;  // none: nobody signed it
  std::string contentSha256;           // lower-case hex

  // The image as the download sends it: these bytes, the rest 0xFF.
  void FillImage(image::FirmwareImage& image) const;
};

// Why a job could not be made.
enum class CreateProblem : std::uint8_t {
  None,
  Image,         // the HEX file or a bank sibling is faulty or unreadable (`load` says where)
  EmptyImage,    // the set holds no data: nothing to download
  UnknownModel,  // no chip model of that name
};

struct CreateResult {
  std::optional<Job> job;  // set when problem is None
  CreateProblem problem = CreateProblem::None;
  image::ImageSetResult load;  // the image set's load, as `info` shows it
};

// Loads the image set from `hexFile` as the download does and makes a job of it for `model`,
// made at `now`.
CreateResult Create(const std::filesystem::path& hexFile, std::string_view model, std::string note,
                    std::chrono::system_clock::time_point now);

// The job's document as written to its file (indented, members in the order above), with its
// content hash computed.
std::string JobText(const Job& job);

// The content hash of a document's text as the rule above defines it; nullopt when the text is
// not a JSON object.
std::optional<std::string> ContentSha256(std::string_view documentText);

// The bytes a signature of `job` by the key `keyId` covers (the rule above).
std::string SignedBytes(const Job& job, std::string_view keyId);
// The same for a document's text as it stands (its signature's key id, or none); nullopt when
// the text is not a JSON object.
std::optional<std::string> SignedBytes(std::string_view documentText);

// Writes the job to `path` whole or not at all, through to the disk (platform/durable_file.h): a
// failure leaves the old job there as it was. Returns no error, or the error of the step that
// failed.
OsError WriteJob(const std::filesystem::path& path, const Job& job);

// The source of `load` (the HEX file or a bank sibling) that `output` names, whatever path or
// link reaches it; nullopt when `output` is none of them. A job written there would destroy
// what it was made from.
std::optional<std::filesystem::path> OverwrittenSource(const image::ImageSetResult& load,
                                                       const std::filesystem::path& output);

enum class LoadProblem : std::uint8_t {
  None,
  CannotRead,      // the file cannot be opened or read (osError says why), or is not a file
  NotAJob,         // not JSON (or nested beyond reason), or not a tessaline job
  UnknownVersion,  // a job of a version this program does not know (made by a newer one)
  Altered,         // the content does not match its content hash: changed since it was made
  Damaged,         // a member is missing, wrong or given twice, bytes follow the document, or
                   // the image disagrees with its length or CRC
  UnknownModel,    // a chip model this program does not know, or another device code for it
  // Only when trusted keys are given:
  Unsigned,       // nobody signed the job
  UnknownSigner,  // signed by a key not among them (detail: its key id)
  BadSignature,   // signed by one of them, but the signature is not of this content (detail:
                  // the key id)
};

struct LoadResult {
  std::optional<Job> job;  // set when problem is None
  LoadProblem problem = LoadProblem::None;
  std::string detail;  // which member, which value: for the message
  OsError osError{};   // CannotRead
  int version = 0;     // UnknownVersion: the version the file gives

  bool ok() const { return problem == LoadProblem::None; }
  // Every problem is the image's: a job refused is an image refused (exit code 3).
  Failure failure() const { return ok() ? Failure::None : Failure::Image; }
};

class TrustedKeys;  // job/job_keys.h

// Reads, checks and loads a job. Nothing of a job that fails any check is given back. With
// `trust`, a job is taken only when one of those keys signed exactly this content.
LoadResult Load(const std::filesystem::path& path, const TrustedKeys* trust = nullptr);

// The same from the document's text.
LoadResult Parse(std::string_view documentText, const TrustedKeys* trust = nullptr);

// Load's first step: the file's text, read as a job file is (a regular file, at most `limit`
// bytes; 0: the largest job, 4 MiB). A result that is not ok() says why (CannotRead, or NotAJob
// for a file too large); ok() has no job, only `text`.
LoadResult ReadJobText(const std::filesystem::path& path, std::string& text,
                       std::uintmax_t limit = 0);

// Stable identifiers for JSON.
std::string_view LoadProblemName(LoadProblem problem);

// `when` in UTC, ISO 8601, to the second: "2026-12-16T19:40:05Z".
std::string UtcTimeText(std::chrono::system_clock::time_point when);

}  // namespace tessaline::job
