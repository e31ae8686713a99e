#include "presenter/supervisor_pin.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "platform/crypto.h"
#include "presenter/text.h"

namespace tessaline::presenter {
namespace {

constexpr std::string_view kScheme = "pbkdf2-sha256";
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
// What a kept value may ask for: a damaged or planted one must not hold the window for minutes.
constexpr unsigned kFewestIterations = 1'000;
constexpr unsigned kMostIterations = 2'000'000;

struct Kept {
  unsigned iterations = 0;
  std::string salt;  // bytes
  std::string hash;  // bytes
};

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

std::optional<std::string> FromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi << 4 | lo);
  }
  return out;
}

std::optional<Kept> Parse(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;;) {
    const std::size_t end = text.find('$', at);
    parts.push_back(text.substr(at, end == std::string_view::npos ? end : end - at));
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  if (parts.size() != 4 || parts[0] != kScheme) return std::nullopt;
  Kept kept;
  const std::string_view n = parts[1];
  const auto [end, error] = std::from_chars(n.data(), n.data() + n.size(), kept.iterations);
  if (error != std::errc() || end != n.data() + n.size() || kept.iterations < kFewestIterations ||
      kept.iterations > kMostIterations) {
    return std::nullopt;
  }
  std::optional<std::string> salt = FromHex(parts[2]);
  std::optional<std::string> hash = FromHex(parts[3]);
  if (!salt || salt->size() < kSaltBytes || salt->size() > 4 * kSaltBytes || !hash ||
      hash->size() != kHashBytes) {
    return std::nullopt;
  }
  kept.salt = std::move(*salt);
  kept.hash = std::move(*hash);
  return kept;
}

// Every byte looked at, whatever the first difference: the time says nothing of where it is.
bool SameBytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

// --- The platform's cryptography ----------------------------------------------------------------

std::optional<std::string> Derive(std::u16string_view pin, std::string_view salt,
                                  unsigned iterations) {
  const std::string utf8 = ToUtf8(pin);
  const std::optional<crypto::Digest> derived = crypto::DerivePin(
      utf8, std::span(reinterpret_cast<const std::uint8_t*>(salt.data()), salt.size()), iterations);
  if (!derived) return std::nullopt;
  return std::string(derived->begin(), derived->end());
}

std::optional<std::string> FreshSalt() {
  std::optional<std::vector<std::uint8_t>> bytes = crypto::RandomBytes(kSaltBytes);
  if (!bytes || bytes->size() != kSaltBytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

}  // namespace

bool SupervisorPin::damaged() const { return set() && !Parse(kept_); }

std::chrono::seconds SupervisorPin::PauseAfter(unsigned wrong) const {
  if (wrong < kFreeTries) return std::chrono::seconds(0);
  // Doubling from the first pause, up to the longest.
  std::chrono::seconds pause = kFirstPause;
  for (unsigned i = kFreeTries; i < wrong && pause < kLongestPause; ++i) pause *= 2;
  return std::min(pause, kLongestPause);
}

std::chrono::seconds SupervisorPin::PauseLeft(Clock::time_point now) const {
  const std::chrono::seconds pause = PauseAfter(wrong_);
  if (wrong_ == 0 || now >= lastWrong_ + pause) return std::chrono::seconds(0);
  return std::chrono::ceil<std::chrono::seconds>(lastWrong_ + pause - now);
}

PinTry SupervisorPin::Try(std::u16string_view pin, Clock::time_point now) {
  const std::optional<Kept> kept = Parse(kept_);
  if (!kept) return {PinOutcome::Damaged, wrong_, {}};
  if (const std::chrono::seconds left = PauseLeft(now); left.count() > 0) {
    return {PinOutcome::Paused, wrong_, left};
  }
  const std::optional<std::string> derived = Derive(pin, kept->salt, kept->iterations);
  if (derived && SameBytes(*derived, kept->hash)) {
    wrong_ = 0;
    return {PinOutcome::Right, 0, {}};
  }
  ++wrong_;
  lastWrong_ = now;
  return {PinOutcome::Wrong, wrong_, {}};
}

bool SupervisorPin::Replace(std::u16string_view pin) {
  if (pin.empty()) {
    kept_.clear();
    wrong_ = 0;
    return true;
  }
  const std::optional<std::string> salt = FreshSalt();
  if (!salt) return false;
  std::optional<std::string> kept = KeptForm(pin, *salt, kIterations);
  if (!kept) return false;
  kept_ = std::move(*kept);
  wrong_ = 0;
  return true;
}

std::optional<std::string> SupervisorPin::KeptForm(std::u16string_view pin, std::string_view salt,
                                                   unsigned iterations) {
  const std::optional<std::string> hash = Derive(pin, salt, iterations);
  if (!hash) return std::nullopt;
  return std::string(kScheme) + '$' + std::to_string(iterations) + '$' + Hex(salt) + '$' +
         Hex(*hash);
}

}  // namespace tessaline::presenter
