#pragma once
// The cryptography this program uses, all of it from the platform's own libraries, never our
// own: OpenSSL 3's libcrypto on Linux (crypto_openssl.cpp), the system's CNG (bcrypt) with
// crypt32 for the encodings on Windows (crypto_cng.cpp); the build picks one.
//
// - SHA-256: the fingerprint of a job's content, of its source files, of a record.
// - ECDSA over the curve P-256 with SHA-256: the signature on a job. Keys and signatures are in
//   the standard formats that a plant's own tools (openssl genpkey, openssl dgst) read and write:
//   private keys as unencrypted PKCS#8 in PEM ("-----BEGIN PRIVATE KEY-----"), public keys as
//   SubjectPublicKeyInfo in PEM ("-----BEGIN PUBLIC KEY-----"), signatures as DER
//   ECDSA-Sig-Value. A key's id is the lower-case hex SHA-256 of its SubjectPublicKeyInfo DER.
// - Random bytes, and PBKDF2-HMAC-SHA256 for the supervisor's PIN.
//
// Nothing here throws; what can fail says so in its result.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessaline::crypto {

using Digest = std::array<std::uint8_t, 32>;

// SHA-256 over bytes given in pieces.
class Sha256 {
 public:
  using Digest = crypto::Digest;

  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(std::span<const std::uint8_t> bytes);
  void Update(std::string_view text) {
    Update(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }

  // The digest of everything given; the object is spent afterwards.
  Digest Final();

  struct State;  // the backend's

 private:
  std::unique_ptr<State> state_;
};

// Lower-case hexadecimal digits of `bytes`.
std::string LowerHex(std::span<const std::uint8_t> bytes);

// The SHA-256 of `text` (of `bytes`) in 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view text);
std::string Sha256Hex(std::span<const std::uint8_t> bytes);

// Why a key could not be read (or made).
enum class KeyProblem : std::uint8_t {
  None,
  NoKey,           // no PEM block at all: empty, or not PEM
  WrongKind,       // a PEM block of another kind (a certificate, a public key where a private one
                   // is asked, a private key in a format other than PKCS#8)
  Encrypted,       // a private key under a passphrase
  Malformed,       // the block is cut short, its base64 or its DER is broken
  OtherAlgorithm,  // not an elliptic-curve key (RSA, Ed25519, ...)
  OtherCurve,      // an elliptic-curve key on a curve other than P-256
  System,          // the platform's library failed
};

// A public key: its SubjectPublicKeyInfo DER, known to be an ECDSA P-256 key. A value; two keys
// are equal when their DER is.
class PublicKey {
 public:
  const std::vector<std::uint8_t>& Der() const { return der_; }
  // "-----BEGIN PUBLIC KEY-----", the base64 in lines of 64, "-----END PUBLIC KEY-----\n".
  std::string Pem() const;
  // Lower-case hex SHA-256 of the DER.
  std::string Id() const { return Sha256Hex(std::span<const std::uint8_t>(der_)); }

  friend bool operator==(const PublicKey&, const PublicKey&) = default;

  // The backends make keys from DER they have checked.
  static PublicKey FromCheckedDer(std::vector<std::uint8_t> der) {
    PublicKey key;
    key.der_ = std::move(der);
    return key;
  }

 private:
  std::vector<std::uint8_t> der_;
};

// An ECDSA P-256 private key, held by the platform's library (its secret wiped when it goes).
// Move-only.
class PrivateKey {
 public:
  struct Native;  // the backend's

  explicit PrivateKey(std::unique_ptr<Native> native);
  ~PrivateKey();
  PrivateKey(PrivateKey&&) noexcept;
  PrivateKey& operator=(PrivateKey&&) noexcept;
  PrivateKey(const PrivateKey&) = delete;
  PrivateKey& operator=(const PrivateKey&) = delete;

  // Its public half.
  const PublicKey& Public() const;
  // Unencrypted PKCS#8 in PEM ("-----BEGIN PRIVATE KEY-----"); empty if the library failed.
  std::string Pem() const;

  const Native& native() const { return *native_; }

 private:
  std::unique_ptr<Native> native_;
};

struct PrivateKeyResult {
  std::optional<PrivateKey> key;  // set when problem is None
  KeyProblem problem = KeyProblem::None;
};

struct PublicKeyResult {
  std::optional<PublicKey> key;  // set when problem is None
  KeyProblem problem = KeyProblem::None;
};

struct PublicKeysResult {
  std::vector<PublicKey> keys;  // every key of the text, in order, when problem is None
  KeyProblem problem = KeyProblem::None;
  std::size_t block = 0;  // with a problem: the PEM block it is in, from 1 (0: none found)
};

// A new key from the platform's random source.
PrivateKeyResult GenerateKey();

// The one PKCS#8 private key in `pem` (text outside the block is ignored; a second key is
// WrongKind).
PrivateKeyResult ReadPrivateKeyPem(std::string_view pem);

// The one public key in `pem`.
PublicKeyResult ReadPublicKeyPem(std::string_view pem);

// Every public key in `pem`, a file of one or more "PUBLIC KEY" blocks read whole: text between
// the blocks is ignored (a name beside each key, say), any block that is not a good P-256 public
// key refuses the whole text, and a text with no block is NoKey.
PublicKeysResult ReadPublicKeysPem(std::string_view pem);

// A SubjectPublicKeyInfo in DER, checked as ReadPublicKeyPem checks it.
PublicKeyResult ReadPublicKeyDer(std::span<const std::uint8_t> der);

// The ECDSA signature with `key` over the SHA-256 of `message`, as DER ECDSA-Sig-Value; nullopt
// if the library failed.
std::optional<std::vector<std::uint8_t>> Sign(const PrivateKey& key,
                                              std::span<const std::uint8_t> message);
inline std::optional<std::vector<std::uint8_t>> Sign(const PrivateKey& key,
                                                     std::string_view message) {
  return Sign(key,
              std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()));
}

enum class Verdict : std::uint8_t {
  Valid,      // made by the key's owner over exactly this message
  Invalid,    // a well-formed signature, but not of this message by this key
  Malformed,  // not a DER ECDSA-Sig-Value (or not in DER's one encoding, or bytes follow it)
  System,     // the platform's library failed
};

// Whether `signature` (DER) is `key`'s over the SHA-256 of `message`.
Verdict Verify(const PublicKey& key, std::span<const std::uint8_t> message,
               std::span<const std::uint8_t> signature);
inline Verdict Verify(const PublicKey& key, std::string_view message,
                      std::span<const std::uint8_t> signature) {
  return Verify(key,
                std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()),
                signature);
}

// `count` bytes from the platform's cryptographic random source; nullopt if it failed.
std::optional<std::vector<std::uint8_t>> RandomBytes(std::size_t count);

// PBKDF2-HMAC-SHA256 of `pin` with `salt` and `iterations` (from 1 to 2^31 - 1), 32 bytes;
// nullopt if iterations is out of that range or the library failed.
std::optional<Digest> DerivePin(std::string_view pin, std::span<const std::uint8_t> salt,
                                std::uint32_t iterations);

}  // namespace tessaline::crypto
