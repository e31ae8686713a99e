// platform/crypto.h on the system's CNG (Windows): bcrypt hashes, signs, verifies, derives and
// draws random bytes; crypt32 reads and writes the base64 and the DER around them. Every bcrypt
// handle and every crypt32 allocation is held by an object that closes or frees it (the latter
// wiped first: they may hold a private key).
//
// The DER of keys and signatures is put together from crypt32's general encodings (a sequence of
// encoded elements, an integer, an octet string, a bit string) rather than its structures for
// PKCS#8, SEC 1 private keys and ECDSA signatures: those work on Windows, but wine's crypt32,
// where the tests run, has none of them but the signature's decoding. A context-specific element
// ([0], [1]) is read and written as a sequence of one element with its first byte changed.

#include <windows.h>
// windows.h first: these need its types.
#include <bcrypt.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <new>

#include "platform/crypto.h"
#include "platform/crypto_backend.h"

namespace tessaline::crypto {

namespace {

constexpr NTSTATUS kInvalidSignature = static_cast<NTSTATUS>(0xC000A000);
constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
constexpr std::size_t kField = 32;  // bytes of a P-256 coordinate, scalar, r or s

// The DER of the object identifiers id-ecPublicKey (1.2.840.10045.2.1) and prime256v1
// (1.2.840.10045.3.1.7), for the encodings that carry them (crypt32 on wine cannot encode one).
constexpr std::uint8_t kP256OidDer[] = {0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};
constexpr std::uint8_t kEcPublicKeyOidDer[] = {0x06, 0x07, 0x2A, 0x86, 0x48,
                                               0xCE, 0x3D, 0x02, 0x01};

using Bytes = std::vector<std::uint8_t>;
using View = std::span<const std::uint8_t>;

struct AlgorithmHandle {
  BCRYPT_ALG_HANDLE handle = nullptr;
  AlgorithmHandle(const wchar_t* name, ULONG flags) {
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&handle, name, nullptr, flags))) {
      handle = nullptr;
    }
  }
  ~AlgorithmHandle() {
    if (handle) BCryptCloseAlgorithmProvider(handle, 0);
  }
  AlgorithmHandle(const AlgorithmHandle&) = delete;
  AlgorithmHandle& operator=(const AlgorithmHandle&) = delete;
};

// The providers, opened once for the program.
BCRYPT_ALG_HANDLE Sha256Provider() {
  static const AlgorithmHandle provider(BCRYPT_SHA256_ALGORITHM, 0);
  return provider.handle;
}
BCRYPT_ALG_HANDLE HmacSha256Provider() {
  static const AlgorithmHandle provider(BCRYPT_SHA256_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG);
  return provider.handle;
}
BCRYPT_ALG_HANDLE EcdsaP256Provider() {
  static const AlgorithmHandle provider(BCRYPT_ECDSA_P256_ALGORITHM, 0);
  return provider.handle;
}

struct KeyHandleDeleter {
  void operator()(void* key) const { BCryptDestroyKey(static_cast<BCRYPT_KEY_HANDLE>(key)); }
};
using KeyHandle = std::unique_ptr<void, KeyHandleDeleter>;

struct HashHandleDeleter {
  void operator()(void* hash) const { BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(hash)); }
};
using HashHandle = std::unique_ptr<void, HashHandleDeleter>;

// What CryptDecodeObjectEx allocated: wiped and freed when it goes.
template <typename T>
class Decoded {
 public:
  Decoded() = default;
  Decoded(void* memory, DWORD size) : memory_(memory), size_(size) {}
  ~Decoded() {
    if (memory_) {
      SecureZeroMemory(memory_, size_);
      LocalFree(memory_);
    }
  }
  Decoded(const Decoded&) = delete;
  Decoded& operator=(const Decoded&) = delete;
  explicit operator bool() const { return memory_ != nullptr; }
  const T* operator->() const { return static_cast<const T*>(memory_); }
  const T& operator*() const { return *static_cast<const T*>(memory_); }

 private:
  void* memory_ = nullptr;
  DWORD size_ = 0;
};

template <typename T>
Decoded<T> Decode(LPCSTR type, View der) {
  void* out = nullptr;
  DWORD size = 0;
  if (der.empty() || der.size() > std::numeric_limits<DWORD>::max() ||
      !CryptDecodeObjectEx(kEncoding, type, der.data(), static_cast<DWORD>(der.size()),
                           CRYPT_DECODE_ALLOC_FLAG, nullptr, &out, &size)) {
    return {};
  }
  return Decoded<T>(out, size);
}

// The DER crypt32 makes of `structure`; empty if it cannot.
Bytes Encode(LPCSTR type, const void* structure) {
  BYTE* out = nullptr;
  DWORD size = 0;
  if (!CryptEncodeObjectEx(kEncoding, type, structure, CRYPT_ENCODE_ALLOC_FLAG, nullptr, &out,
                           &size)) {
    return {};
  }
  Bytes der(out, out + size);
  SecureZeroMemory(out, size);
  LocalFree(out);
  return der;
}

View ViewOf(const CRYPT_DER_BLOB& blob) { return View(blob.pbData, blob.cbData); }

CRYPT_DER_BLOB BlobOf(View bytes) {
  return {static_cast<DWORD>(bytes.size()), const_cast<BYTE*>(bytes.data())};
}

// The elements of a DER SEQUENCE, each its own DER; nullopt when `der` is none.
std::optional<std::vector<Bytes>> Elements(View der) {
  const auto sequence = Decode<CRYPT_SEQUENCE_OF_ANY>(X509_SEQUENCE_OF_ANY, der);
  if (!sequence) return std::nullopt;
  std::vector<Bytes> out;
  for (DWORD i = 0; i < sequence->cValue; ++i) {
    const View element = ViewOf(sequence->rgValue[i]);
    out.emplace_back(element.begin(), element.end());
  }
  return out;
}

// A DER SEQUENCE of `elements` (each already DER).
Bytes Sequence(std::initializer_list<View> elements) {
  std::vector<CRYPT_DER_BLOB> blobs;
  for (const View e : elements) blobs.push_back(BlobOf(e));
  CRYPT_SEQUENCE_OF_ANY sequence{static_cast<DWORD>(blobs.size()), blobs.data()};
  return Encode(X509_SEQUENCE_OF_ANY, &sequence);
}

// The element inside an explicitly tagged one ([n] with `tag` its first byte); nullopt if it is
// not that.
std::optional<Bytes> Untagged(View element, std::uint8_t tag) {
  if (element.empty() || element[0] != tag) return std::nullopt;
  Bytes asSequence(element.begin(), element.end());
  asSequence[0] = 0x30;
  auto inner = Elements(asSequence);
  SecureZeroMemory(asSequence.data(), asSequence.size());
  if (!inner || inner->size() != 1) return std::nullopt;
  return std::move((*inner)[0]);
}

Bytes Tagged(std::uint8_t tag, View inner) {
  Bytes out = Sequence({inner});
  if (!out.empty()) out[0] = tag;
  return out;
}

std::optional<std::string> ObjectId(View der) {
  const auto oid = Decode<LPSTR>(X509_OBJECT_IDENTIFIER, der);
  if (!oid || !*oid) return std::nullopt;
  return std::string(*oid);
}

std::optional<int> Integer(View der) {
  int value = 0;
  DWORD size = sizeof value;
  if (der.empty() ||
      !CryptDecodeObjectEx(kEncoding, X509_INTEGER, der.data(), static_cast<DWORD>(der.size()), 0,
                           nullptr, &value, &size)) {
    return std::nullopt;
  }
  return value;
}

Bytes IntegerDer(int value) { return Encode(X509_INTEGER, &value); }

Bytes OctetStringDer(View bytes) {
  CRYPT_DATA_BLOB blob = BlobOf(bytes);
  return Encode(X509_OCTET_STRING, &blob);
}

// The unsigned integer of `bigEndian` as DER.
Bytes UnsignedDer(View bigEndian) {
  Bytes littleEndian(bigEndian.rbegin(), bigEndian.rend());
  CRYPT_UINT_BLOB blob{static_cast<DWORD>(littleEndian.size()), littleEndian.data()};
  return Encode(X509_MULTI_BYTE_UINT, &blob);
}

// `littleEndian` (crypt32's order) as kField big-endian bytes; false if it is longer.
bool BigEndianField(const CRYPT_UINT_BLOB& littleEndian, std::uint8_t* out) {
  DWORD length = littleEndian.cbData;
  while (length > 0 && littleEndian.pbData[length - 1] == 0) --length;
  if (length > kField) return false;
  std::memset(out, 0, kField);
  for (DWORD i = 0; i < length; ++i) out[kField - 1 - i] = littleEndian.pbData[i];
  return true;
}

// The ECDSA-Sig-Value of r || s.
Bytes SignatureDer(View rs) {
  const Bytes r = UnsignedDer(rs.first(kField));
  const Bytes s = UnsignedDer(rs.subspan(kField));
  if (r.empty() || s.empty()) return {};
  return Sequence({r, s});
}

// The SubjectPublicKeyInfo of the point (0x04, x, y).
Bytes PublicKeyInfoDer(View point) {
  CERT_PUBLIC_KEY_INFO info{};
  info.Algorithm.pszObjId = const_cast<LPSTR>(szOID_ECC_PUBLIC_KEY);
  info.Algorithm.Parameters = BlobOf(kP256OidDer);
  info.PublicKey = {static_cast<DWORD>(point.size()), const_cast<BYTE*>(point.data()), 0};
  return Encode(X509_PUBLIC_KEY_INFO, &info);
}

// An ECCPUBLICBLOB or ECCPRIVATEBLOB: the header, then x, y (and d).
Bytes KeyBlob(ULONG magic, View x, View y, View d) {
  Bytes blob(sizeof(BCRYPT_ECCKEY_BLOB));
  const BCRYPT_ECCKEY_BLOB header{magic, static_cast<ULONG>(kField)};
  std::memcpy(blob.data(), &header, sizeof header);
  blob.insert(blob.end(), x.begin(), x.end());
  blob.insert(blob.end(), y.begin(), y.end());
  blob.insert(blob.end(), d.begin(), d.end());
  return blob;
}

KeyHandle ImportKey(const wchar_t* type, Bytes& blob) {
  BCRYPT_KEY_HANDLE key = nullptr;
  const NTSTATUS status = BCryptImportKeyPair(EcdsaP256Provider(), nullptr, type, &key, blob.data(),
                                              static_cast<ULONG>(blob.size()), 0);
  SecureZeroMemory(blob.data(), blob.size());
  return BCRYPT_SUCCESS(status) ? KeyHandle(key) : nullptr;
}

// The key's export as `type` (ECCPUBLICBLOB, ECCPRIVATEBLOB); empty if it failed.
Bytes ExportKey(BCRYPT_KEY_HANDLE key, const wchar_t* type) {
  ULONG size = 0;
  if (!BCRYPT_SUCCESS(BCryptExportKey(key, nullptr, type, nullptr, 0, &size, 0))) return {};
  Bytes blob(size);
  if (!BCRYPT_SUCCESS(BCryptExportKey(key, nullptr, type, blob.data(), size, &size, 0)) ||
      size < sizeof(BCRYPT_ECCKEY_BLOB) + 2 * kField) {
    SecureZeroMemory(blob.data(), blob.size());
    return {};
  }
  blob.resize(size);
  return blob;
}

Digest HashOf(View message) {
  Sha256 hash;
  hash.Update(message);
  return hash.Final();
}

// r || s of the key over the digest; empty if it failed.
Bytes SignDigest(BCRYPT_KEY_HANDLE key, Digest digest) {
  Bytes rs(2 * kField);
  ULONG size = 0;
  if (!BCRYPT_SUCCESS(BCryptSignHash(key, nullptr, digest.data(), static_cast<ULONG>(digest.size()),
                                     rs.data(), static_cast<ULONG>(rs.size()), &size, 0)) ||
      size != rs.size()) {
    return {};
  }
  return rs;
}

NTSTATUS VerifyDigest(BCRYPT_KEY_HANDLE key, Digest digest, Bytes& rs) {
  return BCryptVerifySignature(key, nullptr, digest.data(), static_cast<ULONG>(digest.size()),
                               rs.data(), static_cast<ULONG>(rs.size()), 0);
}

// The public key's handle of a SubjectPublicKeyInfo already checked.
KeyHandle PublicHandle(const PublicKey& key) {
  const auto info = Decode<CERT_PUBLIC_KEY_INFO>(X509_PUBLIC_KEY_INFO, key.Der());
  if (!info || info->PublicKey.cbData != 1 + 2 * kField) return nullptr;
  const View point(info->PublicKey.pbData, info->PublicKey.cbData);
  Bytes blob = KeyBlob(BCRYPT_ECDSA_PUBLIC_P256_MAGIC, point.subspan(1, kField),
                       point.subspan(1 + kField), {});
  return ImportKey(BCRYPT_ECCPUBLIC_BLOB, blob);
}

[[noreturn]] void HashUnavailable() {
  std::fputs("tessaline: the system's SHA-256 (CNG) is not available\n", stderr);
  std::abort();
}

}  // namespace

struct Sha256::State {
  HashHandle hash;
};

struct PrivateKey::Native {
  KeyHandle key;
  PublicKey publicKey;
};

namespace {

// A private key held: its public half from the export of its point.
PrivateKeyResult Held(KeyHandle key) {
  Bytes blob = ExportKey(key.get(), BCRYPT_ECCPUBLIC_BLOB);
  if (blob.empty()) return {std::nullopt, KeyProblem::System};
  Bytes point{0x04};
  point.insert(point.end(), blob.begin() + sizeof(BCRYPT_ECCKEY_BLOB),
               blob.begin() + sizeof(BCRYPT_ECCKEY_BLOB) + 2 * kField);
  Bytes spki = PublicKeyInfoDer(point);
  if (spki.empty()) return {std::nullopt, KeyProblem::System};
  auto native = std::make_unique<PrivateKey::Native>();
  native->key = std::move(key);
  native->publicKey = PublicKey::FromCheckedDer(std::move(spki));
  return {PrivateKey(std::move(native)), KeyProblem::None};
}

}  // namespace

Sha256::Sha256() : state_(std::make_unique<State>()) {
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (!Sha256Provider() ||
      !BCRYPT_SUCCESS(BCryptCreateHash(Sha256Provider(), &hash, nullptr, 0, nullptr, 0, 0))) {
    HashUnavailable();
  }
  state_->hash.reset(hash);
}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::Update(std::span<const std::uint8_t> bytes) {
  // BCryptHashData takes a ULONG of bytes at a time.
  while (!bytes.empty()) {
    const std::size_t piece = std::min<std::size_t>(bytes.size(), 1u << 30);
    if (!BCRYPT_SUCCESS(BCryptHashData(state_->hash.get(), const_cast<PUCHAR>(bytes.data()),
                                       static_cast<ULONG>(piece), 0))) {
      HashUnavailable();
    }
    bytes = bytes.subspan(piece);
  }
}

Digest Sha256::Final() {
  Digest out{};
  if (!BCRYPT_SUCCESS(
          BCryptFinishHash(state_->hash.get(), out.data(), static_cast<ULONG>(out.size()), 0))) {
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
  BCRYPT_KEY_HANDLE key = nullptr;
  if (!EcdsaP256Provider() ||
      !BCRYPT_SUCCESS(BCryptGenerateKeyPair(EcdsaP256Provider(), &key, 256, 0))) {
    return {std::nullopt, KeyProblem::System};
  }
  KeyHandle held(key);
  if (!BCRYPT_SUCCESS(BCryptFinalizeKeyPair(key, 0))) return {std::nullopt, KeyProblem::System};
  return Held(std::move(held));
}

PublicKeyResult ReadPublicKeyDer(std::span<const std::uint8_t> der) {
  const auto info = Decode<CERT_PUBLIC_KEY_INFO>(X509_PUBLIC_KEY_INFO, der);
  if (!info || !info->Algorithm.pszObjId) return {std::nullopt, KeyProblem::Malformed};
  if (std::strcmp(info->Algorithm.pszObjId, szOID_ECC_PUBLIC_KEY) != 0) {
    return {std::nullopt, KeyProblem::OtherAlgorithm};
  }
  const auto curve = ObjectId(ViewOf(info->Algorithm.Parameters));
  if (!curve || *curve != szOID_ECC_CURVE_P256) return {std::nullopt, KeyProblem::OtherCurve};
  // An uncompressed point (0x04, x, y), on the curve; and the DER its one encoding.
  const View point(info->PublicKey.pbData, info->PublicKey.cbData);
  if (point.size() != 1 + 2 * kField || point[0] != 0x04 || info->PublicKey.cUnusedBits != 0 ||
      PublicKeyInfoDer(point) != Bytes(der.begin(), der.end())) {
    return {std::nullopt, KeyProblem::Malformed};
  }
  PublicKey key = PublicKey::FromCheckedDer(Bytes(der.begin(), der.end()));
  if (!EcdsaP256Provider()) return {std::nullopt, KeyProblem::System};
  if (!PublicHandle(key)) return {std::nullopt, KeyProblem::Malformed};
  return {std::move(key), KeyProblem::None};
}

std::optional<std::vector<std::uint8_t>> Sign(const PrivateKey& key,
                                              std::span<const std::uint8_t> message) {
  const Bytes rs = SignDigest(key.native().key.get(), HashOf(message));
  if (rs.empty()) return std::nullopt;
  Bytes der = SignatureDer(rs);
  if (der.empty()) return std::nullopt;
  return der;
}

Verdict Verify(const PublicKey& key, std::span<const std::uint8_t> message,
               std::span<const std::uint8_t> signature) {
  // DER and nothing else: decoded, and encoded again the same.
  const auto decoded = Decode<CERT_ECC_SIGNATURE>(X509_ECC_SIGNATURE, signature);
  if (!decoded) return Verdict::Malformed;
  Bytes rs(2 * kField);
  const bool fits =
      BigEndianField(decoded->r, rs.data()) && BigEndianField(decoded->s, rs.data() + kField);
  if (fits) {
    if (SignatureDer(rs) != Bytes(signature.begin(), signature.end())) return Verdict::Malformed;
  } else {
    // r or s beyond the field's size: no signature of this curve, if it is DER at all.
    const auto parts = Elements(signature);
    if (!parts || parts->size() != 2 ||
        Sequence({(*parts)[0], (*parts)[1]}) != Bytes(signature.begin(), signature.end())) {
      return Verdict::Malformed;
    }
    return Verdict::Invalid;
  }
  const KeyHandle publicKey = PublicHandle(key);
  if (!publicKey) return Verdict::System;
  const NTSTATUS status = VerifyDigest(publicKey.get(), HashOf(message), rs);
  if (BCRYPT_SUCCESS(status)) return Verdict::Valid;
  return status == kInvalidSignature ? Verdict::Invalid : Verdict::System;
}

std::optional<std::vector<std::uint8_t>> RandomBytes(std::size_t count) {
  std::vector<std::uint8_t> out(count);
  if (count > std::numeric_limits<ULONG>::max()) return std::nullopt;
  if (count != 0 && !BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(count),
                                                    BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    return std::nullopt;
  }
  return out;
}

std::optional<Digest> DerivePin(std::string_view pin, std::span<const std::uint8_t> salt,
                                std::uint32_t iterations) {
  if (iterations == 0 || iterations > 0x7FFFFFFFu || !HmacSha256Provider() ||
      pin.size() > std::numeric_limits<ULONG>::max() ||
      salt.size() > std::numeric_limits<ULONG>::max()) {
    return std::nullopt;
  }
  Digest out{};
  // bcrypt reads an empty password or salt only through a pointer it is given.
  std::uint8_t none = 0;
  PUCHAR password = pin.empty() ? &none : reinterpret_cast<PUCHAR>(const_cast<char*>(pin.data()));
  PUCHAR saltBytes = salt.empty() ? &none : const_cast<PUCHAR>(salt.data());
  if (!BCRYPT_SUCCESS(BCryptDeriveKeyPBKDF2(HmacSha256Provider(), password,
                                            static_cast<ULONG>(pin.size()), saltBytes,
                                            static_cast<ULONG>(salt.size()), iterations, out.data(),
                                            static_cast<ULONG>(out.size()), 0))) {
    return std::nullopt;
  }
  return out;
}

namespace backend {

std::optional<std::vector<std::uint8_t>> DecodeBase64(std::string_view text) {
  if (text.empty() || text.size() > std::numeric_limits<DWORD>::max()) return std::nullopt;
  DWORD size = 0;
  if (!CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                            nullptr, &size, nullptr, nullptr)) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> out(size);
  if (!CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                            out.data(), &size, nullptr, nullptr)) {
    Wipe(out);
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

std::string EncodeBase64(std::span<const std::uint8_t> bytes) {
  constexpr DWORD kFlags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  DWORD size = 0;
  if (bytes.empty() || !CryptBinaryToStringA(bytes.data(), static_cast<DWORD>(bytes.size()), kFlags,
                                             nullptr, &size)) {
    return {};
  }
  std::string out(size, '\0');
  if (!CryptBinaryToStringA(bytes.data(), static_cast<DWORD>(bytes.size()), kFlags, out.data(),
                            &size)) {
    return {};
  }
  out.resize(size);  // without the terminating NUL
  while (!out.empty() && (out.back() == '\0' || out.back() == '\r' || out.back() == '\n')) {
    out.pop_back();
  }
  return out;
}

// PrivateKeyInfo ::= SEQUENCE { version 0, AlgorithmIdentifier { id-ecPublicKey, prime256v1 },
//   OCTET STRING { ECPrivateKey ::= SEQUENCE { version 1, OCTET STRING d,
//   [0] parameters OPTIONAL, [1] BIT STRING publicKey OPTIONAL } }, [0] attributes OPTIONAL }
PrivateKeyResult ReadPrivateKeyDer(std::span<const std::uint8_t> der) {
  const auto outer = Elements(der);
  if (!outer || outer->size() < 3 || Integer((*outer)[0]) != 0) {
    return {std::nullopt, KeyProblem::Malformed};
  }
  const auto algorithm = Elements((*outer)[1]);
  if (!algorithm || algorithm->empty()) return {std::nullopt, KeyProblem::Malformed};
  const auto algorithmId = ObjectId((*algorithm)[0]);
  if (!algorithmId) return {std::nullopt, KeyProblem::Malformed};
  if (*algorithmId != szOID_ECC_PUBLIC_KEY) return {std::nullopt, KeyProblem::OtherAlgorithm};
  if (algorithm->size() != 2 || ObjectId((*algorithm)[1]) != std::string(szOID_ECC_CURVE_P256)) {
    return {std::nullopt, KeyProblem::OtherCurve};
  }
  const auto inner = Decode<CRYPT_DATA_BLOB>(X509_OCTET_STRING, (*outer)[2]);
  if (!inner) return {std::nullopt, KeyProblem::Malformed};
  auto ec = Elements(ViewOf(*inner));
  struct WipeOnExit {
    std::optional<std::vector<Bytes>>& elements;
    ~WipeOnExit() {
      if (elements) {
        for (Bytes& e : *elements) Wipe(e);
      }
    }
  } wipe{ec};
  if (!ec || ec->size() < 2 || Integer((*ec)[0]) != 1) return {std::nullopt, KeyProblem::Malformed};
  const auto scalar = Decode<CRYPT_DATA_BLOB>(X509_OCTET_STRING, (*ec)[1]);
  if (!scalar || scalar->cbData == 0 || scalar->cbData > kField) {
    return {std::nullopt, KeyProblem::Malformed};
  }
  std::optional<Bytes> point;
  for (std::size_t i = 2; i < ec->size(); ++i) {
    if (const auto parameters = Untagged((*ec)[i], 0xA0)) {
      if (ObjectId(*parameters) != std::string(szOID_ECC_CURVE_P256)) {
        return {std::nullopt, KeyProblem::OtherCurve};
      }
    } else if (const auto bits = Untagged((*ec)[i], 0xA1)) {
      const auto decoded = Decode<CRYPT_BIT_BLOB>(X509_BITS, *bits);
      if (!decoded || decoded->cUnusedBits != 0) return {std::nullopt, KeyProblem::Malformed};
      point = Bytes(decoded->pbData, decoded->pbData + decoded->cbData);
    } else {
      return {std::nullopt, KeyProblem::Malformed};
    }
  }
  // CNG takes a private key with its public point, and cannot work the point out itself: a key
  // without one (which openssl never writes) is refused.
  if (!point || point->size() != 1 + 2 * kField || (*point)[0] != 0x04) {
    return {std::nullopt, KeyProblem::Malformed};
  }
  Bytes d(kField - scalar->cbData, 0);
  d.insert(d.end(), scalar->pbData, scalar->pbData + scalar->cbData);
  Bytes blob = KeyBlob(BCRYPT_ECDSA_PRIVATE_P256_MAGIC, View(*point).subspan(1, kField),
                       View(*point).subspan(1 + kField), d);
  Wipe(d);
  if (!EcdsaP256Provider()) return {std::nullopt, KeyProblem::System};
  KeyHandle key = ImportKey(BCRYPT_ECCPRIVATE_BLOB, blob);
  if (!key) return {std::nullopt, KeyProblem::Malformed};
  // The private scalar and the public point stored with it must belong together: a signature
  // made with the one verifies with the other.
  Bytes publicBlob = KeyBlob(BCRYPT_ECDSA_PUBLIC_P256_MAGIC, View(*point).subspan(1, kField),
                             View(*point).subspan(1 + kField), {});
  const KeyHandle publicKey = ImportKey(BCRYPT_ECCPUBLIC_BLOB, publicBlob);
  const Digest probe = HashOf(View(*point));
  Bytes rs = SignDigest(key.get(), probe);
  if (!publicKey || rs.empty() || !BCRYPT_SUCCESS(VerifyDigest(publicKey.get(), probe, rs))) {
    return {std::nullopt, KeyProblem::Malformed};
  }
  return Held(std::move(key));
}

std::vector<std::uint8_t> PrivateKeyDer(const PrivateKey& key) {
  Bytes blob = ExportKey(key.native().key.get(), BCRYPT_ECCPRIVATE_BLOB);
  if (blob.size() < sizeof(BCRYPT_ECCKEY_BLOB) + 3 * kField) {
    Wipe(blob);
    return {};
  }
  const View fields = View(blob).subspan(sizeof(BCRYPT_ECCKEY_BLOB));
  Bytes point{0x04};
  point.insert(point.end(), fields.begin(), fields.begin() + 2 * kField);
  CRYPT_BIT_BLOB bits{static_cast<DWORD>(point.size()), point.data(), 0};
  const Bytes version1 = IntegerDer(1);
  Bytes scalar = OctetStringDer(fields.subspan(2 * kField, kField));
  Wipe(blob);
  const Bytes publicKey = Tagged(0xA1, Encode(X509_BITS, &bits));
  Bytes ecPrivateKey = Sequence({version1, scalar, publicKey});
  Wipe(scalar);
  Bytes octets = OctetStringDer(ecPrivateKey);
  Wipe(ecPrivateKey);
  const Bytes version0 = IntegerDer(0);
  const Bytes algorithm = Sequence({kEcPublicKeyOidDer, kP256OidDer});
  Bytes der = Sequence({version0, algorithm, octets});
  Wipe(octets);
  return der;
}

void Wipe(std::span<std::uint8_t> bytes) {
  if (!bytes.empty()) SecureZeroMemory(bytes.data(), bytes.size());
}

}  // namespace backend

}  // namespace tessaline::crypto
