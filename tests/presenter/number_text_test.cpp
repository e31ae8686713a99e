#include "presenter/number_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tessaline::presenter {
namespace {

struct ScanCase {
  std::u16string text;
  std::optional<std::uint32_t> asUnsigned;  // "%lu"
  std::optional<std::int32_t> asSigned;     // "%d"
};

TEST(NumberText, ReadsAsTheRuntimeReadsOneItem) {
  const std::u16string spaces62(62, u' ');
  const ScanCase cases[] = {
      {u"0", 0u, 0},
      {u"1000", 1000u, 1000},
      {u"12abc", 12u, 12},          // the rest is ignored
      {u" \t\r\n\v\f42", 42u, 42},  // leading white space skipped
      {u"+5", 5u, 5},
      {u"-1", 4294967295u, -1},
      {u"-2147483648", 2147483648u, INT32_MIN},
      {u"4294967295", 4294967295u, -1},
      {u"4294967296", 0u, 0},  // modulo 2^32
      {u"2147483648", 2147483648u, INT32_MIN},
      {u"0x1F", 0u, 0},  // decimal only
      {u"007", 7u, 7},
      {spaces62 + u"5", 5u, 5},                        // the 63rd character still counts
      {spaces62 + u" 5", std::nullopt, std::nullopt},  // the 64th does not
      {u"", std::nullopt, std::nullopt},
      {u"   ", std::nullopt, std::nullopt},
      {u"abc", std::nullopt, std::nullopt},
      {u"-", std::nullopt, std::nullopt},
      {u"+-1", std::nullopt, std::nullopt},
      {u"- 1", std::nullopt, std::nullopt},
      {u"\u00a0"
       u"1",
       std::nullopt, std::nullopt},             // only ASCII white space is skipped
      {u"\uff11", std::nullopt, std::nullopt},  // full-width digits are not digits
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    EXPECT_EQ(ScanUnsigned(c.text), c.asUnsigned);
    EXPECT_EQ(ScanSigned(c.text), c.asSigned);
  }
}

}  // namespace
}  // namespace tessaline::presenter
