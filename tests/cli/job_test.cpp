// tessaline-cli job create and job show, run as the user runs them.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "cli/exit_codes.h"
#include "job/job_file.h"
#include "tests/cli/run_cli.h"
#include "tests/hex_fixture.h"

namespace tessaline::cli {
namespace {

using testing::CliRun;
using testing::RunCli;
using testing::TempDir;

TEST(CliJob, CreateThenShow) {
  const TempDir dir;
  const auto hex = testing::WriteBankSet(dir, "fw", 0x700);
  const std::string job = (dir.path() / "line-a.tjob").string();
  // The chip is given in lower case on purpose: job show must print the model as C8051F320. The
  // note carries an escape character to test how each output form treats it.
  const CliRun made = RunCli({"job", "create", hex.string(), "--chip", "c8051f320", "-o", job,
                              "--note", "rev B\x1b[2J approved"});
  // Without a job file the rest has nothing to show, so a failed create ends the test here.
  ASSERT_EQ(made.exitCode, kExitOk) << made.err;
  EXPECT_NE(made.out.find("length  0x00700 (1792 bytes)"), std::string::npos) << made.out;

  const CliRun shown = RunCli({"job", "show", job});
  ASSERT_EQ(shown.exitCode, kExitOk) << shown.err;
  EXPECT_NE(shown.out.find("model    C8051F320 (code 0x58)"), std::string::npos) << shown.out;
  // The note is outside text: no escape sequence reaches the terminal.
  EXPECT_NE(shown.out.find("note     rev B\\x1B[2J approved"), std::string::npos) << shown.out;
  // The digest's value is not compared; the match ends just before it.
  EXPECT_NE(shown.out.find("source   fw.hex  bank offset 0x00000  sha256 "), std::string::npos);

  const CliRun json = RunCli({"job", "show", job, "--json"});
  ASSERT_EQ(json.exitCode, kExitOk);
  const auto j = nlohmann::json::parse(json.out);
  EXPECT_EQ(j["ok"], true);
  EXPECT_EQ(j["length"], 0x700);
  EXPECT_EQ(j["note"], "rev B\x1b[2J approved");  // JSON stays exact
  // A SHA-256 digest is 32 bytes, so 64 hex digits.
  EXPECT_EQ(j["contentSha256"].get<std::string>().size(), 64u);
  // The CRC in the job must equal the one info works out from the HEX file itself, so the two
  // verbs cannot drift apart unnoticed.
  const auto info = nlohmann::json::parse(RunCli({"info", hex.string(), "--json"}).out);
  EXPECT_EQ(j["crc16"], info["crc16"]);
}

// A job refused is an image refused: exit code 3, with the reason, and nothing printed as if it
// were good.
TEST(CliJob, RefusedJobs) {
  const TempDir dir;
  const std::string job = (dir.path() / "j.tjob").string();
  ASSERT_EQ(RunCli({"job", "create", testing::WriteBankSet(dir, "fw", 0x100).string(), "--chip",
                    "C8051F320", "-o", job})
                .exitCode,
            kExitOk);
  std::string text = testing::ReadWholeFile(job);
  const auto at = text.find("\"note\": \"\"");
  ASSERT_NE(at, std::string::npos);
  const struct {
    const char* name;
    std::string content;
    const char* problem;
    std::string words;
  } cases[] = {
      {"altered.tjob", std::string(text).replace(at, 10, "\"note\": \"x\""), "altered",
       "changed after it was made"},
      {"newer.tjob", std::string(text).replace(text.find("\"version\": 1"), 12, "\"version\": 7"),
       "unknown-version", "version 7"},
      {"cut.tjob", text.substr(0, text.size() / 2), "not-a-job", "not a job file"},
      // Hostile files: 200 KB of nested arrays (a crash of the stack before), a member given
      // twice (the hash matching the second), the job followed by a NUL and another document.
      {"deep.tjob",
       "{\"x\": " + std::string(100000, '[') + std::string(100000, ']') + "," + text.substr(1),
       "not-a-job", "nested deeper than 64"},
      {"twice.tjob", "{\"model\": \"C8051F330\"," + text.substr(1), "damaged",
       "the member \"model\" is given twice"},
      {"after-nul.tjob", text + std::string(1, '\0') + "{\"note\": \"x\"}", "damaged",
       "bytes after the document, from byte " + std::to_string(text.size())},
  };
  for (const auto& c : cases) {
    const std::string path = dir.Write(c.name, c.content).string();
    const CliRun shown = RunCli({"job", "show", path});
    EXPECT_EQ(shown.exitCode, kExitImage) << c.name;
    EXPECT_EQ(shown.out, "") << c.name;
    EXPECT_NE(shown.err.find(c.words), std::string::npos) << c.name << ": " << shown.err;
    const CliRun json = RunCli({"job", "show", path, "--json"});
    EXPECT_EQ(json.exitCode, kExitImage);
    EXPECT_EQ(nlohmann::json::parse(json.out)["problem"], c.problem) << c.name;
  }
  EXPECT_EQ(RunCli({"job", "create", job, "--chip", "C8051F999", "-o", job}).exitCode, kExitUsage);
  EXPECT_EQ(RunCli({"job", "create", dir.Write("bad.hex", ":0100000001FF\r\n").string(), "--chip",
                    "C8051F320", "-o", job})
                .exitCode,
            kExitImage);
  EXPECT_EQ(RunCli({"job", "create", testing::WriteBankSet(dir, "g", 0x100).string(), "--chip",
                    "C8051F320", "-o", (dir.path() / "no" / "j.tjob").string()})
                .exitCode,
            kExitIo);
}

// A job written over the HEX file it is made from, or over a bank sibling, would destroy them:
// refused as a usage error, however the output reaches the file, and the sources stay as they
// were.
TEST(CliJob, CreateRefusesToOverwriteItsSources) {
  const TempDir dir;
  const auto hex = testing::WriteBankSet(dir, "fw", 0x9000);  // fw.hex and fw.he1
  const std::string before = testing::ReadWholeFile(hex);
  std::filesystem::create_directory(dir.path() / "sub");
  std::error_code noSymlink, noHardLink;
  std::filesystem::create_symlink(hex, dir.path() / "link.tjob", noSymlink);
  std::filesystem::create_hard_link(dir.path() / "fw.he1", dir.path() / "hard.tjob", noHardLink);
  const struct {
    const char* what;
    std::filesystem::path output;
    bool made;
  } cases[] = {
      {"the HEX file", hex, true},
      {"the HEX file by another path", dir.path() / "sub" / ".." / "fw.hex", true},
      {"the bank sibling", dir.path() / "fw.he1", true},
      {"a symbolic link to the HEX file", dir.path() / "link.tjob", !noSymlink},
      {"a hard link to the sibling", dir.path() / "hard.tjob", !noHardLink},
  };
  for (const auto& c : cases) {
    if (!c.made) continue;  // a link this system cannot make
    const CliRun run =
        RunCli({"job", "create", hex.string(), "--chip", "C8051F120", "-o", c.output.string()});
    EXPECT_EQ(run.exitCode, kExitUsage) << c.what << ": " << run.err;
    EXPECT_NE(run.err.find("would overwrite what it is made from"), std::string::npos)
        << c.what << ": " << run.err;
    EXPECT_EQ(run.out, "") << c.what;
  }
  EXPECT_EQ(testing::ReadWholeFile(hex), before);
  EXPECT_TRUE(job::Load(dir.path() / "fw.he1").problem == job::LoadProblem::NotAJob);
  // Another file beside them is written, and written again.
  const std::string job = (dir.path() / "line.tjob").string();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(RunCli({"job", "create", hex.string(), "--chip", "C8051F120", "-o", job}).exitCode,
              kExitOk);
  }
  EXPECT_TRUE(job::Load(job).ok());
}

// A job that cannot be written whole (the disk full: the file size limit, inherited by the
// command, fails its writes as a full disk does) leaves the old job as it was, and nothing
// beside it.
TEST(CliJob, AJobThatCannotBeWrittenLeavesTheOldOne) {
  if (testing::kCliOnWindows) return;  // the limit would stop wine itself
  const TempDir dir;
  const std::string job = (dir.path() / "line.tjob").string();
  const auto small = testing::WriteBankSet(dir, "small", 0x100);
  ASSERT_EQ(RunCli({"job", "create", small.string(), "--chip", "C8051F320", "-o", job}).exitCode,
            kExitOk);
  const std::string before = testing::ReadWholeFile(job);
  const auto large = testing::WriteBankSet(dir, "large", 0x9000);
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
  const rlimit full{16384, limit.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
  const CliRun run = RunCli({"job", "create", large.string(), "--chip", "C8051F120", "-o", job});
  ::setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(run.exitCode, kExitIo) << run.err;
  EXPECT_NE(run.err.find("cannot write " + job + ": File too large"), std::string::npos) << run.err;
  EXPECT_EQ(testing::ReadWholeFile(job), before);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
    ++files;
  EXPECT_EQ(files, 4u);  // small.hex, large.hex, large.he1 and the job
}

// download --job and station --job take a job refused as an image refused: exit code 3 with the
// problem in one line, no unit loaded, not even the log opened; the JSON of a failed download.
// `job show --json` names the signer, and says whether it was checked; a trust file that cannot
// be used is said in the JSON too. (openssl and jq check the rest: signed_job_interop.sh.)
TEST(CliJob, ShowSaysWhoSigned) {
  const TempDir dir;
  const std::string job = (dir.path() / "j.tjob").string();
  const std::string keys = (dir.path() / "eng").string();
  ASSERT_EQ(RunCli({"job", "keygen", "-o", keys}).exitCode, kExitOk);
  ASSERT_EQ(RunCli({"job", "create", testing::WriteBankSet(dir, "fw", 0x100).string(), "--chip",
                    "C8051F320", "-o", job})
                .exitCode,
            kExitOk);
  EXPECT_TRUE(
      nlohmann::json::parse(RunCli({"job", "show", job, "--json"}).out)["signature"].is_null());
  const CliRun signedRun = RunCli({"job", "sign", job, "--key", keys + ".key"});
  ASSERT_EQ(signedRun.exitCode, kExitOk) << signedRun.err;
  for (const bool trusted : {false, true}) {
    std::vector<std::string> args = {"job", "show", job, "--json"};
    if (trusted) args.insert(args.end(), {"--trust", keys + ".pub"});
    const CliRun shown = RunCli(args);
    ASSERT_EQ(shown.exitCode, kExitOk) << shown.err;
    const auto j = nlohmann::json::parse(shown.out);
    EXPECT_EQ(j["signature"]["keyId"].get<std::string>().size(), 64u);
    EXPECT_EQ(j["signature"]["trusted"], trusted);
    EXPECT_NE(signedRun.out.find(j["signature"]["keyId"].get<std::string>()), std::string::npos);
  }
  const CliRun bad = RunCli({"job", "show", job, "--json", "--trust", job});
  EXPECT_EQ(bad.exitCode, kExitUsage);
  EXPECT_EQ(nlohmann::json::parse(bad.out)["problem"], "trust-file");
}

TEST(CliJob, DownloadAndStationRefuseAJobWhole) {
  const TempDir dir;
  const std::string good = (dir.path() / "good.tjob").string();
  ASSERT_EQ(RunCli({"job", "create", testing::WriteBankSet(dir, "fw", 0x300).string(), "--chip",
                    "C8051F320", "-o", good})
                .exitCode,
            kExitOk);
  const std::string text = testing::ReadWholeFile(good);
  // A change made with its hash made again: only the job's own checks find it.
  const auto remade = [&](const char* member, const nlohmann::ordered_json& value) {
    nlohmann::ordered_json doc = nlohmann::ordered_json::parse(text);
    doc[member] = value;
    doc["contentSha256"] = *job::ContentSha256(doc.dump());
    return doc.dump(2);
  };
  const struct {
    const char* name;
    std::string content;
    const char* words;
  } cases[] = {
      {"altered.tjob",
       std::string(text).replace(text.find("\"note\": \"\""), 10, "\"note\": \"x\""),
       "changed after it was made"},
      {"damaged.tjob", remade("crc16", 1234), "the job is damaged"},
      {"model.tjob", remade("model", "C8051F999"), "chip model is unknown"},
      {"newer.tjob", remade("version", 7), "version 7"},
      {"cut.tjob", text.substr(0, text.size() / 2), "not a job file"},
      {"deep.tjob",
       "{\"x\": " + std::string(100000, '[') + std::string(100000, ']') + "," + text.substr(1),
       "nested deeper than 64"},
  };
  for (const auto& c : cases) {
    const std::string path = dir.Write(c.name, c.content).string();
    const std::string log = (dir.path() / "units.jsonl").string();
    const std::vector<std::vector<std::string>> runs = {
        {"download", "--job", path, "--simulate", "--log", log},
        {"download", "--job", path, "--all", "--simulate=2", "--log", log},
        {"station", "--job", path, "--simulate-arrivals", "1", "--units", "1", "--log", log},
    };
    for (const auto& args : runs) {
      const CliRun run = RunCli(args);
      EXPECT_EQ(run.exitCode, kExitImage) << c.name << " " << args[0] << ": " << run.err;
      EXPECT_EQ(run.out, "") << c.name;
      EXPECT_EQ(run.err.rfind("tessaline-cli: error: " + path + ": ", 0), 0u)
          << "a line naming the job: " << run.err;
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
      EXPECT_NE(run.err.find(c.words), std::string::npos) << c.name << ": " << run.err;
      EXPECT_FALSE(std::filesystem::exists(log)) << c.name << " " << args[0];
    }
    const CliRun json = RunCli({"download", "--job", path, "--simulate", "--json"});
    EXPECT_EQ(json.exitCode, kExitImage);
    const auto j = nlohmann::json::parse(json.out);
    EXPECT_EQ(j["outcome"], "image") << c.name;
    EXPECT_EQ(j["job"], path);
    EXPECT_NE(j["message"].get<std::string>().find(c.words), std::string::npos) << j.dump();
  }

  // The image is named once: a job, or FILE with --chip.
  const std::string hex = (dir.path() / "fw.hex").string();
  const std::vector<std::vector<std::string>> usage = {
      {"download", "--job", good, hex, "--simulate"},
      {"download", "--job", good, "--chip", "C8051F320", "--simulate"},
      {"download", "--simulate"},
      {"download", hex, "--simulate"},
      {"station", "--job", good, hex, "--simulate"},
      {"station", "--job", good, "--chip", "C8051F320", "--simulate"},
      {"station", "--simulate"},
  };
  for (const auto& args : usage) {
    const CliRun run = RunCli(args);
    EXPECT_EQ(run.exitCode, kExitUsage) << args[1] << " " << args[2] << ": " << run.err;
    EXPECT_EQ(run.out, "");
  }
  // The good job loads, and its units name it.
  const std::string log = (dir.path() / "good.jsonl").string();
  const CliRun loaded = RunCli({"download", "--job", good, "--simulate", "--log", log, "--json"});
  ASSERT_EQ(loaded.exitCode, kExitOk) << loaded.err;
  const auto out = nlohmann::json::parse(loaded.out);
  const auto record = nlohmann::json::parse(testing::ReadWholeFile(log));
  const auto shown = nlohmann::json::parse(RunCli({"job", "show", good, "--json"}).out);
  for (const auto& j : {out, record}) {
    EXPECT_EQ(j["job"], "good.tjob");
    EXPECT_EQ(j["jobSha256"], shown["contentSha256"]);
    EXPECT_EQ(j["file"], "fw.hex");
    EXPECT_EQ(j["length"], 0x300);
  }
  EXPECT_EQ(record["unitId"].get<std::string>().size(), 32u);
}

}  // namespace
}  // namespace tessaline::cli
