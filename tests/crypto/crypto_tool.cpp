// The layer's keys and signatures from the command line, for tests/crypto/openssl_interop.sh:
//   crypto_tool keygen KEY PUB         a new key: KEY (PKCS#8 PEM), PUB (SubjectPublicKeyInfo PEM)
//   crypto_tool sign KEY FILE SIG      SIG: the DER signature over FILE
//   crypto_tool verify PUB FILE SIG    whether SIG is PUB's over FILE
//   crypto_tool keyid PUB              the key's id
// It says one word on stdout: "ok", a verdict ("valid", "invalid", "malformed") or a key's
// problem; the exit code is 0 for ok and valid, 1 for invalid, 2 for malformed, 3 for a key
// refused, 4 for anything else.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/crypto.h"

namespace {

using namespace tessaline::crypto;

std::optional<std::string> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool WriteFile(const char* path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return static_cast<bool>(out.flush());
}

const char* ProblemWord(KeyProblem p) {
  switch (p) {
    case KeyProblem::None:
      return "ok";
    case KeyProblem::NoKey:
      return "no-key";
    case KeyProblem::WrongKind:
      return "wrong-kind";
    case KeyProblem::Encrypted:
      return "encrypted";
    case KeyProblem::Malformed:
      return "malformed-key";
    case KeyProblem::OtherAlgorithm:
      return "other-algorithm";
    case KeyProblem::OtherCurve:
      return "other-curve";
    case KeyProblem::System:
      return "system";
  }
  return "?";
}

int Say(const char* word, int code) {
  std::cout << word << std::endl;
  return code;
}

int Run(int argc, char** argv) {
  const std::string verb = argc > 1 ? argv[1] : "";
  if (verb == "keygen" && argc == 4) {
    const PrivateKeyResult made = GenerateKey();
    if (!made.key) return Say(ProblemWord(made.problem), 4);
    if (!WriteFile(argv[2], made.key->Pem()) || !WriteFile(argv[3], made.key->Public().Pem())) {
      return Say("cannot-write", 4);
    }
    return Say("ok", 0);
  }
  if (verb == "sign" && argc == 5) {
    const auto pem = ReadFile(argv[2]);
    const auto message = ReadFile(argv[3]);
    if (!pem || !message) return Say("cannot-read", 4);
    const PrivateKeyResult key = ReadPrivateKeyPem(*pem);
    if (!key.key) return Say(ProblemWord(key.problem), 3);
    const auto signature = Sign(*key.key, *message);
    if (!signature) return Say("system", 4);
    if (!WriteFile(argv[4], std::string(signature->begin(), signature->end()))) {
      return Say("cannot-write", 4);
    }
    return Say("ok", 0);
  }
  if (verb == "verify" && argc == 5) {
    const auto pem = ReadFile(argv[2]);
    const auto message = ReadFile(argv[3]);
    const auto signature = ReadFile(argv[4]);
    if (!pem || !message || !signature) return Say("cannot-read", 4);
    const PublicKeyResult key = ReadPublicKeyPem(*pem);
    if (!key.key) return Say(ProblemWord(key.problem), 3);
    switch (Verify(*key.key, *message,
                   std::vector<std::uint8_t>(signature->begin(), signature->end()))) {
      case Verdict::Valid:
        return Say("valid", 0);
      case Verdict::Invalid:
        return Say("invalid", 1);
      case Verdict::Malformed:
        return Say("malformed", 2);
      case Verdict::System:
        return Say("system", 4);
    }
  }
  if (verb == "keyid" && argc == 3) {
    const auto pem = ReadFile(argv[2]);
    if (!pem) return Say("cannot-read", 4);
    const PublicKeyResult key = ReadPublicKeyPem(*pem);
    if (!key.key) return Say(ProblemWord(key.problem), 3);
    return Say(key.key->Id().c_str(), 0);
  }
  std::cerr << "usage: crypto_tool keygen KEY PUB | sign KEY FILE SIG | verify PUB FILE SIG | "
               "keyid PUB\n";
  return 4;
}

}  // namespace

int main(int argc, char** argv) { return Run(argc, argv); }
