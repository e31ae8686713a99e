// The core's rules for files from outside and files kept: a JSON document read strictly and
// bounded, a file replaced whole or not at all.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "core/json_document.h"
#include "platform/durable_file.h"
#include "tests/hex_fixture.h"

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

namespace tessaline {
namespace {

std::string Nested(std::size_t depth, const std::string& inner = "1") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

std::string Repeated(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(JsonDocument, RefusesWhatNoReaderAgreesOn) {
  const struct {
    const char* what;
    std::string text;
    JsonFault fault;
  } cases[] = {
      {"an object", R"({"a": [1, {"b": "c"}], "d": null})", JsonFault::None},
      {"whitespace after it", "{\"a\": 1}\r\n \t", JsonFault::None},
      {"nested to the limit", Nested(kJsonDepthLimit), JsonFault::None},
      {"one deeper than the limit", Nested(kJsonDepthLimit + 1), JsonFault::TooDeep},
      {"100,000 arrays in a member", "{\"x\": " + Nested(100000) + "}", JsonFault::TooDeep},
      {"objects nested deep", Repeated("{\"a\": ", 100000) + "1" + std::string(100000, '}'),
       JsonFault::TooDeep},
      {"a member twice", R"({"a": 1, "b": 2, "a": 1})", JsonFault::DuplicateMember},
      {"a member twice deeper down", R"({"a": [{"k": 1, "k": 2}]})", JsonFault::DuplicateMember},
      {"the same name in two objects", R"({"a": {"k": 1}, "b": {"k": 1}})", JsonFault::None},
      {"text after it", "{\"a\": 1} x", JsonFault::TrailingBytes},
      {"a second document", "{\"a\": 1}{\"a\": 1}", JsonFault::TrailingBytes},
      {"a NUL and text after it", std::string("{\"a\": 1}\0junk", 13), JsonFault::TrailingBytes},
      {"a NUL alone after it", std::string("{\"a\": 1}\0", 9), JsonFault::TrailingBytes},
      {"a NUL inside it", std::string("{\"a\"\0: 1}", 9), JsonFault::NotJson},
      {"cut short", "{\"a\": [1, 2", JsonFault::NotJson},
      {"empty", "", JsonFault::NotJson},
  };
  for (const auto& c : cases) {
    const JsonDocument read = ParseJsonDocument(c.text);
    EXPECT_EQ(read.fault, c.fault) << c.what << ": " << static_cast<int>(read.fault);
    EXPECT_EQ(read.ok(), !read.value.is_discarded()) << c.what;
  }
  // What it names: the member, where the trailing bytes start.
  EXPECT_EQ(ParseJsonDocument(R"({"a": 1, "model": 2, "model": 3})").member, "model");
  EXPECT_EQ(ParseJsonDocument(std::string("{}\0x", 4)).offset, 2u);
  EXPECT_EQ(ParseJsonDocument("{}  x").offset, 4u);
  // An object of many members is not slow to check.
  std::string wide = "{";
  for (int i = 0; i < 100000; ++i) wide += (i ? ",\"m" : "\"m") + std::to_string(i) + "\":0";
  EXPECT_TRUE(ParseJsonDocument(wide + "}").ok());
  EXPECT_EQ(ParseJsonDocument(wide + ",\"m99999\":1}").fault, JsonFault::DuplicateMember);
  // The value is the document's.
  EXPECT_EQ(ParseJsonDocument(R"({"a": [1, "x"]})").value["a"][1], "x");
}

std::set<std::string> Names(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST(DurableFile, ReplacesWholeAndLeavesNothingBeside) {
  const testing::TempDir dir;
  const std::filesystem::path path = dir.path() / "kept.json";
  ASSERT_FALSE(ReplaceFileDurably(path, "first").failed());
  EXPECT_EQ(testing::ReadWholeFile(path), "first");
  // The old file replaced (on Windows too: never deleted first), again and again.
  for (const std::string& content :
       {std::string("second, longer"), std::string(), std::string(300000, 'x')}) {
    ASSERT_FALSE(ReplaceFileDurably(path, content).failed());
    EXPECT_EQ(testing::ReadWholeFile(path), content);
  }
  // A file planted where a temporary file might go is neither followed nor changed.
  const std::filesystem::path planted = dir.path() / "kept.json.partial";
  dir.Write("kept.json.partial", "planted");
  ASSERT_FALSE(ReplaceFileDurably(path, "third").failed());
  EXPECT_EQ(testing::ReadWholeFile(planted), "planted");
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"kept.json", "kept.json.partial"}));
  // A folder that is not there: an error, and nothing made.
  EXPECT_TRUE(ReplaceFileDurably(dir.path() / "none" / "kept.json", "x").failed());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "none"));
}

#ifndef _WIN32
// A disk that fills up during the write (simulated with the file size limit, whose writes fail
// with EFBIG as a full disk's fail with ENOSPC): the old file stays whole, the temporary goes.
TEST(DurableFile, AFailedWriteLeavesTheOldFile) {
  const testing::TempDir dir;
  const std::filesystem::path path = dir.path() / "kept.json";
  ASSERT_FALSE(ReplaceFileDurably(path, "the old content").failed());
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
  const rlimit small{4096, limit.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const OsError error = ReplaceFileDurably(path, std::string(100000, 'n'));
  ::setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(error, OsError::Errno(EFBIG));
  EXPECT_EQ(testing::ReadWholeFile(path), "the old content");
  EXPECT_EQ(Names(dir.path()), std::set<std::string>{"kept.json"});
}
#endif

}  // namespace
}  // namespace tessaline
