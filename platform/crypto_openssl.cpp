// platform/crypto.h on OpenSSL 3's libcrypto (Linux). Every OpenSSL object is held by a
// unique_ptr with its own free function; nothing of OpenSSL's leaves this file.

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/objects.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>

#include "platform/crypto.h"
#include "platform/crypto_backend.h"

namespace tessaline::crypto {

namespace {

template <auto Free>
struct Deleter {
  template <typename T>
  void operator()(T* p) const {
    Free(p);
  }
};
using EvpPkey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using EvpPkeyCtx = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX_free>>;
using EvpMdCtx = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX_free>>;
using EvpEncodeCtx = std::unique_ptr<EVP_ENCODE_CTX, Deleter<EVP_ENCODE_CTX_free>>;
using X509Pubkey = std::unique_ptr<X509_PUBKEY, Deleter<X509_PUBKEY_free>>;
using Pkcs8Info = std::unique_ptr<PKCS8_PRIV_KEY_INFO, Deleter<PKCS8_PRIV_KEY_INFO_free>>;
using EcdsaSig = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG_free>>;
using OpenSslBytes =
    std::unique_ptr<unsigned char, Deleter<[](unsigned char* p) { OPENSSL_free(p); }>>;

// Refused input leaves its reasons in OpenSSL's queue of errors for the thread; nothing here
// reads them, and they go when the function that met them returns.
struct ClearErrors {
  ~ClearErrors() { ERR_clear_error(); }
};

// A library that cannot hash has no way on: the program cannot work without it.
[[noreturn]] void HashUnavailable() {
  std::fputs("tessaline: OpenSSL's SHA-256 is not available\n", stderr);
  std::abort();
}

// What i2d_* writes, as bytes; empty if it failed.
template <typename T, typename Encode>
std::vector<std::uint8_t> ToDer(const T* object, Encode encode) {
  unsigned char* out = nullptr;
  const int length = encode(object, &out);
  if (length <= 0) return {};
  OpenSslBytes owned(out);
  return std::vector<std::uint8_t>(out, out + length);
}

bool IsP256(const EVP_PKEY* key) {
  char name[64] = {};
  std::size_t length = 0;
  return EVP_PKEY_get_base_id(key) == EVP_PKEY_EC &&
         EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, name, sizeof name,
                                        &length) == 1 &&
         std::string_view(name, length) == SN_X9_62_prime256v1;
}

// The SubjectPublicKeyInfo of `key`, its point uncompressed.
std::vector<std::uint8_t> PublicDer(EVP_PKEY* key) {
  EVP_PKEY_set_utf8_string_param(key, OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT,
                                 OSSL_PKEY_EC_POINT_CONVERSION_FORMAT_UNCOMPRESSED);
  return ToDer(key, [](const EVP_PKEY* k, unsigned char** out) { return i2d_PUBKEY(k, out); });
}

EvpPkey ParsePublic(std::span<const std::uint8_t> der) {
  const unsigned char* p = der.data();
  return EvpPkey(d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size())));
}

}  // namespace

struct Sha256::State {
  EvpMdCtx ctx;
};

struct PrivateKey::Native {
  EvpPkey key;
  PublicKey publicKey;
};

namespace {

PrivateKeyResult Held(EvpPkey key) {
  std::vector<std::uint8_t> spki = PublicDer(key.get());
  if (spki.empty()) return {std::nullopt, KeyProblem::System};
  auto native = std::make_unique<PrivateKey::Native>();
  native->key = std::move(key);
  native->publicKey = PublicKey::FromCheckedDer(std::move(spki));
  return {PrivateKey(std::move(native)), KeyProblem::None};
}

}  // namespace

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->ctx.reset(EVP_MD_CTX_new());
  if (!state_->ctx) throw std::bad_alloc();
  if (EVP_DigestInit_ex(state_->ctx.get(), EVP_sha256(), nullptr) != 1) HashUnavailable();
}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::Update(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  if (EVP_DigestUpdate(state_->ctx.get(), bytes.data(), bytes.size()) != 1) HashUnavailable();
}

Digest Sha256::Final() {
  Digest out{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(state_->ctx.get(), out.data(), &length) != 1 || length != out.size()) {
    HashUnavailable();
  }
  return out;
}

PrivateKey::PrivateKey(std::unique_ptr<Native> native) : native_(std::move(native)) {}
PrivateKey::~PrivateKey() = default;
PrivateKey::PrivateKey(PrivateKey&&) noexcept = default;
PrivateKey& PrivateKey::operator=(PrivateKey&&) noexcept = default;
const PublicKey& PrivateKey::Public() const { return native_->publicKey; }

PrivateKeyResult GenerateKey() {
  EvpPkey key(EVP_EC_gen(SN_X9_62_prime256v1));
  if (!key) return {std::nullopt, KeyProblem::System};
  return Held(std::move(key));
}

namespace {

// An EC key on P-256, or which other kind it is: named as such rather than as broken.
KeyProblem KindOfKey(const ASN1_OBJECT* algorithm, const X509_ALGOR* identifier) {
  if (OBJ_obj2nid(algorithm) != NID_X9_62_id_ecPublicKey) return KeyProblem::OtherAlgorithm;
  int parameterType = 0;
  const void* parameter = nullptr;
  X509_ALGOR_get0(nullptr, &parameterType, &parameter, identifier);
  if (parameterType != V_ASN1_OBJECT ||
      OBJ_obj2nid(static_cast<const ASN1_OBJECT*>(parameter)) != NID_X9_62_prime256v1) {
    return KeyProblem::OtherCurve;
  }
  return KeyProblem::None;
}

}  // namespace

PublicKeyResult ReadPublicKeyDer(std::span<const std::uint8_t> der) {
  const ClearErrors clear;
  // The algorithm and the curve are read from the structure first, so that a key of another
  // kind is named as such rather than as broken.
  const unsigned char* p = der.data();
  X509Pubkey info(d2i_X509_PUBKEY(nullptr, &p, static_cast<long>(der.size())));
  if (!info || p != der.data() + der.size()) return {std::nullopt, KeyProblem::Malformed};
  ASN1_OBJECT* algorithm = nullptr;
  const unsigned char* point = nullptr;
  int pointLength = 0;
  X509_ALGOR* identifier = nullptr;
  if (X509_PUBKEY_get0_param(&algorithm, &point, &pointLength, &identifier, info.get()) != 1) {
    return {std::nullopt, KeyProblem::Malformed};
  }
  if (const KeyProblem kind = KindOfKey(algorithm, identifier); kind != KeyProblem::None) {
    return {std::nullopt, kind};
  }
  // An uncompressed point (0x04, x, y), on the curve; and the DER its one encoding.
  if (pointLength != 65 || point[0] != 0x04) return {std::nullopt, KeyProblem::Malformed};
  EvpPkey key = ParsePublic(der);
  if (!key || !IsP256(key.get())) return {std::nullopt, KeyProblem::Malformed};
  if (PublicDer(key.get()) != std::vector<std::uint8_t>(der.begin(), der.end())) {
    return {std::nullopt, KeyProblem::Malformed};
  }
  return {PublicKey::FromCheckedDer(std::vector<std::uint8_t>(der.begin(), der.end())),
          KeyProblem::None};
}

std::optional<std::vector<std::uint8_t>> Sign(const PrivateKey& key,
                                              std::span<const std::uint8_t> message) {
  EvpMdCtx ctx(EVP_MD_CTX_new());
  std::size_t length = 0;
  if (!ctx ||
      EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.native().key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &length, message.data(), message.size()) != 1) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> signature(length);
  if (EVP_DigestSign(ctx.get(), signature.data(), &length, message.data(), message.size()) != 1) {
    return std::nullopt;
  }
  signature.resize(length);
  return signature;
}

Verdict Verify(const PublicKey& key, std::span<const std::uint8_t> message,
               std::span<const std::uint8_t> signature) {
  const ClearErrors clear;
  // DER and nothing else: parsed, nothing after it, and encoded again the same.
  const unsigned char* p = signature.data();
  const EcdsaSig parsed(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(signature.size())));
  if (!parsed || p != signature.data() + signature.size() ||
      ToDer(parsed.get(), [](const ECDSA_SIG* s, unsigned char** out) {
        return i2d_ECDSA_SIG(s, out);
      }) != std::vector<std::uint8_t>(signature.begin(), signature.end())) {
    return Verdict::Malformed;
  }
  const EvpPkey publicKey = ParsePublic(key.Der());
  EvpMdCtx ctx(EVP_MD_CTX_new());
  if (!publicKey || !ctx ||
      EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, publicKey.get()) != 1) {
    return Verdict::System;
  }
  // Well-formed but wrong (r or s out of range included) is a signature that fails.
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(),
                          message.size()) == 1
             ? Verdict::Valid
             : Verdict::Invalid;
}

std::optional<std::vector<std::uint8_t>> RandomBytes(std::size_t count) {
  std::vector<std::uint8_t> out(count);
  if (count > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::nullopt;
  if (count != 0 && RAND_bytes(out.data(), static_cast<int>(count)) != 1) return std::nullopt;
  return out;
}

std::optional<Digest> DerivePin(std::string_view pin, std::span<const std::uint8_t> salt,
                                std::uint32_t iterations) {
  if (iterations == 0 || iterations > static_cast<std::uint32_t>(std::numeric_limits<int>::max()) ||
      pin.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
      salt.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return std::nullopt;
  }
  Digest out{};
  if (PKCS5_PBKDF2_HMAC(pin.data(), static_cast<int>(pin.size()), salt.data(),
                        static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                        static_cast<int>(out.size()), out.data()) != 1) {
    return std::nullopt;
  }
  return out;
}

namespace backend {

std::optional<std::vector<std::uint8_t>> DecodeBase64(std::string_view text) {
  const ClearErrors clear;
  EvpEncodeCtx ctx(EVP_ENCODE_CTX_new());
  if (!ctx || text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  int length = 0;
  int last = 0;
  EVP_DecodeInit(ctx.get());
  if (EVP_DecodeUpdate(ctx.get(), out.data(), &length,
                       reinterpret_cast<const unsigned char*>(text.data()),
                       static_cast<int>(text.size())) < 0 ||
      EVP_DecodeFinal(ctx.get(), out.data() + length, &last) != 1) {
    Wipe(out);
    return std::nullopt;
  }
  out.resize(static_cast<std::size_t>(length + last));
  return out;
}

std::string EncodeBase64(std::span<const std::uint8_t> bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                     static_cast<int>(bytes.size()));
  out.resize(length < 0 ? 0 : static_cast<std::size_t>(length));
  return out;
}

PrivateKeyResult ReadPrivateKeyDer(std::span<const std::uint8_t> der) {
  const ClearErrors clear;
  const unsigned char* p = der.data();
  const Pkcs8Info info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.size())));
  if (!info || p != der.data() + der.size()) return {std::nullopt, KeyProblem::Malformed};
  const ASN1_OBJECT* algorithm = nullptr;
  const X509_ALGOR* identifier = nullptr;
  if (PKCS8_pkey_get0(&algorithm, nullptr, nullptr, &identifier, info.get()) != 1) {
    return {std::nullopt, KeyProblem::Malformed};
  }
  if (const KeyProblem kind = KindOfKey(algorithm, identifier); kind != KeyProblem::None) {
    return {std::nullopt, kind};
  }
  EvpPkey key(EVP_PKCS82PKEY(info.get()));
  if (!key || !IsP256(key.get())) return {std::nullopt, KeyProblem::Malformed};
  // The private scalar and the public point stored with it must belong together.
  const EvpPkeyCtx check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  if (!check || EVP_PKEY_pairwise_check(check.get()) != 1) {
    return {std::nullopt, KeyProblem::Malformed};
  }
  return Held(std::move(key));
}

std::vector<std::uint8_t> PrivateKeyDer(const PrivateKey& key) {
  const Pkcs8Info info(EVP_PKEY2PKCS8(key.native().key.get()));
  if (!info) return {};
  unsigned char* out = nullptr;
  const int length = i2d_PKCS8_PRIV_KEY_INFO(info.get(), &out);
  if (length <= 0) return {};
  std::vector<std::uint8_t> der(out, out + length);
  OPENSSL_clear_free(out, static_cast<std::size_t>(length));
  return der;
}

void Wipe(std::span<std::uint8_t> bytes) {
  if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
}

}  // namespace backend

}  // namespace tessaline::crypto
