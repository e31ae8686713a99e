// Job files: their content hash, base64, making a job from a HEX set and loading it back, and
// every way a job file is refused.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

#include "image/chip_model_table.h"
#include "image/image_checksum.h"
#include "image/image_set.h"
#include "job/base64.h"
#include "job/job_file.h"
#include "platform/crypto.h"
#include "tests/hex_fixture.h"

namespace tessaline::job {
namespace {

using testing::TempDir;

TEST(Base64, RoundTripAndStrictDecoding) {
  // Lengths 0 to 69 pass through all three remainders of division by 3, and so through no padding,
  // one "=" and two.
  for (std::size_t n = 0; n < 70; ++n) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    EXPECT_EQ(Base64Decode(Base64Encode(bytes)), bytes) << n;
  }
  // The 24 bits of 00 FF 10 split into the six-bit values 0, 15, 60 and 16, which are A, P, 8 and
  // Q. Two bytes leave four bits in the third character and need one "=".
  EXPECT_EQ(Base64Encode(std::vector<std::uint8_t>{0x00, 0xFF, 0x10}), "AP8Q");
  EXPECT_EQ(Base64Encode(std::vector<std::uint8_t>{'f', 'o'}), "Zm8=");
  // One text, one meaning: everything else is refused.
  for (const char* bad :
       {"Zm8", "Zm8==", "Z=8=", "Zm 8", "Zm8\n", "Zg==Zg==", "Zh==", "Zm9=", "====", "Zm8-"}) {
    // Besides wrong padding and foreign characters, the list has texts with leftover bits that are
    // not zero. "Zg==" stands for "f", and "Zh==" would give the same byte if its spare bits were
    // ignored, so two texts would mean one thing.
    EXPECT_FALSE(Base64Decode(bad)) << bad;
  }
}

// A job made by hand, with its canonical content written out by hand: the content hash follows
// the rule that job_file.h states, not merely whatever the library writes.
TEST(JobFile, ContentHashFollowsTheCanonicalForm) {
  Job job;
  job.created = "2026-12-16T19:40:05Z";
  job.note = "line A \"rev 2\"";
  job.model = "C8051F320";
  job.code = 0x58;
  job.length = 3;
  job.bytes = {1, 2, 3};
  job.crc16 = image::Crc16Kermit(job.bytes);
  job.sources = {{"x.hex", 0, std::string(64, '0')}};
  const std::string canonical =
      "{\"code\":88,\"crc16\":" + std::to_string(job.crc16) +
      ",\"created\":\"2026-12-16T19:40:05Z\",\"format\":\"tessaline-job\",\"image\":\"AQID\","
      "\"length\":3,\"model\":\"C8051F320\","
      "\"note\":\"line A \\\"rev 2\\\"\",\"sources\":[{\"bankOffset\":0,\"name\":\"x.hex\","
      "\"sha256\":\"" +
      std::string(64, '0') + "\"}],\"version\":1}";
  const std::string text = JobText(job);
  const nlohmann::json written = nlohmann::json::parse(text);
  EXPECT_EQ(written["contentSha256"], crypto::Sha256Hex(canonical));

  // Layout is not content: the same document indented otherwise, members in another order.
  nlohmann::ordered_json reordered;
  for (auto it = written.rbegin(); it != written.rend(); ++it) reordered[it.key()] = *it;
  const LoadResult loaded = Parse(reordered.dump(7));
  ASSERT_TRUE(loaded.ok()) << LoadProblemName(loaded.problem) << " " << loaded.detail;
  EXPECT_EQ(loaded.job->bytes, job.bytes);
  EXPECT_EQ(loaded.job->note, job.note);
}

TEST(JobFile, MadeFromABankSetAndLoadedBack) {
  const TempDir dir;
  const auto hex = testing::WriteBankSet(dir, "fw", 0x9000);
  const CreateResult made =
      Create(hex, "c8051f120", "approved 2026-12-16",
             std::chrono::sys_days{std::chrono::December / 16 / 2026} + std::chrono::hours{19});
  ASSERT_EQ(made.problem, CreateProblem::None);
  const std::filesystem::path path = dir.path() / "line.tjob";
  ASSERT_FALSE(WriteJob(path, *made.job).failed());
  // Written whole, nothing left beside it.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_EQ(names, (std::set<std::string>{"fw.hex", "fw.he1", "line.tjob"}));

  const LoadResult loaded = Load(path);
  ASSERT_TRUE(loaded.ok()) << LoadProblemName(loaded.problem) << " " << loaded.detail;
  const Job& job = *loaded.job;
  EXPECT_EQ(job.created, "2026-12-16T19:00:00Z");
  EXPECT_EQ(job.note, "approved 2026-12-16");
  EXPECT_EQ(job.model, "C8051F120");
  EXPECT_EQ(job.chipIndex, *image::ChipModelTable::IndexOf("C8051F120"));
  EXPECT_EQ(job.contentSha256, made.job->contentSha256);

  // Exactly the image the HEX set loads, and the files it came from.
  image::ImageSet set;
  ASSERT_TRUE(set.Load(hex).ok());
  EXPECT_EQ(job.length, set.image().length);
  EXPECT_EQ(job.crc16, set.lastResult().checksum);
  auto image = std::make_unique<image::FirmwareImage>();
  job.FillImage(*image);
  EXPECT_EQ(image->bytes, set.image().bytes);
  EXPECT_EQ(image->length, set.image().length);
  ASSERT_EQ(job.sources.size(), 2u);
  EXPECT_EQ(job.sources[0].name, "fw.hex");
  EXPECT_EQ(job.sources[1].name, "fw.he1");
  EXPECT_EQ(job.sources[1].sha256,
            crypto::Sha256Hex(testing::ReadWholeFile(dir.path() / "fw.he1")));
}

TEST(JobFile, CreateRefusesWhatCannotBeDownloaded) {
  const TempDir dir;
  const auto hex = testing::WriteBankSet(dir, "fw", 0x100);
  const auto now = std::chrono::system_clock::now();
  EXPECT_EQ(Create(hex, "C8051F999", "", now).problem, CreateProblem::UnknownModel);
  EXPECT_EQ(Create(dir.path() / "missing.hex", "C8051F320", "", now).problem, CreateProblem::Image);
  // A file with nothing but the end record is valid HEX and loads without a fault, so emptiness
  // needs a refusal of its own.
  const auto empty = dir.Write("empty.hex", testing::kEofRecord);
  EXPECT_EQ(Create(empty, "C8051F320", "", now).problem, CreateProblem::EmptyImage);
}

// Every change to a job is found: a change of content as altered; a change made with the hash
// made again to match (by hand, or by a tool) by the checks of the content itself.
TEST(JobFile, RefusesDamagedAlteredAndUnknownJobs) {
  const TempDir dir;
  const CreateResult made = Create(testing::WriteBankSet(dir, "fw", 0x300), "C8051F320", "n",
                                   std::chrono::system_clock::now());
  ASSERT_EQ(made.problem, CreateProblem::None);
  const nlohmann::json good = nlohmann::json::parse(JobText(*made.job));
  // Takes the document by value, so the caller's copy keeps its hash. The old contentSha256 is
  // still inside when the new one is computed, which works because that member is left out of the
  // hashed content.
  const auto rehashed = [](nlohmann::json doc) {
    doc["contentSha256"] = *ContentSha256(doc.dump());
    return doc.dump(2);
  };
  // Starts from a fresh copy of the good job, so edits don't add up. Without rehash the stale hash
  // must give the change away; with it, the checks of the single members have to.
  const auto edited = [&](const std::function<void(nlohmann::json&)>& edit, bool rehash) {
    nlohmann::json doc = good;
    edit(doc);
    return rehash ? rehashed(doc) : doc.dump(2);
  };
  std::string flippedImage = good["image"];
  // Picks a letter that differs from the present one but still belongs to the base64 alphabet, so
  // the image decodes and the hash is what reveals the change.
  flippedImage[5] = flippedImage[5] == 'A' ? 'B' : 'A';

  // The expected problems also fix the order of the checks. A changed version or format leaves the
  // hash stale too, yet is reported as UnknownVersion or NotAJob and not as Altered, so those two
  // are examined first. An added member counts as altered because the hash covers members the
  // reader doesn't know.
  const struct {
    const char* what;
    std::string text;
    LoadProblem expected;
  } cases[] = {
      {"note changed", edited([](auto& d) { d["note"] = "m"; }, false), LoadProblem::Altered},
      {"one image byte changed", edited([&](auto& d) { d["image"] = flippedImage; }, false),
       LoadProblem::Altered},
      {"model changed", edited([](auto& d) { d["model"] = "C8051F330"; }, false),
       LoadProblem::Altered},
      {"a member added", edited([](auto& d) { d["extra"] = 1; }, false), LoadProblem::Altered},
      {"hash member removed", edited([](auto& d) { d.erase("contentSha256"); }, false),
       LoadProblem::Damaged},
      {"a newer version", edited([](auto& d) { d["version"] = 2; }, false),
       LoadProblem::UnknownVersion},
      {"another format", edited([](auto& d) { d["format"] = "other"; }, false),
       LoadProblem::NotAJob},
      {"cut short", JobText(*made.job).substr(0, 200), LoadProblem::NotAJob},
      {"empty", "", LoadProblem::NotAJob},
      {"CRC made to match nothing, hash made again",
       edited([](auto& d) { d["crc16"] = (d["crc16"].template get<int>() + 1) & 0xFFFF; }, true),
       LoadProblem::Damaged},
      {"length beyond the image, hash made again",
       edited([](auto& d) { d["length"] = d["length"].template get<int>() + 1; }, true),
       LoadProblem::Damaged},
      {"image not base64, hash made again", edited([](auto& d) { d["image"] = "@@@@"; }, true),
       LoadProblem::Damaged},
      {"model unknown here, hash made again",
       edited([](auto& d) { d["model"] = "C8051F999"; }, true), LoadProblem::UnknownModel},
      {"another device code for the model, hash made again",
       edited([](auto& d) { d["code"] = 0x59; }, true), LoadProblem::UnknownModel},
      {"length 0, hash made again",
       edited(
           [](auto& d) {
             // Length, image and CRC agree with each other here, since no bytes encode to an empty
             // text and have CRC 0. What remains to refuse is the length of 0 itself.
             d["length"] = 0;
             d["image"] = "";
             d["crc16"] = 0;
           },
           true),
       LoadProblem::Damaged},
  };
  // Shows that hashing again yields a valid job when nothing was edited, so the refusals below
  // come from the edits and not from the helper.
  EXPECT_TRUE(Parse(rehashed(good)).ok());
  for (const auto& c : cases) {
    const LoadResult r = Parse(c.text);
    EXPECT_EQ(r.problem, c.expected)
        << c.what << ": got " << LoadProblemName(r.problem) << " (" << r.detail << ")";
    // A refused job is not handed out, not even in part, so a caller cannot go on with its
    // contents by mistake.
    EXPECT_FALSE(r.job) << c.what;
    EXPECT_EQ(r.failure(), Failure::Image) << c.what;
  }
  EXPECT_EQ(Load(dir.path() / "none.tjob").problem, LoadProblem::CannotRead);
  // A directory can't be read as a job and gives the same problem as a missing file.
  EXPECT_EQ(Load(dir.path()).problem, LoadProblem::CannotRead);
}

// A job made by hand to deceive or to crash: members that readers would take differently,
// nesting that would exhaust the stack, bytes after the document. Each is refused whole, its hash
// matching or not.
TEST(JobFile, RefusesHostileDocuments) {
  const TempDir dir;
  const CreateResult made = Create(testing::WriteBankSet(dir, "fw", 0x300), "C8051F320", "n",
                                   std::chrono::system_clock::now());
  ASSERT_EQ(made.problem, CreateProblem::None);
  const std::string text = JobText(*made.job);
  ASSERT_TRUE(Parse(text).ok());
  // The document with `member` put first (before "format").
  const auto withFirst = [&](const std::string& member) {
    return "{" + member + "," + text.substr(1);
  };
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const struct {
    const char* what;
    std::string text;
    LoadProblem expected;
  } cases[] = {
      {"100,000 nested arrays in an unknown member", withFirst("\"x\": " + deep),
       LoadProblem::NotAJob},
      {"65 nested arrays", withFirst("\"x\": " + std::string(65, '[') + std::string(65, ']')),
       LoadProblem::NotAJob},
      // Within the bound it is read, and found to be no part of the job.
      {"20 nested arrays", withFirst("\"x\": " + std::string(20, '[') + std::string(20, ']')),
       LoadProblem::Altered},
      // The hash matches the second "model", the one a last-wins reader takes.
      {"the model given twice", withFirst("\"model\": \"C8051F330\""), LoadProblem::Damaged},
      {"the image given twice", withFirst("\"image\": \"AAAA\""), LoadProblem::Damaged},
      {"a NUL and text after it", text + std::string(1, '\0') + "{\"note\": \"other\"}",
       LoadProblem::Damaged},
      {"text after it", text + "garbage", LoadProblem::Damaged},
      {"a second document after it", text + text, LoadProblem::Damaged},
  };
  for (const auto& c : cases) {
    const LoadResult r = Parse(c.text);
    EXPECT_EQ(r.problem, c.expected)
        << c.what << ": got " << LoadProblemName(r.problem) << " (" << r.detail << ")";
    EXPECT_FALSE(r.job) << c.what;
    // The same from a file.
    const LoadResult fromFile = Load(dir.Write("hostile.tjob", c.text));
    EXPECT_EQ(fromFile.problem, c.expected) << c.what << " from a file";
  }
  EXPECT_NE(Parse(withFirst("\"x\": " + deep)).detail.find("nested deeper than 64"),
            std::string::npos);
  EXPECT_NE(Parse(withFirst("\"model\": \"C8051F330\"")).detail.find("\"model\" is given twice"),
            std::string::npos);
  // Whitespace after the document is no change.
  EXPECT_TRUE(Parse(text + "\r\n\n").ok());
  // A hash made for a document that cannot be read is none.
  EXPECT_FALSE(ContentSha256(withFirst("\"model\": \"C8051F330\"")));
  EXPECT_FALSE(ContentSha256(withFirst("\"x\": " + deep)));
}

// A job written over one of the files it is made from would destroy them: the output is
// compared by the file itself, whatever path or link reaches it.
TEST(JobFile, TheOutputIsNoneOfTheSources) {
  const TempDir dir;
  const auto hex = testing::WriteBankSet(dir, "fw", 0x9000);  // fw.hex and its sibling fw.he1
  const CreateResult made = Create(hex, "C8051F120", "", std::chrono::system_clock::now());
  ASSERT_EQ(made.problem, CreateProblem::None);
  std::filesystem::create_directory(dir.path() / "sub");
  const std::filesystem::path sibling = dir.path() / "fw.he1";
  const struct {
    const char* what;
    std::filesystem::path output;
    std::function<bool(const std::filesystem::path&)> make;  // false: not on this system
    std::optional<std::filesystem::path> source;
  } cases[] = {
      {"the HEX file", hex, nullptr, hex},
      {"the bank sibling", sibling, nullptr, sibling},
      {"the HEX file by another path", dir.path() / "sub" / ".." / "." / "fw.hex", nullptr, hex},
      {"a symbolic link to the sibling", dir.path() / "link.tjob",
       [&](const std::filesystem::path& p) {
         std::error_code ec;
         std::filesystem::create_symlink(sibling, p, ec);
         return !ec;
       },
       sibling},
      {"a hard link to the HEX file", dir.path() / "sub" / "hard.tjob",
       [&](const std::filesystem::path& p) {
         std::error_code ec;
         std::filesystem::create_hard_link(hex, p, ec);
         return !ec;
       },
       hex},
      {"a new file", dir.path() / "line.tjob", nullptr, std::nullopt},
      {"another file that is there", dir.Write("other.tjob", "x"), nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    if (c.make && !c.make(c.output)) {
      std::printf("(%s: not made on this system, left out)\n", c.what);
      continue;
    }
    EXPECT_EQ(OverwrittenSource(made.load, c.output), c.source) << c.what;
  }
}

}  // namespace
}  // namespace tessaline::job
