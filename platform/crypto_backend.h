#pragma once
// What each backend of platform/crypto.h (crypto_openssl.cpp, crypto_cng.cpp) gives the portable
// part (crypto.cpp): the base64 of PEM, and the DER of keys. Not for use outside platform/.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/crypto.h"

namespace tessaline::crypto::backend {

// The bytes of base64 text (line breaks and other white space ignored); nullopt when it is not
// base64.
std::optional<std::vector<std::uint8_t>> DecodeBase64(std::string_view text);

// `bytes` in base64, without line breaks.
std::string EncodeBase64(std::span<const std::uint8_t> bytes);

// The key of an unencrypted PKCS#8 PrivateKeyInfo in DER.
PrivateKeyResult ReadPrivateKeyDer(std::span<const std::uint8_t> der);

// The key's PKCS#8 PrivateKeyInfo in DER; empty if the library failed. The caller wipes it.
std::vector<std::uint8_t> PrivateKeyDer(const PrivateKey& key);

// Overwrites `bytes` with zeros in a way the compiler keeps.
void Wipe(std::span<std::uint8_t> bytes);

}  // namespace tessaline::crypto::backend
