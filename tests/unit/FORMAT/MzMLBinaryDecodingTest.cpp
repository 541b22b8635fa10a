/*
 * Checks how the binary arrays of mzML turn from text into numbers, with Base64, zlib and numpress
 * tested both on their own and chained, and finally how date-times are read. Apart from the term
 * lookup, the MzMLHandlerHelper tests build their input with record(), which applies cvParam
 * accessions, and pass the list to decodeBase64Arrays, which decodes in place into the vector that
 * fits the precision term. Failures of the single decoders are expected as ConversionError, those
 * of the helper as ParseError. The tests share no state, and their data are literals or come from
 * fixed seeds, so a failure can be repeated.
 */
#include "support/MzMLTestSupport.h"

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/DATASTRUCTURES/DateTime.h>
#include <Tarvex/FORMAT/Base64Decoder.h>
#include <Tarvex/FORMAT/HANDLERS/MzMLHandlerHelper.h>
#include <Tarvex/FORMAT/MSNumpressCoder.h>
#include <Tarvex/FORMAT/ZlibInflater.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace Tarvex;
using Internal::MzMLHandlerHelper;
using BinaryData = MzMLHandlerHelper::BinaryData;

namespace
{
  // The output of mt19937 for a given seed is fixed by the C++ standard, so the same n and seed
  // give the same bytes on any platform.
  std::string randomBytes(std::size_t n, unsigned seed)
  {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    // Takes one draw per byte and keeps its low eight bits; all byte values can occur, including
    // zero.
    for (char& c : s) c = static_cast<char>(rng());
    return s;
  }

  // Builds one array record through the same handler that interprets the cvParams. The size is the
  // declared number of values, not of bytes, and may be wrong on purpose. A term that the handler
  // does not accept is reported here, instead of surfacing later as a puzzling decoding result.
  BinaryData record(const char* name, const std::vector<const char*>& terms, const std::string& text, std::size_t size)
  {
    // The handler takes a list and works on its last record, hence a list of one.
    std::vector<BinaryData> list(1);
    list.back().meta.setName(name);
    list.back().size = size;
    list.back().base64 = text;
    for (const char* accession : terms)
      EXPECT_TRUE(MzMLHandlerHelper::handleBinaryDataArrayCVParam(list, accession, "", "")) << accession;
    return list.back();
  }
}

TEST(Base64Decoder, RoundTripsEveryLengthAndSkipsWhiteSpace)
{
  // The lengths cover all three remainders modulo 3, and with them every amount of padding: 63
  // needs none, 64 two characters and 65 one. Length 0 checks that empty text, and later text of
  // white space alone, decodes to nothing.
  for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 63u, 64u, 65u, 1000u})
  {
    const std::string bytes = randomBytes(n, static_cast<unsigned>(n));
    std::string text = Fixture::toBase64(bytes);
    std::string decoded;
    Base64Decoder::decode(text, decoded);
    EXPECT_EQ(decoded, bytes) << n;

    // Line breaks and blanks anywhere (as pretty-printing writers leave them).
    std::string spaced;
    // Puts a line break and a blank before the characters 3, 10, 17 and so on. As 7 and 4 have no
    // common factor, the breaks wander through all positions of the four-character groups.
    for (std::size_t i = 0; i < text.size(); ++i) spaced += (i % 7 == 3 ? "\n " : "") + std::string(1, text[i]);
    // The output string is used again and again, so each call has to replace its content, not
    // append to it.
    Base64Decoder::decode("  " + spaced + "\r\n", decoded);
    EXPECT_EQ(decoded, bytes) << n;
  }
  std::string decoded;
  Base64Decoder::decode("QUJD", decoded);
  EXPECT_EQ(decoded, "ABC");
  // Three characters carry 18 bits: two whole bytes and two spare bits.
  Base64Decoder::decode("QUI", decoded); // unpadded final group
  EXPECT_EQ(decoded, "AB");
}

// Covers a character outside the alphabet, a lone last character (6 bits, less than a byte),
// padding at the start, before further data, after a full group or in excess, and a byte above
// 127, which is negative where char is signed and must not be used as a table index in that form.
TEST(Base64Decoder, RejectsMalformedText)
{
  std::string out;
  for (const char* bad : {"QU!D", "Q", "QUJDR", "=QUJD", "QU==QUJD", "QUJD=", "QQ===", "QUJ\x80"})
    EXPECT_THROW(Base64Decoder::decode(bad, out), Exception::ConversionError) << bad;
}

TEST(ZlibInflater, BothBackendsInflateAndRejectCorruptStreams)
{
  // Random bytes hardly compress, the long run compresses to almost nothing, so the stream has
  // both kinds of content and its output is many times larger than its input.
  const std::string plain = randomBytes(5000, 1) + std::string(100000, 'x');
  const std::string packed = Fixture::zlibCompress(plain);
  for (auto backend : {ZlibInflater::Backend::LIBDEFLATE, ZlibInflater::Backend::ZLIB})
  {
    std::string out;
    // A wrong hint (too small, too large, absurd) only affects the first buffer.
    for (std::size_t hint : {std::size_t(0), std::size_t(10), plain.size(), std::size_t(1) << 40})
    {
      ZlibInflater::inflate(packed, out, hint, backend);
      EXPECT_EQ(out, plain);
    }
    // Half a stream must be an error, even though some output could already be produced from it.
    EXPECT_THROW(ZlibInflater::inflate(packed.substr(0, packed.size() / 2), out, 0, backend), Exception::ConversionError);
    std::string flipped = packed;
    flipped[flipped.size() / 2] ^= 0x55;
    // A zlib stream begins with a two-byte header, so index 2 is the first byte of the compressed
    // data; the other change hits the middle.
    flipped[2] ^= 0x7F;
    EXPECT_THROW(ZlibInflater::inflate(flipped, out, 0, backend), Exception::ConversionError);
    EXPECT_THROW(ZlibInflater::inflate("not zlib", out, 0, backend), Exception::ConversionError);
    // Empty input is refused too; it does not count as an empty result.
    EXPECT_THROW(ZlibInflater::inflate("", out, 0, backend), Exception::ConversionError);
  }
}

// A small stream can expand to a huge output, so the limit has to act during inflation, not on the
// finished result. Here 16 MiB of zeros meet a limit of 1 MiB.
TEST(ZlibInflater, StopsAsSoonAsTheOutputPassesTheLimit)
{
  const std::size_t mib = std::size_t(1) << 20;
  const std::string packed = Fixture::zlibCompress(std::string(16 * mib, '\0'));
  for (auto backend : {ZlibInflater::Backend::LIBDEFLATE, ZlibInflater::Backend::ZLIB})
  {
    std::string out;
    try
    {
      ZlibInflater::inflate(packed, out, 0, backend, mib);
      ADD_FAILURE() << "inflated past the limit";
    }
    catch (const Exception::ConversionError& e)
    {
      EXPECT_NE(String(e.what()).find("more than the limit of 1048576 bytes"), std::string::npos) << e.what();
    }
    // Twice the limit leaves room for a buffer that grows by doubling, but not for the 16 MiB of
    // the full output.
    EXPECT_LE(out.capacity(), 2 * mib) << "memory stays near the limit, not near the inflated size";
    ZlibInflater::inflate(packed, out, 0, backend, 16 * mib); // exactly the limit is allowed
    EXPECT_EQ(out.size(), 16 * mib);
  }
}

// The limit comes from the declared count times the value size, plus the margin. For 1000000
// doubles that is 8000000 bytes, or 9000000 with an eighth more: 1120000 values take 8960000 and
// pass, while 1300000 take 10400000, too many even with another 1 MiB on top.
TEST(MzMLHandlerHelper, InflateLimitFollowsTheDeclaredLengthWithAMargin)
{
  struct Case
  {
    std::size_t declared; ///< the record's count (arrayLength or defaultArrayLength)
    std::size_t doubles;  ///< the values the stream really holds
    bool decodes;
  };
  const Case cases[] = {
      {100, 100, true},
      {0, 100000, true},          // a missing count: small arrays pass by the 1 MiB margin
      {1000000, 1120000, true},   // within an eighth more than declared
      {1000000, 1300000, false},  // beyond the margin
      {100, 2000000, false},      // a bomb behind a small count
  };
  for (const Case& c : cases)
  {
    // Zero bytes are valid doubles (0.0) and compress so well that even the refused cases stay
    // small as text.
    const std::string text = Fixture::toBase64(Fixture::zlibCompress(std::string(c.doubles * 8, '\0')));
    std::vector<BinaryData> list = {record("m/z array", {"MS:1000523", "MS:1000574"}, text, c.declared)};
    if (c.decodes)
    {
      MzMLHandlerHelper::decodeBase64Arrays(list);
      // The full number of values is kept, also where the declared count was lower.
      EXPECT_EQ(list[0].floats_64.size(), c.doubles) << c.declared;
    }
    else
      EXPECT_THROW(MzMLHandlerHelper::decodeBase64Arrays(list), Exception::ParseError) << c.declared;
  }
}

// The payload size alone tells whether it can be valid. Slof has 8 bytes of fixed point and 2 per
// value, so 14 bytes hold (14 - 8) / 2 = 3 values and odd sizes are refused. Linear stores its
// first two values in 4 bytes each after the fixed point: 12 bytes hold one value, while 10 and 14
// end inside one. Pic has no fixed point, and its single byte holds two half-byte values.
TEST(MSNumpressCoder, PayloadSizesTheMethodCannotProduceAreRefused)
{
  struct Case
  {
    MSNumpressCoder::NumpressCompression method;
    std::size_t bytes;
    long values; ///< -1: refused
  };
  const Case cases[] = {
      {MSNumpressCoder::SLOF, 7, -1},    {MSNumpressCoder::SLOF, 8, 0},    {MSNumpressCoder::SLOF, 9, -1},
      {MSNumpressCoder::SLOF, 15, -1},   {MSNumpressCoder::SLOF, 14, 3},   {MSNumpressCoder::LINEAR, 7, -1},
      {MSNumpressCoder::LINEAR, 8, 0},   {MSNumpressCoder::LINEAR, 10, -1}, {MSNumpressCoder::LINEAR, 12, 1},
      {MSNumpressCoder::LINEAR, 14, -1}, {MSNumpressCoder::PIC, 1, 2},
  };
  MSNumpressCoder coder;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::string(MSNumpressCoder::NamesOfNumpressCompression[c.method]) + " " + std::to_string(c.bytes));
    MSNumpressCoder::NumpressConfig config;
    config.np_compression = c.method;
    // Every half byte 8 (a zero value for pic and linear); a valid fixed point for slof and linear.
    std::string payload(c.bytes, '\x88');
    // The size check keeps the copy inside the payload; shorter ones, such as the single pic byte,
    // stay filled with 0x88.
    if (c.bytes >= 8) std::memcpy(payload.data(), "\x40\x8f\x40\0\0\0\0\0", 8);
    std::vector<double> out;
    if (c.values < 0)
      EXPECT_THROW(coder.decodeNPRaw(payload, out, config), Exception::ConversionError);
    else
    {
      EXPECT_NO_THROW(coder.decodeNPRaw(payload, out, config));
      EXPECT_EQ(out.size(), static_cast<std::size_t>(c.values));
    }
  }
}

// Decodes all value types in one list, plain and zlib-compressed, so each record must be handled
// by its own terms and land in its own vector. Equality is exact, because no step here may change
// a bit.
TEST(MzMLHandlerHelper, DecodesEveryPrecisionAndCompression)
{
  const std::vector<double> d = {1.0, 2.5, -3.25, 1e300};
  const std::vector<float> f = {1.5f, -2.0f, 3.0e-20f};
  // The last value is 2^53 + 1, which a double cannot represent; it would come back changed if
  // integers took a detour through floating point.
  const std::vector<std::int64_t> i64 = {1, -2, 9007199254740993LL};
  const std::vector<std::int32_t> i32 = {7, -8};
  for (bool zlib : {false, true})
  {
    const char* compression = zlib ? "MS:1000574" : "MS:1000576";
    // The text record passes an explicit length of 7, because a string built from the bare literal
    // would end at the first null byte. The nulls end the entries, so 7 bytes give two strings.
    std::vector<BinaryData> list = {
        record("m/z array", {"MS:1000523", compression}, Fixture::encodeValues(d, zlib), d.size()),
        record("intensity array", {"MS:1000521", compression}, Fixture::encodeValues(f, zlib), f.size()),
        record("a", {"MS:1000522", compression}, Fixture::encodeValues(i64, zlib), i64.size()),
        record("b", {"MS:1000519", compression}, Fixture::encodeValues(i32, zlib), 99), // too large a count
        record("c", {"MS:1001479", compression}, Fixture::toBase64(zlib ? Fixture::zlibCompress(std::string("ab\0cde\0", 7)) : std::string("ab\0cde\0", 7)), 2),
    };
    MzMLHandlerHelper::decodeBase64Arrays(list);
    EXPECT_EQ(list[0].floats_64, d);
    EXPECT_EQ(list[1].floats_32, f);
    EXPECT_EQ(list[2].ints_64, i64);
    EXPECT_EQ(list[3].ints_32, i32);
    EXPECT_EQ(list[3].size, 2u) << "the count is clamped to what was decoded";
    EXPECT_EQ(list[4].decoded_char, (std::vector<String>{"ab", "cde"}));
    EXPECT_TRUE(list[0].base64.empty()) << "the text is emptied after decoding";
  }
}

// Numpress is applied first and zlib around it, so decoding has to inflate before it unpacks the
// numbers. The single combined term and the pair of separate terms must lead to the same result.
TEST(MzMLHandlerHelper, DecodesNumpressAloneAndFollowedByZlib)
{
  const std::vector<double> mz = {100.0, 100.5, 101.25, 250.125, 999.875};
  MSNumpressCoder coder;
  MSNumpressCoder::NumpressConfig config;
  config.np_compression = MSNumpressCoder::LINEAR;
  std::string raw;
  coder.encodeNPRaw(mz, raw, config);

  const std::vector<std::pair<std::vector<const char*>, bool>> forms = {
      {{"MS:1000523", "MS:1002312"}, false},               // numpress linear
      {{"MS:1000523", "MS:1002746"}, true},                // numpress linear followed by zlib, one term
      {{"MS:1000523", "MS:1002312", "MS:1000574"}, true}}; // the same as two terms
  for (const auto& [terms, zlib] : forms)
  {
    std::vector<BinaryData> list = {record("m/z array", terms, Fixture::toBase64(zlib ? Fixture::zlibCompress(raw) : raw), 5)};
    MzMLHandlerHelper::decodeBase64Arrays(list);
    ASSERT_EQ(list[0].floats_64.size(), mz.size());
    // Linear numpress rounds to a fixed-point grid, so the values come back close but not
    // identical.
    for (std::size_t i = 0; i < mz.size(); ++i) EXPECT_NEAR(list[0].floats_64[i], mz[i], 1e-6);
  }
}

TEST(MzMLHandlerHelper, BadArraysFailWithParseError)
{
  const std::string eight = Fixture::encodeValues(std::vector<double>{1.0});
  // Each record fails at another stage: Base64, zlib, the division of 5 bytes into 8-byte values,
  // and the choice of a target type. All of them must reach the caller as the same exception type.
  const std::vector<BinaryData> bad = {
      record("m/z array", {"MS:1000523"}, "@@@@", 1),                                   // not Base64
      record("m/z array", {"MS:1000523", "MS:1000574"}, eight, 1),                      // not zlib
      record("m/z array", {"MS:1000523"}, Fixture::toBase64("12345"), 1),                  // 5 bytes of doubles
      record("m/z array", {}, eight, 1),                                                // no precision
  };
  for (const BinaryData& r : bad)
  {
    // A fresh list per record, because decoding changes the list it is given.
    std::vector<BinaryData> list = {r};
    EXPECT_THROW(MzMLHandlerHelper::decodeBase64Arrays(list), Exception::ParseError);
  }
  std::vector<BinaryData> list = {record("m/z array", {"MS:1000523"}, eight, 1)};
  // The text and the precision are the same as for an ordinary array of one double, so the
  // exception has to come from this field.
  list[0].unsupported_compression = "MS:1002478";
  EXPECT_THROW(MzMLHandlerHelper::decodeBase64Arrays(list), Exception::ParseError);
}

TEST(MzMLHandlerHelper, TermsAndArrayLookup)
{
  std::vector<BinaryData> list;
  // With no record to write to, the handler reports false instead of reaching for the last element
  // of an empty list.
  EXPECT_FALSE(MzMLHandlerHelper::handleBinaryDataArrayCVParam(list, "MS:1000523", "", "")) << "no record yet";
  // Two records show that terms go to the last one: the name and the compression set below appear
  // in list[1], while list[0] keeps its own name.
  list.resize(2);
  list[0].meta.setName("m/z array");
  EXPECT_TRUE(MzMLHandlerHelper::handleBinaryDataArrayCVParam(list, "MS:1000786", "my array", ""));
  EXPECT_EQ(list[1].meta.getName(), "my array");
  EXPECT_FALSE(MzMLHandlerHelper::handleBinaryDataArrayCVParam(list, "MS:1000514", "", "m/z array"));
  // One term stands for two steps, so it must set both the numpress method and the zlib flag.
  EXPECT_TRUE(MzMLHandlerHelper::handleBinaryDataArrayCVParam(list, "MS:1002748", "", ""));
  EXPECT_EQ(list[1].np_compression, MSNumpressCoder::SLOF);
  EXPECT_TRUE(list[1].compression);

  list[0].precision = BinaryData::PRE_32;
  // Both start values differ from the expected answers, so the checks can pass only if the lookup
  // writes them.
  bool is64 = true;
  int index = -1;
  MzMLHandlerHelper::computeDataProperties_(list, is64, index, "m/z array");
  EXPECT_EQ(index, 0);
  EXPECT_FALSE(is64);
  // Reset for a name that no record has: the index stays -1 and the precision flag keeps the value
  // it was given.
  is64 = true;
  index = -1;
  MzMLHandlerHelper::computeDataProperties_(list, is64, index, "intensity array");
  EXPECT_EQ(index, -1);
  EXPECT_TRUE(is64);
}

// Fractions of a second and zone offsets are dropped without conversion, so 05:06:07+02:00 stays
// 05:06:07. After a bare date, however, the part behind the plus sign is the time of day:
// 2026-03-04+13:45 means 13:45, not an offset. Missing seconds or a missing time become zero, and
// impossible values such as February 30 or hour 25 throw instead of rolling over.
TEST(DateTime, ReadsXmlDateTimesAndTheCompletionTimeForm)
{
  struct Case
  {
    const char* text;
    const char* expected; // DateTime::get(); nullptr = must throw
  };
  const Case cases[] = {
      {"2026-03-04T05:06:07", "2026-03-04T05:06:07"},
      {" 2026-03-04 05:06:07 ", "2026-03-04T05:06:07"},
      {"2026-03-04T05:06:07.250Z", "2026-03-04T05:06:07"},
      {"2026-03-04T05:06:07+02:00", "2026-03-04T05:06:07"},
      {"2026-03-04T05:06", "2026-03-04T05:06:00"},
      {"2026-03-04", "2026-03-04T00:00:00"},
      {"2026-03-04+13:45", "2026-03-04T13:45:00"},
      {"2026-02-30T00:00:00", nullptr},
      {"2026-03-04T25:00:00", nullptr},
      {"yesterday", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases)
  {
    // A new object per case, so that no earlier value can pass for the result of this one.
    DateTime dt;
    if (c.expected == nullptr)
    {
      EXPECT_THROW(dt.set(c.text), Exception::ParseError) << c.text;
      continue;
    }
    dt.set(c.text);
    EXPECT_EQ(dt.get(), c.expected) << c.text;
  }
}
