// The platform's cryptography (platform/crypto.h), the same tests on each backend: known answers
// for SHA-256 and PBKDF2-HMAC-SHA256, keys and signatures made by openssl accepted, our own
// read back, and every kind of key and signature that must be refused. The openssl command line
// checking what we make is tests/crypto/openssl_interop.sh.

#include "platform/crypto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/crypto/openssl_fixtures.h"
#include "tests/platform.h"

namespace tessaline::crypto {
namespace {

using namespace fixtures;

std::vector<std::uint8_t> Bytes(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::vector<std::uint8_t> FromHex(std::string_view hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

std::vector<std::uint8_t> Concat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

PublicKey OpensslPublic() { return *ReadPublicKeyPem(kOpensslPublic).key; }

// FIPS 180-4's examples, a message across the padding's block boundary, and a million bytes
// given in uneven pieces.
TEST(Sha256, KnownAnswers) {
  const struct {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sha256Hex(c.message), c.digest) << c.message.size() << " bytes";
    Sha256 pieces;
    for (std::size_t at = 0, step = 1; at < c.message.size();
         at += step, step = step * 3 % 97 + 1) {
      pieces.Update(std::string_view(c.message).substr(at, step));
    }
    EXPECT_EQ(LowerHex(pieces.Final()), c.digest) << c.message.size() << " bytes in pieces";
  }
  // A hash moved from keeps its state in its new home.
  Sha256 first;
  first.Update("ab");
  Sha256 moved = std::move(first);
  moved.Update("c");
  EXPECT_EQ(LowerHex(moved.Final()), cases[1].digest);
}

// RFC 7914's PBKDF2-HMAC-SHA256 vectors (the first 32 bytes of their 64), and those of RFC 6070
// taken with SHA-256 instead of SHA-1 (a NUL inside the PIN and the salt among them).
TEST(DerivePin, KnownAnswers) {
  const struct {
    std::string pin;
    std::string salt;
    std::uint32_t iterations;
    const char* key;
  } cases[] = {
      {"passwd", "salt", 1, "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"},
      {"Password", "NaCl", 80000,
       "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"},
      {"password", "salt", 1, "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
      {"password", "salt", 2, "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"},
      {"password", "salt", 4096,
       "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
       "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1"},
      {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096,
       "89b69d0516f829893c696226650a86878c029ac13ee276509d5ae58b6466a724"},
  };
  for (const auto& c : cases) {
    const auto key = DerivePin(c.pin, Bytes(c.salt), c.iterations);
    ASSERT_TRUE(key) << c.pin;
    EXPECT_EQ(LowerHex(*key), c.key) << c.pin << " " << c.iterations;
  }
  EXPECT_FALSE(DerivePin("1234", Bytes("salt"), 0));
  EXPECT_FALSE(DerivePin("1234", Bytes("salt"), 0x80000000u));
  // An empty PIN and an empty salt are still a derivation.
  EXPECT_TRUE(DerivePin("", {}, 1));
}

TEST(RandomBytes, FreshEachTime) {
  const auto a = RandomBytes(32);
  const auto b = RandomBytes(32);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 32u);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(RandomBytes(0)->size(), 0u);
}

TEST(Keys, OpensslKeyAndSignatureAccepted) {
  const PrivateKeyResult key = ReadPrivateKeyPem(kOpensslKey);
  ASSERT_TRUE(key.key) << static_cast<int>(key.problem);
  const PublicKey pub = OpensslPublic();
  EXPECT_EQ(key.key->Public(), pub);
  EXPECT_EQ(pub.Pem(), kOpensslPublic);
  // The id: sha256sum of `openssl pkey -pubin -outform DER`.
  EXPECT_EQ(pub.Id(), "f7580018c9e2ed9a1bd373fc176a07b4e2eb0f9ee93a51e922e82bbfa89d8d3a");
  EXPECT_EQ(Verify(pub, kMessage, FromHex(kOpensslSignature)), Verdict::Valid);
  // Ours with openssl's key verifies with its public key (ECDSA signatures differ each time).
  const auto ours = Sign(*key.key, kMessage);
  ASSERT_TRUE(ours);
  EXPECT_EQ(Verify(pub, kMessage, *ours), Verdict::Valid);
  EXPECT_EQ((*ours)[0], 0x30);
}

TEST(Keys, GeneratedKeyRoundTrips) {
  PrivateKeyResult made = GenerateKey();
  ASSERT_TRUE(made.key);
  const std::string pem = made.key->Pem();
  EXPECT_TRUE(pem.starts_with("-----BEGIN PRIVATE KEY-----\n")) << pem;
  PrivateKeyResult again = ReadPrivateKeyPem(pem);
  ASSERT_TRUE(again.key) << static_cast<int>(again.problem);
  EXPECT_EQ(again.key->Public(), made.key->Public());

  const PublicKey& pub = made.key->Public();
  EXPECT_EQ(pub.Id(), Sha256Hex(std::span<const std::uint8_t>(pub.Der())));
  EXPECT_EQ(pub.Id().size(), 64u);
  EXPECT_EQ(ReadPublicKeyPem(pub.Pem()).key, pub);
  EXPECT_EQ(ReadPublicKeyDer(pub.Der()).key, pub);
  EXPECT_NE(pub, OpensslPublic());

  // Signed with the key read back, verified with the one made; a key moved keeps working.
  PrivateKey moved = std::move(*again.key);
  const auto signature = Sign(moved, "content");
  ASSERT_TRUE(signature);
  EXPECT_EQ(Verify(pub, "content", *signature), Verdict::Valid);
  EXPECT_EQ(Verify(pub, "Content", *signature), Verdict::Invalid);
  EXPECT_EQ(Verify(OpensslPublic(), "content", *signature), Verdict::Invalid);
}

// Every change to a signature is refused: a byte of r or s changed is a signature that fails;
// anything that is not DER's one encoding of two integers is not a signature at all.
TEST(Verify, ChangedAndMalformedSignaturesRefused) {
  const PublicKey pub = OpensslPublic();
  const std::vector<std::uint8_t> good = FromHex(kOpensslSignature);
  std::vector<std::uint8_t> changedS = good;
  changedS[good.size() - 5] ^= 0x01;
  std::vector<std::uint8_t> changedR = good;
  changedR[10] ^= 0x80;
  EXPECT_EQ(Verify(pub, kMessage, changedS), Verdict::Invalid);
  EXPECT_EQ(Verify(pub, kMessage, changedR), Verdict::Invalid);
  EXPECT_EQ(Verify(pub, std::string(kMessage) + " ", good), Verdict::Invalid);

  // 30 45 | 02 20 r(32) | 02 21 00 s(32)
  const std::vector<std::uint8_t> r(good.begin() + 4, good.begin() + 36);
  const std::vector<std::uint8_t> s(good.begin() + 38, good.end());
  auto withHeader = [&](std::vector<std::uint8_t> head, std::vector<std::uint8_t> body) {
    return Concat(std::move(head), body);
  };
  const std::vector<std::uint8_t> body = std::vector<std::uint8_t>(good.begin() + 2, good.end());
  const struct {
    const char* what;
    std::vector<std::uint8_t> signature;
  } malformed[] = {
      {"empty", {}},
      {"cut short", std::vector<std::uint8_t>(good.begin(), good.end() - 1)},
      {"a byte after it", Concat(good, {0x00})},
      {"a set, not a sequence", withHeader({0x31, 0x45}, body)},
      {"its length too long", withHeader({0x30, 0x46}, body)},
      {"its length in the long form", withHeader({0x30, 0x81, 0x45}, body)},
      {"r with a needless zero",
       withHeader({0x30, 0x46}, Concat(Concat({0x02, 0x21, 0x00}, r), Concat({0x02, 0x21}, s)))},
      {"r alone", withHeader({0x30, 0x22}, Concat({0x02, 0x20}, r))},
      {"r as an octet string",
       withHeader({0x30, 0x45}, Concat(Concat({0x04, 0x20}, r), Concat({0x02, 0x21}, s)))},
      {"raw r and s", Concat(r, std::vector<std::uint8_t>(s.begin() + 1, s.end()))},
      {"text", Bytes("not a signature")},
  };
  for (const auto& c : malformed) {
    EXPECT_EQ(Verify(pub, kMessage, c.signature), Verdict::Malformed) << c.what;
  }
}

// What is not an unencrypted P-256 key is refused, and said why.
TEST(Keys, OthersRefused) {
  const std::string body = "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEiydlWlCxThoMTzMpvTX0BeZfYwJX";
  const std::string opensslPublic(kOpensslPublic);
  const struct {
    const char* what;
    std::string pem;
    KeyProblem privateProblem;
    KeyProblem publicProblem;
  } cases[] = {
      {"empty", "", KeyProblem::NoKey, KeyProblem::NoKey},
      {"garbage", "\x01\x02 not a key\n\xff", KeyProblem::NoKey, KeyProblem::NoKey},
      {"an RSA key", std::string(kRsaKey), KeyProblem::OtherAlgorithm, KeyProblem::WrongKind},
      {"an RSA public key", std::string(kRsaPublic), KeyProblem::WrongKind,
       KeyProblem::OtherAlgorithm},
      {"an Ed25519 public key", std::string(kEd25519Public), KeyProblem::WrongKind,
       KeyProblem::OtherAlgorithm},
      {"a P-384 key", std::string(kP384Key), KeyProblem::OtherCurve, KeyProblem::WrongKind},
      {"a P-384 public key", std::string(kP384Public), KeyProblem::WrongKind,
       KeyProblem::OtherCurve},
      {"an encrypted key", std::string(kEncryptedKey), KeyProblem::Encrypted,
       KeyProblem::WrongKind},
      {"a SEC 1 key", std::string(kSec1Key), KeyProblem::WrongKind, KeyProblem::WrongKind},
      {"a P-256 public key", opensslPublic, KeyProblem::WrongKind, KeyProblem::None},
      {"two keys", opensslPublic + opensslPublic, KeyProblem::WrongKind, KeyProblem::WrongKind},
      {"no end", "-----BEGIN PUBLIC KEY-----\n" + body + "\n", KeyProblem::Malformed,
       KeyProblem::Malformed},
      {"another end", "-----BEGIN PUBLIC KEY-----\n" + body + "\n-----END PRIVATE KEY-----\n",
       KeyProblem::Malformed, KeyProblem::Malformed},
      {"not base64", "-----BEGIN PUBLIC KEY-----\nMFkw*EwYH\n-----END PUBLIC KEY-----\n",
       KeyProblem::WrongKind, KeyProblem::Malformed},
      {"cut DER", "-----BEGIN PUBLIC KEY-----\n" + body + "\n-----END PUBLIC KEY-----\n",
       KeyProblem::WrongKind, KeyProblem::Malformed},
      {"empty block", "-----BEGIN PRIVATE KEY-----\n-----END PRIVATE KEY-----\n",
       KeyProblem::Malformed, KeyProblem::WrongKind},
      {"base64 of text", "-----BEGIN PRIVATE KEY-----\naGVsbG8=\n-----END PRIVATE KEY-----\n",
       KeyProblem::Malformed, KeyProblem::WrongKind},
  };
  for (const auto& c : cases) {
    const PrivateKeyResult priv = ReadPrivateKeyPem(c.pem);
    EXPECT_EQ(priv.problem, c.privateProblem) << c.what << " as a private key";
    EXPECT_EQ(priv.key.has_value(), c.privateProblem == KeyProblem::None) << c.what;
    const PublicKeyResult pub = ReadPublicKeyPem(c.pem);
    EXPECT_EQ(pub.problem, c.publicProblem) << c.what << " as a public key";
    EXPECT_EQ(pub.key.has_value(), c.publicProblem == KeyProblem::None) << c.what;
  }
  // A public key whose point is not on the curve.
  std::vector<std::uint8_t> offCurve = OpensslPublic().Der();
  offCurve.back() ^= 0x01;
  const PublicKeyResult off = ReadPublicKeyDer(offCurve);
  if (testing::kOnWindows && off.key) {
    // Windows checks the point as bcrypt imports it (unless told not to); wine's bcrypt takes
    // it as it is: there such a key verifies nothing.
    EXPECT_NE(Verify(*off.key, kMessage, FromHex(kOpensslSignature)), Verdict::Valid);
  } else {
    EXPECT_EQ(off.problem, KeyProblem::Malformed);
  }
  EXPECT_EQ(ReadPublicKeyDer(Concat(OpensslPublic().Der(), {0x00})).problem, KeyProblem::Malformed);
}

// A trust file: several keys, named in text between them; one bad key refuses the file, and
// says which.
TEST(Keys, SeveralPublicKeys) {
  const PrivateKeyResult a = GenerateKey();
  const PrivateKeyResult b = GenerateKey();
  ASSERT_TRUE(a.key && b.key);
  const std::string file = "engineering, line A\n" + a.key->Public().Pem() + "\r\n# quality\n" +
                           std::string(kOpensslPublic) + "\n" + b.key->Public().Pem();
  const PublicKeysResult read = ReadPublicKeysPem(file);
  ASSERT_EQ(read.problem, KeyProblem::None);
  ASSERT_EQ(read.keys.size(), 3u);
  EXPECT_EQ(read.keys[0], a.key->Public());
  EXPECT_EQ(read.keys[1], OpensslPublic());
  EXPECT_EQ(read.keys[2], b.key->Public());
  // CRLF line ends, as an editor on Windows writes them.
  std::string crlf;
  for (const char c : a.key->Public().Pem())
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(ReadPublicKeysPem(crlf).keys.size(), 1u);

  const struct {
    const char* what;
    std::string pem;
    KeyProblem problem;
    std::size_t block;
  } refused[] = {
      {"nothing", "just words\n", KeyProblem::NoKey, 0},
      {"a P-384 key second", file + std::string(kP384Public), KeyProblem::OtherCurve, 4},
      {"a private key among them", std::string(kOpensslKey) + file, KeyProblem::WrongKind, 1},
      {"the last cut short", file + "-----BEGIN PUBLIC KEY-----\nMFkw\n", KeyProblem::Malformed, 4},
  };
  for (const auto& c : refused) {
    const PublicKeysResult r = ReadPublicKeysPem(c.pem);
    EXPECT_EQ(r.problem, c.problem) << c.what;
    EXPECT_EQ(r.block, c.block) << c.what;
    EXPECT_TRUE(r.keys.empty()) << c.what;
  }
}

}  // namespace
}  // namespace tessaline::crypto
