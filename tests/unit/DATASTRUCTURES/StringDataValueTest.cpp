/*
 * Checks the conversions between text and numbers in String and the typed reads of DataValue.
 * Numbers must survive the way into text and back, and both classes must write a double in the
 * same form. Text that is not a number as a whole, or a value that does not fit the requested
 * type, raises ConversionError instead of giving a partial result. The later tests cover
 * splitting, editing and the equality rules of DataValue. They share no state and can run in any
 * order.
 */
#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/DATASTRUCTURES/DataValue.h>
#include <Tarvex/DATASTRUCTURES/String.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

using namespace Tarvex;

TEST(String, NumberConversionsAcceptWholeTextsOnly)
{
  // White space around the number is ignored, but none of the text between may be left over.
  EXPECT_EQ(String(" 42 ").toInt(), 42);
  EXPECT_EQ(String("+7").toInt(), 7);
  EXPECT_EQ(String("-2147483648").toInt(), std::numeric_limits<int>::min());
  EXPECT_EQ(String("9000000000").toInt64(), 9000000000LL);
  EXPECT_EQ(String("2.5e-3").toDouble(), 2.5e-3);
  EXPECT_EQ(String(" -0.5\n").toFloat(), -0.5f);
  EXPECT_TRUE(std::isinf(String("-inf").toDouble()));
  // 2147483648 is one above the largest 32-bit int, so overflow is an error like any malformed
  // text.
  for (const char* bad : {"", "  ", "12a", "1.5", "0x10", "2147483648", "--1"})
    EXPECT_THROW(String(bad).toInt(), Exception::ConversionError) << bad;
  for (const char* bad : {"", "1,5", "1.5.2", "abc", "1e"})
    EXPECT_THROW(String(bad).toDouble(), Exception::ConversionError) << bad;
}

TEST(String, DoublesAsTextReadBackExactly)
{
  // The values include the largest double and DBL_MIN / 8, a subnormal number, where too few
  // digits or a flush to zero would show.
  for (double value : {0.1, 1.0 / 3.0, -2.5e-300, DBL_MAX, DBL_MIN / 8, 123456789.123456789})
  {
    EXPECT_EQ(String(value).toDouble(), value);
    EXPECT_EQ(String::shortest(value).toDouble(), value);
  }
  EXPECT_EQ(String::shortest(0.1), "0.1");
  EXPECT_EQ(String::shortest(3.0), "3");
  EXPECT_EQ(String::shortest(-std::numeric_limits<double>::infinity()), "-inf");
  EXPECT_EQ(String::shortest(std::nan("")), "nan");
  EXPECT_EQ(String(2.0), "2");
  EXPECT_EQ(String(1.5f), "1.5");
  // The second argument counts significant digits, not decimals: 3 gives 3.14, not 3.142.
  EXPECT_EQ(String::number(3.14159, 3), "3.14");
}

TEST(String, OneTextFormForFloatsAndDoubles)
{
  // String(double), String(float), String::shortest and DataValue share one text form
  const double inf = std::numeric_limits<double>::infinity();
  // Expected texts at the edges of the format: exponents of at least two digits, a kept sign on
  // zero, and a NaN without a sign even when it is negative.
  const struct
  {
    double value;
    const char* text;
  } cases[] = {{0.1, "0.1"},        {1e21, "1e+21"}, {-0.0, "-0"},           {2.5e-7, "2.5e-07"},
               {1.0 / 3.0, "0.3333333333333333"}, {inf, "inf"}, {-inf, "-inf"}, {-std::nan(""), "nan"},
               {123456789012.0, "123456789012"}};
  for (const auto& c : cases)
  {
    EXPECT_EQ(String(c.value), c.text) << c.text;
    EXPECT_EQ(String::shortest(c.value), c.text) << c.text;
    EXPECT_EQ(DataValue(c.value).toString(), c.text) << c.text;
  }
  // As a double, 0.1f is about 0.100000001490116, so widening it before the conversion would print
  // those extra digits.
  EXPECT_EQ(String(0.1f), "0.1"); // the shortest text of the float, not of its double
  EXPECT_EQ(String(16777216.0f), "16777216");
  EXPECT_EQ(String(-std::numeric_limits<float>::infinity()), "-inf");
  EXPECT_EQ(String(std::numeric_limits<float>::quiet_NaN()), "nan");
}

TEST(String, SplitAndEdit)
{
  StringList pieces;
  // The return value tells whether the separator was found. The list is replaced on each call:
  // text without a separator gives one piece, empty text none.
  EXPECT_TRUE(String("a,,b,").split(',', pieces));
  EXPECT_EQ(pieces, (StringList{"a", "", "b", ""}));
  EXPECT_FALSE(String("abc").split(',', pieces));
  EXPECT_EQ(pieces, StringList{"abc"});
  EXPECT_FALSE(String("").split(',', pieces));
  EXPECT_TRUE(pieces.empty());
  // With the last argument set, a separator inside double quotes does not split, and the quotes
  // are removed from the piece.
  EXPECT_TRUE(String("x,\"a,b\",y").split(',', pieces, true));
  EXPECT_EQ(pieces, (StringList{"x", "a,b", "y"}));
  EXPECT_TRUE(String("a::b").split(String("::"), pieces));
  EXPECT_EQ(pieces, (StringList{"a", "b"}));

  // prefix ends at the first separator, suffix begins after the last.
  EXPECT_EQ(String("a.b.c").prefix('.'), "a");
  EXPECT_EQ(String("a.b.c").suffix('.'), "c");
  // The size_t argument selects the overload that takes a length, not a character.
  EXPECT_THROW(String("ab").prefix(size_t{3}), Exception::IndexOverflow);
  EXPECT_EQ(String("aXbXc").substitute("X", "--"), "a--b--c");
  EXPECT_EQ(String("  t e  ").trim(), "t e");
}

TEST(DataValue, TypedReads)
{
  EXPECT_EQ(DataValue(3).valueType(), DataValue::INT_VALUE);
  EXPECT_EQ(static_cast<double>(DataValue(3)), 3.0);  // integers read as doubles
  // A double is not cut to an integer, and a string is not parsed as a number. Only the step from
  // integer to double is made silently.
  EXPECT_THROW(static_cast<void>(static_cast<int>(DataValue(2.5))), Exception::ConversionError);
  EXPECT_THROW(static_cast<void>(static_cast<double>(DataValue("2.5"))), Exception::ConversionError);
  // The value is held in 64 bits and is refused only when read as an int, which cannot hold it.
  EXPECT_THROW(static_cast<void>(static_cast<int>(DataValue(5000000000LL))), Exception::ConversionError);
  EXPECT_EQ(static_cast<long long>(DataValue(5000000000LL)), 5000000000LL);
  EXPECT_EQ(DataValue(0.1).toString(), "0.1");
  EXPECT_EQ(DataValue(IntList{1, 2}).toString(), "[1, 2]");
  EXPECT_EQ(DataValue(StringList{"a", "b"}).toStringList(), (StringList{"a", "b"}));
  EXPECT_EQ(DataValue(IntList{1, 2}).toDoubleList(), (DoubleList{1.0, 2.0}));
  // A single integer reads as a list with one element.
  EXPECT_EQ(DataValue(7).toIntList(), IntList{7});
  EXPECT_TRUE(DataValue().isEmpty());
  EXPECT_EQ(DataValue().toString(), "");
  EXPECT_TRUE(DataValue().toStringList().empty());
  EXPECT_TRUE(static_cast<bool>(DataValue("true")));
  EXPECT_FALSE(static_cast<bool>(DataValue("yes")));

  DataValue with_unit(3.0);
  with_unit.setUnit("UO:0000010");
  // The unit is part of the comparison, so equal numbers with different units differ.
  EXPECT_NE(with_unit, DataValue(3.0));
  EXPECT_EQ(with_unit.getUnit(), "UO:0000010");
}

TEST(DataValue, NaNEqualsNaNSoThatCopiesCompareEqual)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Plain doubles would compare unequal here, and a copied value holding NaN would then differ
  // from its source.
  EXPECT_EQ(DataValue(nan), DataValue(nan));
  EXPECT_EQ(DataValue(DoubleList{nan, 1.0}), DataValue(DoubleList{nan, 1.0}));
  EXPECT_NE(DataValue(nan), DataValue(1.0));
  // The type counts as well: the double 1.0 is not equal to the integer 1.
  EXPECT_NE(DataValue(1.0), DataValue(1));
}
