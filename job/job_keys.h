#pragma once
// The keys of signed jobs (job_file.h says what a signature covers): engineering's key pair, made
// once (`tessaline-cli job keygen`), the private half signing jobs, and the trust file a station
// is given (--trust KEYS.pem): the public keys whose jobs it takes.
//
// All of them in the formats a plant's own tools read and write (platform/crypto.h): the private
// key as unencrypted PKCS#8 in PEM ("-----BEGIN PRIVATE KEY-----", as `openssl genpkey
// -algorithm EC -pkeyopt ec_paramgen_curve:P-256` writes it), a public key as
// SubjectPublicKeyInfo in PEM ("-----BEGIN PUBLIC KEY-----", `openssl pkey -pubout`). A trust
// file is one or more public keys one after the other (`cat a.pub b.pub > trusted.pem`); text
// between the blocks (a name beside each key) is ignored, and a block that is not a P-256 public
// key refuses the whole file: a station never runs trusting fewer keys than the file names.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/failure.h"
#include "core/os_error.h"
#include "job/job_file.h"
#include "platform/crypto.h"

namespace tessaline::job {

// The public keys a station trusts.
class TrustedKeys {
 public:
  explicit TrustedKeys(std::vector<crypto::PublicKey> keys);
  // The key whose id is `keyId`; nullptr when none of them.
  const crypto::PublicKey* Find(std::string_view keyId) const;
  std::size_t size() const { return keys_.size(); }

 private:
  std::vector<crypto::PublicKey> keys_;
  std::vector<std::string> ids_;
};

// Why a key file (the trust file, a private key) could not be used.
enum class KeyFileProblem : std::uint8_t {
  None,
  CannotRead,  // it cannot be opened or read (osError says why), or is not a regular file
  NoKey,       // no key in it: empty, or not PEM (a job, a HEX file given by mistake)
  BadKey,      // a block is not a key of the kind asked for (keyProblem, block say why)
};

// Both key files are the user's own configuration: a problem with one is a usage error.
struct KeyFileResult {
  KeyFileProblem problem = KeyFileProblem::None;
  OsError osError{};   // CannotRead
  std::string detail;  // CannotRead without osError: what the path is instead
  crypto::KeyProblem keyProblem = crypto::KeyProblem::None;  // BadKey
  std::size_t block = 0;  // BadKey in a trust file: which block, from 1
  bool ok() const { return problem == KeyFileProblem::None; }
  Failure failure() const { return ok() ? Failure::None : Failure::Usage; }
};

struct TrustFileResult : KeyFileResult {
  std::optional<TrustedKeys> keys;  // when ok
};
// Reads the trust file at `path` (at most 1 MiB: some thousand keys).
TrustFileResult LoadTrustFile(const std::filesystem::path& path);

struct SigningKeyResult : KeyFileResult {
  std::optional<crypto::PrivateKey> key;  // when ok
};
// Reads the private key at `path`.
SigningKeyResult LoadSigningKey(const std::filesystem::path& path);

// Signs `job` with `key`: its signature is replaced (or added). False when the platform's
// library failed; the job is then unchanged.
bool SignJob(Job& job, const crypto::PrivateKey& key);

// Whether `signature` is a signature by `key` of `signedBytes`: the one check behind Load's
// trust, for a job as it was read.
crypto::Verdict CheckSignature(const crypto::PublicKey& key, std::string_view signedBytes,
                               const Signature& signature);

// A new key pair: `name`.key (the private key) and `name`.pub (its public key), neither of
// which may exist. The private key is created readable and writable by its owner only (POSIX
// mode 0600 from its creation, never wider for a moment; Windows: a protected DACL for the
// owner alone), each file is written whole or not at all and through to the disk, and neither
// is ever written over an existing file: a key pair lost is every job it signed no longer
// trusted anywhere. Either both files are made, or neither.
enum class KeyPairProblem : std::uint8_t {
  None,
  Exists,    // `existing` is there already: nothing was written
  Generate,  // the platform's library failed to make a key
  Write,     // a file could not be written (osError, `existing` names it): nothing is left
};
struct KeyPairResult {
  KeyPairProblem problem = KeyPairProblem::None;
  std::filesystem::path privateFile, publicFile;
  std::filesystem::path existing;  // Exists, Write: the file
  OsError osError{};               // Write
  std::string keyId;               // when made
  bool ok() const { return problem == KeyPairProblem::None; }
};
KeyPairResult MakeKeyPair(const std::filesystem::path& name);

}  // namespace tessaline::job
