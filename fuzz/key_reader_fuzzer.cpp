// Fuzz target for the reading of keys and signatures (platform/crypto.h): the input is read as a
// file of public keys, as a private key, as a public key's DER and as a signature's DER. Besides
// the sanitizers' own checks, it aborts when a result breaks a rule that every read must keep: a
// refusal gives no key, a key read is P-256 and reads back the same from its own PEM and DER,
// and a private key's public half is a key of its own.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "platform/crypto.h"

namespace {

using namespace tessaline::crypto;

void Require(bool rule) {
  if (!rule) std::abort();
}

void CheckKey(const PublicKey& key) {
  Require(key.Der().size() == 91);  // a P-256 SubjectPublicKeyInfo, point uncompressed
  Require(ReadPublicKeyPem(key.Pem()).key == key);
  Require(ReadPublicKeyDer(key.Der()).key == key);
  Require(key.Id().size() == 64);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const PublicKeysResult many = ReadPublicKeysPem(text);
  Require((many.problem == KeyProblem::None) == !many.keys.empty());
  Require(many.problem == KeyProblem::None ? many.block == 0 : many.keys.empty());
  for (const PublicKey& key : many.keys) CheckKey(key);

  const PublicKeyResult one = ReadPublicKeyPem(text);
  Require(one.key.has_value() == (one.problem == KeyProblem::None));
  if (one.key) CheckKey(*one.key);

  const PrivateKeyResult priv = ReadPrivateKeyPem(text);
  Require(priv.key.has_value() == (priv.problem == KeyProblem::None));
  if (priv.key) {
    CheckKey(priv.key->Public());
    const PrivateKeyResult again = ReadPrivateKeyPem(priv.key->Pem());
    Require(again.key && again.key->Public() == priv.key->Public());
  }

  const PublicKeyResult der = ReadPublicKeyDer(bytes);
  Require(der.key.has_value() == (der.problem == KeyProblem::None));
  if (der.key) {
    Require(std::ranges::equal(der.key->Der(), bytes));
    CheckKey(*der.key);
  }

  // As a signature, by a key of our own making: whatever it is, it is not that key's over this
  // message (a forgery the fuzzer finds would be news).
  static const PrivateKeyResult signer = GenerateKey();
  Require(signer.key.has_value());
  Require(Verify(signer.key->Public(), "tessaline", bytes) != Verdict::Valid);
  return 0;
}
