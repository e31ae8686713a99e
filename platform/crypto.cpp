// The portable part of platform/crypto.h: hex, and the PEM framing of keys (the blocks and their
// labels); the base64 and the DER inside are the backend's (crypto_backend.h).

#include "platform/crypto.h"

#include <string_view>

#include "platform/crypto_backend.h"

namespace tessaline::crypto {

namespace {

constexpr std::string_view kPrivateLabel = "PRIVATE KEY";
constexpr std::string_view kEncryptedLabel = "ENCRYPTED PRIVATE KEY";
constexpr std::string_view kPublicLabel = "PUBLIC KEY";

struct PemBlock {
  std::string label;
  std::string body;  // the base64 lines, joined
};

struct PemBlocks {
  std::vector<PemBlock> blocks;
  bool cutShort = false;  // a block began and did not end (or ended with another label)
};

std::string_view Trimmed(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
    line.remove_suffix(1);
  }
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return line;
}

// The label of a "-----BEGIN label-----" (`word` "BEGIN") line, or nullopt.
std::optional<std::string_view> Boundary(std::string_view line, std::string_view word) {
  constexpr std::string_view kDashes = "-----";
  if (!line.starts_with(kDashes)) return std::nullopt;
  line.remove_prefix(kDashes.size());
  if (!line.starts_with(word) || line.size() <= word.size() || line[word.size()] != ' ') {
    return std::nullopt;
  }
  line.remove_prefix(word.size() + 1);
  if (!line.ends_with(kDashes)) return std::nullopt;
  line.remove_suffix(kDashes.size());
  return line;
}

// The blocks of `text`; lines outside them are ignored.
PemBlocks SplitPem(std::string_view text) {
  PemBlocks out;
  std::optional<PemBlock> open;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line =
        Trimmed(end == std::string_view::npos ? text : text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!open) {
      if (const auto label = Boundary(line, "BEGIN")) open = PemBlock{std::string(*label), {}};
      continue;
    }
    if (const auto label = Boundary(line, "END")) {
      if (*label != open->label) {
        out.cutShort = true;
        return out;
      }
      out.blocks.push_back(std::move(*open));
      open.reset();
      continue;
    }
    if (line.starts_with("-----")) {
      out.cutShort = true;
      return out;
    }
    open->body += line;
  }
  if (open) out.cutShort = true;
  return out;
}

std::string Pem(std::string_view label, std::span<const std::uint8_t> der) {
  std::string base64 = backend::EncodeBase64(der);
  std::string out = "-----BEGIN " + std::string(label) + "-----\n";
  for (std::size_t at = 0; at < base64.size(); at += 64) {
    out.append(base64, at, 64);
    out += '\n';
  }
  out += "-----END " + std::string(label) + "-----\n";
  backend::Wipe(std::span(reinterpret_cast<std::uint8_t*>(base64.data()), base64.size()));
  return out;
}

PublicKeyResult PublicKeyOfBlock(const PemBlock& block) {
  if (block.label != kPublicLabel) return {std::nullopt, KeyProblem::WrongKind};
  const auto der = backend::DecodeBase64(block.body);
  if (!der || der->empty()) return {std::nullopt, KeyProblem::Malformed};
  return ReadPublicKeyDer(*der);
}

}  // namespace

std::string LowerHex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::string Sha256Hex(std::span<const std::uint8_t> bytes) {
  Sha256 hash;
  hash.Update(bytes);
  return LowerHex(hash.Final());
}

std::string Sha256Hex(std::string_view text) {
  return Sha256Hex(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string PublicKey::Pem() const { return crypto::Pem(kPublicLabel, der_); }

std::string PrivateKey::Pem() const {
  std::vector<std::uint8_t> der = backend::PrivateKeyDer(*this);
  if (der.empty()) return {};
  std::string out = crypto::Pem(kPrivateLabel, der);
  backend::Wipe(der);
  return out;
}

PrivateKeyResult ReadPrivateKeyPem(std::string_view pem) {
  PemBlocks split = SplitPem(pem);
  if (split.cutShort) return {std::nullopt, KeyProblem::Malformed};
  if (split.blocks.empty()) return {std::nullopt, KeyProblem::NoKey};
  PrivateKeyResult result;
  if (split.blocks.size() != 1) {
    result.problem = KeyProblem::WrongKind;
  } else if (split.blocks[0].label == kEncryptedLabel) {
    result.problem = KeyProblem::Encrypted;
  } else if (split.blocks[0].label != kPrivateLabel) {
    result.problem = KeyProblem::WrongKind;
  } else if (auto der = backend::DecodeBase64(split.blocks[0].body); !der || der->empty()) {
    result.problem = KeyProblem::Malformed;
  } else {
    result = backend::ReadPrivateKeyDer(*der);
    backend::Wipe(*der);
  }
  for (PemBlock& block : split.blocks) {
    backend::Wipe(std::span(reinterpret_cast<std::uint8_t*>(block.body.data()), block.body.size()));
  }
  return result;
}

PublicKeyResult ReadPublicKeyPem(std::string_view pem) {
  const PemBlocks split = SplitPem(pem);
  if (split.cutShort) return {std::nullopt, KeyProblem::Malformed};
  if (split.blocks.empty()) return {std::nullopt, KeyProblem::NoKey};
  if (split.blocks.size() != 1) return {std::nullopt, KeyProblem::WrongKind};
  return PublicKeyOfBlock(split.blocks[0]);
}

PublicKeysResult ReadPublicKeysPem(std::string_view pem) {
  const PemBlocks split = SplitPem(pem);
  PublicKeysResult out;
  for (const PemBlock& block : split.blocks) {
    PublicKeyResult one = PublicKeyOfBlock(block);
    if (!one.key) {
      out.keys.clear();
      out.problem = one.problem;
      out.block = &block - split.blocks.data() + 1;
      return out;
    }
    out.keys.push_back(std::move(*one.key));
  }
  if (split.cutShort) {
    out.keys.clear();
    out.problem = KeyProblem::Malformed;
    out.block = split.blocks.size() + 1;
  } else if (out.keys.empty()) {
    out.problem = KeyProblem::NoKey;
  }
  return out;
}

}  // namespace tessaline::crypto
