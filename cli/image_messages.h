#pragma once
// The command line's words for image loading: what went wrong, where, and what to do; the
// outcome of each file of a set; and the same as JSON. Shared by the verbs that load images.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/hex_error.h"
#include "image/image_set.h"
#include "job/job_file.h"
#include "job/job_keys.h"

namespace tessaline::cli {

// "checksum mismatch at line 7 of x.hex (expected 0x3C, found 0x3D): ..."
std::string DescribeHexError(const image::HexError& error);

// The warning that the load limit cut a file.
std::string DescribeLoadLimitCut(const image::LoadLimitCut& cut);

// A warning about a choice of file that looks wrong (a bank sibling chosen, siblings left out).
std::string DescribeSetWarning(const image::SetWarning& warning);

// Every warning of a load, in words: the load limit's cuts, then the set's warnings.
std::vector<std::string> ImageWarnings(const image::ImageSetResult& result);

// One line per file tried: its path, bank offset and outcome.
std::string DescribeFileAttempt(const image::FileAttempt& attempt);

// Stable identifiers for JSON.
std::string_view FileOutcomeName(image::FileOutcome outcome);

// The whole result as one JSON object: files, length and checksum (on success), warnings, error.
nlohmann::ordered_json ImageSetToJson(const std::filesystem::path& selected,
                                      const image::ImageSetResult& result);

// Why a job was refused, and what to do: "the job was changed after it was made (...): nothing of
// it is used; ask engineering for the approved job". The same for `job show`, the download and
// the station.
// With --trust, `trustFile` names the file for a job of an unknown signer.
std::string DescribeJobProblem(const job::LoadResult& result,
                               const std::optional<std::filesystem::path>& trustFile = {});

// Why the trust file of --trust cannot be used: "the trust file keys.pem holds no public key
// (...): give the .pub files of the keys to trust, one after the other".
std::string DescribeTrustFileProblem(const job::KeyFileResult& result,
                                     const std::filesystem::path& file);

// Why the private key of --key, --sign cannot be used.
std::string DescribeSigningKeyProblem(const job::KeyFileResult& result,
                                      const std::filesystem::path& file);

}  // namespace tessaline::cli
