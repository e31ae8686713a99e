// The terminal's text rules: what a change sends, text to bytes, splitting of long texts, line
// breaks of the received text, and the refresh gate of the timer.

#include "diag/terminal_text.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "link/programmer.h"
#include "link/report_history.h"
#include "tests/link/fake_device.h"

namespace tessaline::diag {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Every transmission TransmitText makes for `text`.
std::vector<Bytes> Transmissions(std::u16string_view text) {
  // Each span is copied during the callback, since a span does not own its bytes.
  std::vector<Bytes> sent;
  TransmitText(text,
               [&](std::span<const std::uint8_t> b) { sent.emplace_back(b.begin(), b.end()); });
  return sent;
}

TEST(TerminalText, ImmediateTransmitSendsOnlyWhatLiesBeyondTheOldLength) {
  struct Case {
    std::u16string previous, current, sent;
  };
  // Only the lengths are compared, not the contents: "abc" to "xyz" sends nothing because nothing
  // lies past index 3, and a shorter text sends nothing either.
  const Case cases[] = {
      {u"abc", u"abcd", u"d"},
      {u"abc", u"Xabc", u"c"},  // inserted at the front: the last
                                // character goes, not the X
      {u"abc", u"ab", u""},
      {u"abc", u"xyz", u""},
      {u"", u"hello", u"hello"},
      {u"", u"", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextToSendOnChange(c.previous, c.current), c.sent)
        << std::string(c.previous.begin(), c.previous.end()) << " -> "
        << std::string(c.current.begin(), c.current.end());
  }
}

TEST(TerminalText, EachCodeUnitGivesItsLowByte) {
  // The high byte is dropped without any encoding step: U+4E2D gives 2D, and U+00E9 gives the
  // single byte E9, not its two UTF-8 bytes.
  const std::pair<std::u16string, Bytes> cases[] = {
      {u"d", {0x64}},
      {u"\u4E2D", {0x2D}},
      {u"\u00E9", {0xE9}},
      {u"a\r\n\0", {0x61, 0x0D, 0x0A}},  // the literal ends before its \0
      {u"\U0001F600", {0x3D, 0x00}},     // a surrogate pair is two code units: D83D DE00
      {u"", {}},
  };
  for (const auto& [text, bytes] : cases) {
    const auto sent = Transmissions(text);
    // Empty text must cause no transmission at all, not one with zero bytes.
    if (bytes.empty()) {
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], bytes);
  }
}

TEST(TerminalText, LongTextsGoInTransmissionsOfAtMost4096Bytes) {
  // Full transmissions come first and the remainder last: 10000 is 2 × 4096 + 1808. A length of
  // exactly 4096 must not be followed by an empty one.
  const std::pair<std::size_t, std::vector<std::size_t>> cases[] = {
      {59, {59}},
      {4096, {4096}},
      {4097, {4096, 1}},
      {10000, {4096, 4096, 1808}},
  };
  for (const auto& [length, sizes] : cases) {
    SCOPED_TRACE(length);
    std::u16string text(length, u'\0');
    // The low byte of 0x4E00 is zero, so character i is sent as i modulo 256. A byte lost, doubled
    // or out of order at a split then shows in the joined result. The largest value, 0x4E00 +
    // 9999, still fits in 16 bits.
    for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char16_t>(0x4E00 + i);
    const auto sent = Transmissions(text);
    std::vector<std::size_t> got;
    Bytes joined;
    for (const auto& t : sent) {
      got.push_back(t.size());
      joined.insert(joined.end(), t.begin(), t.end());
    }
    EXPECT_EQ(got, sizes);
    ASSERT_EQ(joined.size(), length);
    for (std::size_t i = 0; i < length; ++i) ASSERT_EQ(joined[i], static_cast<std::uint8_t>(i));
  }
}

TEST(TerminalText, FiftyNineCharactersBecomeReportsOf58And1) {
  link::Programmer programmer(std::make_unique<link::testing::FakeConnection>(
                                  std::make_shared<link::testing::FakeDevice>()),
                              link::DeviceInfo{"fake:0", "S1", "", true});
  // All 59 bytes arrive in one transmission, so the split into 58 and 1 is made by the programmer.
  TransmitText(std::u16string(59, u'\u4E2D'),
               [&](std::span<const std::uint8_t> b) { programmer.SendPayload(b); });
  const link::ReportHistory& sent = programmer.OutReports();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0][1], 58);
  EXPECT_EQ(sent[1][1], 1);
  // Index 2 is the first payload byte, after the id and the count.
  EXPECT_EQ(sent[1][2], 0x2D);
  // The count covers payload bytes only, not ids, counts or padding.
  EXPECT_EQ(programmer.TxCount(), 59u);
}

TEST(TerminalText, LineBreaksGoBeforeEveryEightiethCharacter) {
  auto run = [](std::size_t n) { return std::u16string(n, u'x'); };
  // A break is put in only when another character follows: 80 characters stay as they are, and 160
  // get one break, not two. In the last case CR and LF use up two of the first 80 places, so the
  // break comes after 78 x.
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"", u""},
      {run(80), run(80)},
      {run(81), run(80) + u"\r\n" + u"x"},
      {run(160), run(80) + u"\r\n" + run(80)},
      {run(161), run(80) + u"\r\n" + run(80) + u"\r\n" + u"x"},
      // CR LF already in the text counts like any character
      {u"\r\n" + run(79), u"\r\n" + run(78) + u"\r\n" + u"x"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(InsertLineBreaks(in), out) << in.size();
}

TEST(TerminalText, FirstTenCleanTicksWaitAndDirtyTicksRefreshAtOnce) {
  // The caller keeps the counter and each call updates it. A dirty tick refreshes without changing
  // it; clean ticks count up, and from the eleventh on they refresh too.
  std::int32_t refreshTickCount = 0;
  EXPECT_TRUE(TickRefreshes(true, refreshTickCount));
  EXPECT_EQ(refreshTickCount, 0);
  for (int tick = 1; tick <= 10; ++tick) {
    EXPECT_FALSE(TickRefreshes(false, refreshTickCount)) << tick;
  }
  EXPECT_EQ(refreshTickCount, 10);
  EXPECT_TRUE(TickRefreshes(false, refreshTickCount));
  EXPECT_TRUE(TickRefreshes(false, refreshTickCount));
  EXPECT_TRUE(TickRefreshes(true, refreshTickCount));
  // Two clean ticks took the counter from 10 to 12; the dirty tick after them left it alone.
  EXPECT_EQ(refreshTickCount, 12);

  // At its maximum the counter must stay put. One more increment would be signed overflow, which
  // is undefined behaviour.
  std::int32_t atLimit = std::numeric_limits<std::int32_t>::max();
  EXPECT_TRUE(TickRefreshes(false, atLimit));
  EXPECT_EQ(atLimit, std::numeric_limits<std::int32_t>::max());
}

}  // namespace
}  // namespace tessaline::diag
