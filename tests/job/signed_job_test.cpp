// Signed jobs: the bytes a signature covers, as job_file.h states them; a job signed with an
// openssl-made key taken under trust and every way a job is refused under it; the trust file;
// the key pair. The openssl command line checking what `tessaline-cli job` signs, and the other
// way, is tests/job/signed_job_interop.sh.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "image/image_checksum.h"
#include "job/base64.h"
#include "job/job_file.h"
#include "job/job_keys.h"
#include "platform/crypto.h"
#include "tests/crypto/openssl_fixtures.h"
#include "tests/hex_fixture.h"

namespace tessaline::job {
namespace {

using testing::TempDir;

crypto::PrivateKey OpensslKey() {
  crypto::PrivateKeyResult read = crypto::ReadPrivateKeyPem(crypto::fixtures::kOpensslKey);
  EXPECT_EQ(read.problem, crypto::KeyProblem::None);
  return std::move(*read.key);
}

TrustedKeys Trusting(std::string_view pem) {
  return TrustedKeys(crypto::ReadPublicKeysPem(pem).keys);
}

Job SmallJob() {
  Job job;
  job.created = "2026-12-16T19:40:05Z";
  job.note = "line A \"rev 2\" 第二版";
  job.model = "C8051F320";
  job.code = 0x58;
  job.length = 3;
  job.bytes = {1, 2, 3};
  job.crc16 = image::Crc16Kermit(job.bytes);
  job.sources = {{"x.hex", 0, std::string(64, '0')}};
  return job;
}

// The signed bytes written out by hand: the canonical content with the signature's algorithm and
// key id in their sorted place, no value, no content hash.
TEST(SignedJob, SignsTheCanonicalContentAndTheKeyId) {
  const crypto::PrivateKey key = OpensslKey();
  const std::string keyId = key.Public().Id();
  Job job = SmallJob();
  const std::string expected =
      "{\"code\":88,\"crc16\":" + std::to_string(job.crc16) +
      ",\"created\":\"2026-12-16T19:40:05Z\",\"format\":\"tessaline-job\",\"image\":\"AQID\","
      "\"length\":3,\"model\":\"C8051F320\",\"note\":\"line A \\\"rev 2\\\" 第二版\","
      "\"signature\":{\"algorithm\":\"ecdsa-p256-sha256\",\"keyId\":\"" +
      keyId + "\"},\"sources\":[{\"bankOffset\":0,\"name\":\"x.hex\",\"sha256\":\"" +
      std::string(64, '0') + "\"}],\"version\":1}";
  EXPECT_EQ(SignedBytes(job, keyId), expected);

  ASSERT_TRUE(SignJob(job, key));
  ASSERT_TRUE(job.signature);
  EXPECT_EQ(job.signature->keyId, keyId);
  const std::string text = JobText(job);
  EXPECT_EQ(SignedBytes(text), expected);
  // The signature is the layer's over exactly those bytes (openssl dgst -sha256 -verify's check).
  const nlohmann::json doc = nlohmann::json::parse(text);
  const auto der = Base64Decode(doc["signature"]["value"].get<std::string>());
  ASSERT_TRUE(der);
  EXPECT_EQ(crypto::Verify(key.Public(), expected, *der), crypto::Verdict::Valid);
  // The signature is content: the content hash keeps its rule (the document without it), so a
  // program that knows no signatures takes a signed job as any other.
  EXPECT_EQ(doc["contentSha256"], *ContentSha256(text));
  EXPECT_EQ(doc["contentSha256"], job.contentSha256);
  EXPECT_NE(job.contentSha256, *ContentSha256(JobText(SmallJob())));

  const TrustedKeys trusted = Trusting(crypto::fixtures::kOpensslPublic);
  const LoadResult loaded = Parse(text, &trusted);
  ASSERT_TRUE(loaded.ok()) << LoadProblemName(loaded.problem) << " " << loaded.detail;
  EXPECT_EQ(loaded.job->signature->keyId, keyId);
  EXPECT_EQ(loaded.job->bytes, job.bytes);
  // Without trust a signed job loads as before (its signature's form checked, not its value).
  EXPECT_TRUE(Parse(text).ok());
}

// Under trust, everything but a job a trusted key signed, as it was signed, is refused; the same
// jobs load without trust when only the signature is wrong.
TEST(SignedJob, RefusedUnderTrust) {
  const TempDir dir;
  const CreateResult made = Create(testing::WriteBankSet(dir, "fw", 0x300), "C8051F320", "n",
                                   std::chrono::system_clock::now());
  ASSERT_EQ(made.problem, CreateProblem::None);
  Job job = *made.job;
  const std::string unsigned_ = JobText(job);
  ASSERT_TRUE(SignJob(job, OpensslKey()));
  const nlohmann::json good = nlohmann::json::parse(JobText(job));
  const auto rehashed = [](nlohmann::json doc) {
    doc["contentSha256"] = *ContentSha256(doc.dump());
    return doc.dump(2);
  };
  const auto edited = [&](const std::function<void(nlohmann::json&)>& edit) {
    nlohmann::json doc = good;
    edit(doc);
    return rehashed(doc);
  };
  const std::vector<std::uint8_t> zeroed(job.length, 0);
  auto der = *Base64Decode(good["signature"]["value"].get<std::string>());
  der[der.size() - 1] ^= 0x01;
  const std::string damagedValue = Base64Encode(der);
  const std::string otherId = crypto::GenerateKey().key->Public().Id();

  const struct {
    const char* what;
    std::string text;
    LoadProblem underTrust;
    bool loadsWithout;
  } cases[] = {
      {"unsigned", unsigned_, LoadProblem::Unsigned, true},
      // As a hand would edit a job to pass every check but the signature.
      {"the image zeroed, its CRC and hash made again", edited([&](auto& d) {
         d["image"] = Base64Encode(zeroed);
         d["crc16"] = image::Crc16Kermit(zeroed);
       }),
       LoadProblem::BadSignature, true},
      {"the model and its code changed, rehashed", edited([](auto& d) {
         d["model"] = "C8051F321";
         d["code"] = 0x59;
       }),
       LoadProblem::BadSignature, true},
      {"the note changed, rehashed", edited([](auto& d) { d["note"] = "m"; }),
       LoadProblem::BadSignature, true},
      {"a member added, rehashed", edited([](auto& d) { d["extra"] = 1; }),
       LoadProblem::BadSignature, true},
      {"the signature's last byte changed, rehashed",
       edited([&](auto& d) { d["signature"]["value"] = damagedValue; }), LoadProblem::BadSignature,
       true},
      {"another key id, rehashed", edited([&](auto& d) { d["signature"]["keyId"] = otherId; }),
       LoadProblem::UnknownSigner, true},
      {"the note changed, not rehashed",
       [&] {
         nlohmann::json d = good;
         d["note"] = "m";
         return d.dump();
       }(),
       LoadProblem::Altered, false},
      {"the signature taken away, rehashed", edited([](auto& d) { d.erase("signature"); }),
       LoadProblem::Unsigned, true},
      {"its value not base64, rehashed", edited([](auto& d) { d["signature"]["value"] = "@@@@"; }),
       LoadProblem::Damaged, false},
      {"another algorithm, rehashed",
       edited([](auto& d) { d["signature"]["algorithm"] = "ed25519"; }), LoadProblem::Damaged,
       false},
      {"a member more in the signature, rehashed",
       edited([](auto& d) { d["signature"]["by"] = "x"; }), LoadProblem::Damaged, false},
      {"the signature a text, rehashed", edited([](auto& d) { d["signature"] = "ok"; }),
       LoadProblem::Damaged, false},
      {"a key id in upper case, rehashed", edited([&](auto& d) {
         std::string id = d["signature"]["keyId"];
         for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         d["signature"]["keyId"] = id;
       }),
       LoadProblem::Damaged, false},
  };
  const TrustedKeys trusted = Trusting(crypto::fixtures::kOpensslPublic);
  const TrustedKeys others = Trusting(crypto::GenerateKey().key->Public().Pem());
  EXPECT_TRUE(Parse(good.dump(), &trusted).ok());
  EXPECT_EQ(Parse(good.dump(), &others).problem, LoadProblem::UnknownSigner);
  EXPECT_EQ(Parse(good.dump(), &others).detail, good["signature"]["keyId"]);
  for (const auto& c : cases) {
    const LoadResult r = Parse(c.text, &trusted);
    EXPECT_EQ(r.problem, c.underTrust)
        << c.what << ": got " << LoadProblemName(r.problem) << " (" << r.detail << ")";
    EXPECT_FALSE(r.job) << c.what;
    EXPECT_EQ(r.failure(), Failure::Image) << c.what;
    EXPECT_EQ(Parse(c.text).ok(), c.loadsWithout) << c.what;
  }
  // The same from a file.
  const TrustedKeys* none = nullptr;
  EXPECT_EQ(Load(dir.Write("u.tjob", unsigned_), &trusted).problem, LoadProblem::Unsigned);
  EXPECT_TRUE(Load(dir.Write("u.tjob", unsigned_), none).ok());
}

TEST(SignedJob, TrustFile) {
  const TempDir dir;
  const std::string mine = crypto::GenerateKey().key->Public().Pem();
  const std::string theirs(crypto::fixtures::kOpensslPublic);
  const TrustFileResult both =
      LoadTrustFile(dir.Write("both.pem", "engineering A\n" + mine + "\nline B\n" + theirs));
  ASSERT_TRUE(both.ok());
  EXPECT_EQ(both.keys->size(), 2u);
  EXPECT_TRUE(both.keys->Find(crypto::ReadPublicKeyPem(theirs).key->Id()));
  EXPECT_FALSE(both.keys->Find(std::string(64, '0')));

  const struct {
    const char* what;
    std::filesystem::path file;
    KeyFileProblem problem;
    crypto::KeyProblem key;
    std::size_t block;
  } cases[] = {
      {"missing", dir.path() / "none.pem", KeyFileProblem::CannotRead, crypto::KeyProblem::None, 0},
      {"a folder", dir.path(), KeyFileProblem::CannotRead, crypto::KeyProblem::None, 0},
      {"empty", dir.Write("empty.pem", ""), KeyFileProblem::NoKey, crypto::KeyProblem::NoKey, 0},
      {"a job given by mistake", dir.Write("job.pem", "{\"format\": \"tessaline-job\"}"),
       KeyFileProblem::NoKey, crypto::KeyProblem::NoKey, 0},
      {"the private key given by mistake", dir.Write("key.pem", crypto::fixtures::kOpensslKey),
       KeyFileProblem::BadKey, crypto::KeyProblem::WrongKind, 1},
      {"a good key, then RSA",
       dir.Write("rsa.pem", mine + std::string(crypto::fixtures::kRsaPublic)),
       KeyFileProblem::BadKey, crypto::KeyProblem::OtherAlgorithm, 2},
      {"a key cut short",
       dir.Write("cut.pem", theirs.substr(0, 60) + "\n-----END PUBLIC KEY-----\n"),
       KeyFileProblem::BadKey, crypto::KeyProblem::Malformed, 1},
  };
  for (const auto& c : cases) {
    const TrustFileResult r = LoadTrustFile(c.file);
    EXPECT_EQ(r.problem, c.problem) << c.what;
    EXPECT_EQ(r.keyProblem, c.key) << c.what;
    EXPECT_EQ(r.block, c.block) << c.what;
    EXPECT_FALSE(r.keys) << c.what;
    EXPECT_EQ(r.failure(), Failure::Usage) << c.what;
  }
}

// Both files or neither, the private one for its owner alone, and never over anything.
TEST(SignedJob, KeyPair) {
  const TempDir dir;
  const KeyPairResult made = MakeKeyPair(dir.path() / "eng");
  ASSERT_TRUE(made.ok()) << static_cast<int>(made.problem);
  const SigningKeyResult key = LoadSigningKey(dir.path() / "eng.key");
  ASSERT_TRUE(key.ok());
  const TrustFileResult trust = LoadTrustFile(dir.path() / "eng.pub");
  ASSERT_TRUE(trust.ok());
  EXPECT_EQ(key.key->Public().Id(), made.keyId);
  EXPECT_TRUE(trust.keys->Find(made.keyId));
#ifndef _WIN32
  EXPECT_EQ(
      std::filesystem::status(dir.path() / "eng.key").permissions() & std::filesystem::perms::all,
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif
  // A job signed with it is taken by its public key, by a tool that never saw the private one.
  Job job = SmallJob();
  ASSERT_TRUE(SignJob(job, *key.key));
  EXPECT_TRUE(Parse(JobText(job), &*trust.keys).ok());

  // Never over anything: a key, a public key, a link that leads nowhere.
  const std::string keyText = testing::ReadWholeFile(dir.path() / "eng.key");
  const KeyPairResult again = MakeKeyPair(dir.path() / "eng");
  EXPECT_EQ(again.problem, KeyPairProblem::Exists);
  EXPECT_EQ(again.existing, dir.path() / "eng.key");
  EXPECT_EQ(testing::ReadWholeFile(dir.path() / "eng.key"), keyText);
  dir.Write("pub-only.pub", "x");
  EXPECT_EQ(MakeKeyPair(dir.path() / "pub-only").problem, KeyPairProblem::Exists);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "pub-only.key"));
  std::error_code ec;
  std::filesystem::create_symlink(dir.path() / "elsewhere", dir.path() / "dangling.key", ec);
  if (!ec) {
    EXPECT_EQ(MakeKeyPair(dir.path() / "dangling").problem, KeyPairProblem::Exists);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "elsewhere"));
  }
  // A folder that is not there: nothing made, nothing left.
  const KeyPairResult nowhere = MakeKeyPair(dir.path() / "no" / "eng");
  EXPECT_EQ(nowhere.problem, KeyPairProblem::Write);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "no"));

  const SigningKeyResult notKey = LoadSigningKey(dir.path() / "eng.pub");
  EXPECT_EQ(notKey.problem, KeyFileProblem::BadKey);
  EXPECT_EQ(notKey.keyProblem, crypto::KeyProblem::WrongKind);
  const SigningKeyResult encrypted =
      LoadSigningKey(dir.Write("enc.key", crypto::fixtures::kEncryptedKey));
  EXPECT_EQ(encrypted.keyProblem, crypto::KeyProblem::Encrypted);
}

}  // namespace
}  // namespace tessaline::job
