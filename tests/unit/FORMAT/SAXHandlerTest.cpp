// The one way the XML readers read numbers: both spellings of NaN and infinity, integers only
// within their type, and numbers beyond the floating-point range refused.
#include <Tarvex/FORMAT/HANDLERS/SAXHandler.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Tarvex::Internal::SAXHandler;

namespace
{
  // A row of a test table. The field `read` is the return value expected from readNumber; `value`
  // counts when `read` is true, and refused rows carry 0 there as a filler.
  template <typename T>
  struct NumberCase
  {
    const char* text;
    bool read;
    T value;
  };

  template <typename T>
  void check(std::initializer_list<NumberCase<T>> cases)
  {
    for (const NumberCase<T>& c : cases)
    {
      SCOPED_TRACE(c.text);
      T value{};
      const std::string text = c.text;
      // ASSERT leaves the function at the first wrong outcome, because the values compared below
      // would mean nothing then.
      ASSERT_EQ(SAXHandler::readNumber(std::string_view(text), value), c.read);
      // the parser's UTF-16 text reads the same
      T wide_value{};
      // Copying char by char gives one UTF-16 unit per byte, which is right for ASCII only; a row
      // with other characters would need a real conversion.
      const std::u16string wide(text.begin(), text.end());
      EXPECT_EQ(SAXHandler::readNumber(std::u16string_view(wide), wide_value), c.read);
      if (!c.read) continue;
      // NaN is unequal to itself, so EXPECT_EQ cannot be used for it. The cast lets the same line
      // compile for the integer types.
      if (std::isnan(static_cast<double>(c.value)))
      {
        EXPECT_TRUE(std::isnan(static_cast<double>(value)));
        EXPECT_TRUE(std::isnan(static_cast<double>(wide_value)));
        continue;
      }
      EXPECT_EQ(value, c.value);
      EXPECT_EQ(wide_value, c.value);
    }
  }

  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}

TEST(SAXHandler, ReadsBothSpellingsOfNaNAndInfinityAndRefusesWhatIsOutOfRange)
{
  // Values that overflow (1e400) or would round to zero (1e-400) are refused, not clamped.
  // Surrounding white space and one leading sign are accepted; a second sign, a decimal comma,
  // hexadecimal digits or inner blanks are not.
  check<double>({{"NaN", true, kNaN},
                 {"nan", true, kNaN},
                 {"INF", true, kInf},
                 {"-INF", true, -kInf},
                 {"inf", true, kInf},
                 {"-inf", true, -kInf},
                 {"+INF", true, kInf},
                 {"0.1", true, 0.1},
                 {" \t1e-7\n", true, 1e-7},
                 {"+2.5", true, 2.5},
                 {"5e-324", true, 5e-324}, // the smallest subnormal still reads
                 {"1.7976931348623157e308", true, 1.7976931348623157e308},
                 {"1e400", false, 0},
                 {"-1e400", false, 0},
                 {"1e-400", false, 0},
                 {"0x10", false, 0},
                 {"1,5", false, 0},
                 {"+-1", false, 0},
                 {"++1", false, 0},
                 {"", false, 0},
                 {"   ", false, 0},
                 {"1 2", false, 0}});
  // The limit is that of the target type: 1e39 fits a double but exceeds the largest float, about
  // 3.4e38.
  check<float>({{"3.4028235e38", true, 3.4028235e38f}, {"1e39", false, 0}, {"-INF", true, -std::numeric_limits<float>::infinity()}});
}

TEST(SAXHandler, ReadsIntegersIntoTheirTypeOnly)
{
  check<int>({{"2147483647", true, 2147483647},
              {"-2147483648", true, std::numeric_limits<int>::min()},
              {"+7", true, 7},
              {"2147483648", false, 0},
              {"-2147483649", false, 0},
              {"2.5", false, 0},
              {"1e3", false, 0}});
  // Unsigned types refuse a minus sign as such, even in "-0", whose value would fit.
  check<unsigned int>({{"4294967295", true, 4294967295u}, {"4294967296", false, 0}, {"-1", false, 0}, {"-0", false, 0}});
  // Each limit is paired with a value outside the range: the minimum is read, while one above the
  // maximum is refused instead of wrapping round.
  check<long long>({{"-9223372036854775808", true, std::numeric_limits<long long>::min()},
                    {"9223372036854775808", false, 0}});
  check<unsigned long>({{"18446744073709551615", true, std::numeric_limits<unsigned long>::max()},
                        {"18446744073709551616", false, 0}});
}
