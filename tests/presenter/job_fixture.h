#pragma once
// Job files for the windows' tests: a good job made from a bank set, and the ways a job is
// refused, as files.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "job/job_file.h"
#include "job/job_keys.h"
#include "platform/crypto.h"
#include "tests/hex_fixture.h"

namespace tessaline::testing {

// A job of `length` pattern bytes for `model`, written to `name` in `dir`.
inline std::filesystem::path WriteGoodJob(const TempDir& dir, const std::string& name,
                                          std::uint32_t length, std::string_view model) {
  const job::CreateResult made = job::Create(WriteBankSet(dir, name + "-src", length), model,
                                             "for the tests", std::chrono::system_clock::now());
  if (!made.job) throw std::runtime_error("the test job could not be made");
  const std::filesystem::path path = dir.path() / name;
  if (job::WriteJob(path, *made.job).failed()) throw std::runtime_error("cannot write the job");
  return path;
}

// The job at `job` signed with `key`, written to `name` in `dir`.
inline std::filesystem::path WriteSignedJob(const TempDir& dir, const std::string& name,
                                            const std::filesystem::path& job,
                                            const crypto::PrivateKey& key) {
  job::LoadResult loaded = job::Load(job);
  if (!loaded.job || !job::SignJob(*loaded.job, key)) {
    throw std::runtime_error("the test job could not be signed");
  }
  const std::filesystem::path path = dir.path() / name;
  if (job::WriteJob(path, *loaded.job).failed()) throw std::runtime_error("cannot write the job");
  return path;
}

struct RefusedJob {
  const char* what;
  std::filesystem::path path;
  job::LoadProblem problem;
};

// One file for each way a job is refused, made from the good job at `good`.
inline std::vector<RefusedJob> WriteRefusedJobs(const TempDir& dir,
                                                const std::filesystem::path& good) {
  std::ifstream in(good, std::ios::binary);
  const nlohmann::json doc = nlohmann::json::parse(in);
  const auto write = [&](const std::string& name, const std::string& text) {
    return dir.Write(name, text);
  };
  const auto edited = [&](const std::function<void(nlohmann::json&)>& edit, bool rehash) {
    nlohmann::json d = doc;
    edit(d);
    if (rehash) d["contentSha256"] = *job::ContentSha256(d.dump());
    return d.dump(2);
  };
  return {
      {"altered", write("altered.tjob", edited([](auto& d) { d["note"] = "changed"; }, false)),
       job::LoadProblem::Altered},
      {"damaged", write("damaged.tjob", edited([](auto& d) { d["crc16"] = 1; }, true)),
       job::LoadProblem::Damaged},
      {"newer version", write("newer.tjob", edited([](auto& d) { d["version"] = 2; }, false)),
       job::LoadProblem::UnknownVersion},
      {"unknown model",
       write("model.tjob", edited([](auto& d) { d["model"] = "C8051F999"; }, true)),
       job::LoadProblem::UnknownModel},
      {"not a job", write("text.tjob", "board rev B\n"), job::LoadProblem::NotAJob},
      // 200 KB of nested arrays in a member no job has: refused before anything walks it.
      {"nested beyond reason",
       write("deep.tjob", "{\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "," +
                              doc.dump().substr(1)),
       job::LoadProblem::NotAJob},
      {"missing", dir.path() / "missing.tjob", job::LoadProblem::CannotRead},
  };
}

}  // namespace tessaline::testing
