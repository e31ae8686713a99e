#include "job/job_keys.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <span>

#include "core/regular_file.h"
#include "platform/durable_file.h"

namespace tessaline::job {
namespace {

// A key file is small: a trust file of a thousand keys is some 200 KB.
constexpr std::size_t kMaxKeyFileSize = 1024 * 1024;
// Windows' ERROR_FILE_EXISTS, as CreateFileDurably gives it there.
constexpr unsigned long kFileExists = 80;

// The whole of a key file, or why not.
std::optional<std::string> ReadKeyFile(const std::filesystem::path& path, KeyFileResult& result) {
  result.problem = KeyFileProblem::CannotRead;
  const ReadOpenResult opened = OpenRegularFileForReading(path);
  switch (opened.fault) {
    case ReadOpenFault::None:
      break;
    case ReadOpenFault::IsFolder:
      result.detail = "a folder";
      return std::nullopt;
    case ReadOpenFault::NotRegularFile:
      result.detail = "not a regular file";
      return std::nullopt;
    case ReadOpenFault::CannotOpen:
      result.osError = OsError::Errno(opened.osError);
      return std::nullopt;
  }
  std::string text;
  char buffer[16384];
  while (text.size() <= kMaxKeyFileSize) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, opened.file.get());
    text.append(buffer, n);
    if (n < sizeof buffer) break;
  }
  if (std::ferror(opened.file.get())) {
    result.osError = OsError::Errno(EIO);
    return std::nullopt;
  }
  if (text.size() > kMaxKeyFileSize) {
    result.problem = KeyFileProblem::NoKey;
    result.detail = "larger than any key file (1 MiB)";
    return std::nullopt;
  }
  result.problem = KeyFileProblem::None;
  return text;
}

void SetKeyProblem(KeyFileResult& result, crypto::KeyProblem problem, std::size_t block) {
  result.problem =
      problem == crypto::KeyProblem::NoKey ? KeyFileProblem::NoKey : KeyFileProblem::BadKey;
  result.keyProblem = problem;
  result.block = block;
}

}  // namespace

TrustedKeys::TrustedKeys(std::vector<crypto::PublicKey> keys) : keys_(std::move(keys)) {
  for (const crypto::PublicKey& key : keys_) ids_.push_back(key.Id());
}

const crypto::PublicKey* TrustedKeys::Find(std::string_view keyId) const {
  const auto it = std::find(ids_.begin(), ids_.end(), keyId);
  return it == ids_.end() ? nullptr : &keys_[static_cast<std::size_t>(it - ids_.begin())];
}

TrustFileResult LoadTrustFile(const std::filesystem::path& path) {
  TrustFileResult result;
  const std::optional<std::string> text = ReadKeyFile(path, result);
  if (!text) return result;
  crypto::PublicKeysResult read = crypto::ReadPublicKeysPem(*text);
  if (read.problem != crypto::KeyProblem::None) {
    SetKeyProblem(result, read.problem, read.block);
    return result;
  }
  if (read.keys.empty()) {
    SetKeyProblem(result, crypto::KeyProblem::NoKey, 0);
    return result;
  }
  result.keys.emplace(std::move(read.keys));
  return result;
}

SigningKeyResult LoadSigningKey(const std::filesystem::path& path) {
  SigningKeyResult result;
  const std::optional<std::string> text = ReadKeyFile(path, result);
  if (!text) return result;
  crypto::PrivateKeyResult read = crypto::ReadPrivateKeyPem(*text);
  if (read.problem != crypto::KeyProblem::None || !read.key) {
    SetKeyProblem(
        result, read.problem != crypto::KeyProblem::None ? read.problem : crypto::KeyProblem::NoKey,
        0);
    return result;
  }
  result.key = std::move(read.key);
  return result;
}

bool SignJob(Job& job, const crypto::PrivateKey& key) {
  const std::string keyId = key.Public().Id();
  const std::optional<std::vector<std::uint8_t>> der = crypto::Sign(key, SignedBytes(job, keyId));
  if (!der) return false;
  job.signature = Signature{keyId, *der};
  job.contentSha256 = *ContentSha256(JobText(job));
  return true;
}

crypto::Verdict CheckSignature(const crypto::PublicKey& key, std::string_view signedBytes,
                               const Signature& signature) {
  return crypto::Verify(key, signedBytes, std::span<const std::uint8_t>(signature.der));
}

KeyPairResult MakeKeyPair(const std::filesystem::path& name) {
  KeyPairResult result;
  result.privateFile = name;
  result.privateFile += ".key";
  result.publicFile = name;
  result.publicFile += ".pub";
  for (const std::filesystem::path& file : {result.privateFile, result.publicFile}) {
    std::error_code error;
    if (std::filesystem::symlink_status(file, error).type() !=
        std::filesystem::file_type::not_found) {
      result.problem = KeyPairProblem::Exists;
      result.existing = file;
      return result;
    }
  }
  crypto::PrivateKeyResult made = crypto::GenerateKey();
  const std::string privatePem = made.key ? made.key->Pem() : std::string();
  if (!made.key || privatePem.empty()) {
    result.problem = KeyPairProblem::Generate;
    return result;
  }
  const auto failed = [&result](const std::filesystem::path& file, OsError error) {
    result.existing = file;
    result.osError = error;
    // Taken meanwhile: said as if it had been there before.
    const bool taken = error == OsError::Errno(EEXIST) || error == OsError::Win32(kFileExists);
    result.problem = taken ? KeyPairProblem::Exists : KeyPairProblem::Write;
    return result;
  };
  if (const OsError error =
          CreateFileDurably(result.privateFile, privatePem, NewFileAccess::OwnerOnly);
      error.failed()) {
    return failed(result.privateFile, error);
  }
  if (const OsError error = CreateFileDurably(result.publicFile, made.key->Public().Pem());
      error.failed()) {
    // Both or neither: the private key made a moment ago has signed nothing yet.
    std::error_code ignored;
    std::filesystem::remove(result.privateFile, ignored);
    return failed(result.publicFile, error);
  }
  result.keyId = made.key->Public().Id();
  return result;
}

}  // namespace tessaline::job
