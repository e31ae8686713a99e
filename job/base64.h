#pragma once
// Base64 (RFC 4648, the standard alphabet, with padding): how a job carries its image's bytes.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessaline::job {

std::string Base64Encode(std::span<const std::uint8_t> bytes);

// Strict: only the alphabet, padding only at the end and only as the length needs it, no
// whitespace, and the unused bits of the last character zero. Anything else is nullopt, so that
// one text has one meaning.
std::optional<std::vector<std::uint8_t>> Base64Decode(std::string_view text);

}  // namespace tessaline::job
