#pragma once
// The supervisor's PIN of the station window: it guards unlocking a running station, ending it
// and changing the window's settings. It is kept only as a salted hash, in one line of text
// ("pbkdf2-sha256$ITERATIONS$SALT$HASH", salt and hash in hex): a random salt for every PIN set,
// PBKDF2-HMAC-SHA256 by the platform's cryptography. A PIN typed is derived with the kept salt
// and iterations and compared with the kept hash in constant time; the PIN itself is never kept,
// logged nor shown. Wrong PINs are counted; after a few in a row each further try waits a pause
// that grows with them, up to a bound, measured against the time the caller gives (no sleep).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessaline::presenter {

enum class PinOutcome : std::uint8_t {
  Right,
  Wrong,    // counted
  Paused,   // too soon after the last wrong one: not tried, not counted
  Damaged,  // the kept value cannot be read: nothing it guards opens
};

struct PinTry {
  PinOutcome outcome = PinOutcome::Wrong;
  unsigned wrongInARow = 0;      // after this try
  std::chrono::seconds wait{0};  // Paused: how long still
};

class SupervisorPin {
 public:
  using Clock = std::chrono::steady_clock;

  // The fewest characters of a PIN.
  static constexpr std::size_t kMinLength = 4;
  // Iterations of the PINs set here; a kept value names its own.
  static constexpr unsigned kIterations = 100'000;
  // Wrong PINs in a row before the pauses begin, the first pause, and the longest.
  static constexpr unsigned kFreeTries = 3;
  static constexpr std::chrono::seconds kFirstPause{5};
  static constexpr std::chrono::seconds kLongestPause{60};

  // `kept`: the kept form, empty for no PIN.
  explicit SupervisorPin(std::string kept = {}) : kept_(std::move(kept)) {}

  // A PIN is kept (a damaged value too: it still guards, and nothing opens).
  bool set() const { return !kept_.empty(); }
  bool damaged() const;
  // The kept form, for the settings.
  const std::string& kept() const { return kept_; }
  unsigned wrongInARow() const { return wrong_; }

  PinTry Try(std::u16string_view pin, Clock::time_point now);
  // The pause still to wait at `now` before the next try (zero: none).
  std::chrono::seconds PauseLeft(Clock::time_point now) const;

  // Keeps the kept form of a new PIN (a fresh salt), or none for an empty `pin`; false, and the
  // PIN as it was, when the system gives no random salt or cannot derive.
  bool Replace(std::u16string_view pin);

  // The kept form of `pin` with `salt` and `iterations`; none when the system cannot derive.
  static std::optional<std::string> KeptForm(std::u16string_view pin, std::string_view salt,
                                             unsigned iterations);

 private:
  std::chrono::seconds PauseAfter(unsigned wrong) const;

  std::string kept_;
  unsigned wrong_ = 0;
  Clock::time_point lastWrong_{};
};

}  // namespace tessaline::presenter
