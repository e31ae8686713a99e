#pragma once
// The one way a JSON document from outside is read (a job file, a line of the unit log, a
// record read back from the server, the forwarder's cursor): strictly, and bounded.
//
// - Arrays and objects nest at most kJsonDepthLimit deep. Deeper is refused at once, before
//   anything of it is built: a document of a few hundred kilobytes of `[[[[...` would otherwise
//   exhaust the stack of whatever walks it (a copy, a dump, a comparison).
// - An object names each member once. Which of two "model"s counts is decided differently by
//   every reader; a document that gives two is refused.
// - The document is the whole text: anything after it but whitespace is refused, a NUL byte
//   included (a reader that stops at the NUL would take the rest as unchanged).

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tessaline {

// Deeper than anything this program writes (a job nests 3 deep, a unit record 2) by far.
inline constexpr std::size_t kJsonDepthLimit = 64;

enum class JsonFault : std::uint8_t {
  None,
  NotJson,          // a syntax error, or no document at all
  TooDeep,          // arrays and objects nested deeper than the limit
  DuplicateMember,  // an object gives a member twice (`member` names it)
  TrailingBytes,    // something other than whitespace after the document
};

struct JsonDocument {
  nlohmann::json value;  // discarded unless ok()
  JsonFault fault = JsonFault::None;
  std::size_t offset = 0;  // where the fault was found, in bytes from the start
  std::string member;      // DuplicateMember: the member's name

  bool ok() const { return fault == JsonFault::None; }
};

JsonDocument ParseJsonDocument(std::string_view text, std::size_t depthLimit = kJsonDepthLimit);

}  // namespace tessaline
