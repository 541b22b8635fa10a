// Base64/zlib and MS-Numpress encoding of arrays.
// Decoding here uses Qt's Base64 and zlib directly, independent of the library's readers.
#include <Tarvex/FORMAT/Base64.h>
#include <Tarvex/FORMAT/MSNumpressCoder.h>

#include <QByteArray>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>

using namespace Tarvex;

namespace
{
  // By default Qt skips characters outside the alphabet. The abort option makes them an error, so
  // faulty text cannot decode to the right bytes by luck.
  std::string fromBase64(const String& text)
  {
    QByteArray bytes = QByteArray::fromBase64(QByteArray(text.data(), static_cast<qsizetype>(text.size())),
                                              QByteArray::AbortOnBase64DecodingErrors);
    // The size is passed along because the decoded bytes contain zeros, at which a plain C string
    // would end.
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  }

  std::string inflateAll(const std::string& compressed, std::size_t expected_size)
  {
    // The 16 spare bytes let a stream that holds slightly more than expected unpack completely.
    // The result is then longer than the original and the comparison fails with both contents at
    // hand.
    std::string out(expected_size + 16, '\0');
    uLongf length = static_cast<uLongf>(out.size());
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &length,
                         reinterpret_cast<const Bytef*>(compressed.data()), static_cast<uLong>(compressed.size())),
              Z_OK);
    // uncompress has replaced length by the number of bytes really written, so a short result
    // stays short and is not padded with zeros.
    out.resize(length);
    return out;
  }

  // Gives the values in the byte order of the host. Comparing them with little-endian output
  // therefore presumes a little-endian machine.
  template <typename T>
  std::string bytesOf(const std::vector<T>& values)
  {
    return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
  }

  bool onlyAlphabet(const String& text)
  {
    return text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") ==
           String::npos;
  }
}

TEST(Base64Encoding, LengthsAndPadding)
{
  Base64 codec;
  // The old content shows that the encoder replaces its output even when there is nothing to
  // encode.
  String out = "stale";
  std::vector<float> none;
  codec.encodeArray(none, Base64::BYTEORDER_LITTLEENDIAN, out, false);
  EXPECT_EQ(out, "");
  out = "stale";
  codec.encodeArray(none, Base64::BYTEORDER_LITTLEENDIAN, out, true);
  EXPECT_EQ(out, "") << "no zlib stream for an empty array";

  std::vector<float> one_float{1.5f};
  codec.encodeArray(one_float, Base64::BYTEORDER_LITTLEENDIAN, out, false);
  // 1.5f has the bits 3FC00000, stored as 00 00 C0 3F. The first three bytes give AADA, and the
  // single one left gives Pw with two padding characters.
  EXPECT_EQ(out, "AADAPw==");

  std::vector<double> one_double{0.5};
  codec.encodeArray(one_double, Base64::BYTEORDER_LITTLEENDIAN, out, false);
  // 0.5 is stored as six zero bytes followed by E0 3F. Eight bytes leave a remainder of two, hence
  // one padding character.
  EXPECT_EQ(out, "AAAAAAAA4D8=");

  std::vector<float> three{1.0f, 2.0f, 3.0f};
  codec.encodeArray(three, Base64::BYTEORDER_LITTLEENDIAN, out, false);
  // Three floats are 12 bytes, which divide evenly into four groups of three. That gives 16
  // characters without padding.
  EXPECT_EQ(out.size(), 16u);
  EXPECT_EQ(out.find('='), String::npos);
  EXPECT_EQ(fromBase64(out), bytesOf(std::vector<float>{1.0f, 2.0f, 3.0f}));

  // 1LL << 40 does not fit into 32 bits, so a narrowing on the way would be noticed, and -1 sets
  // every byte to FF.
  std::vector<std::int64_t> integers{-1, 0, 1LL << 40};
  codec.encodeArray(integers, Base64::BYTEORDER_LITTLEENDIAN, out, false);
  EXPECT_EQ(fromBase64(out), bytesOf(std::vector<std::int64_t>{-1, 0, 1LL << 40}));
}

TEST(Base64Encoding, BigEndianReversesEachElement)
{
  Base64 codec;
  std::vector<double> values{1.0};
  String out;
  codec.encodeArray(values, Base64::BYTEORDER_BIGENDIAN, out, false);
  // 1.0 is 3FF0000000000000 with the highest byte first. The length 8 is needed because the
  // literal contains zeros.
  EXPECT_EQ(fromBase64(out), std::string("\x3f\xf0\0\0\0\0\0\0", 8));
}

TEST(Base64Encoding, CompressedRoundTripIsExact)
{
  Base64 codec;
  // The fixed seed gives the same numbers in each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> any(-1e6, 1e6);
  for (std::size_t n : {1u, 2u, 3u, 1000u, 123457u})
  {
    SCOPED_TRACE(n);
    std::vector<double> values(n);
    for (double& v : values) v = any(random);
    // NaN is unequal to itself, so the arrays are compared as bytes, which also demands that its
    // bit pattern is kept.
    values[0] = std::numeric_limits<double>::quiet_NaN();
    const std::string original = bytesOf(values);
    String text;
    codec.encodeArray(values, Base64::BYTEORDER_LITTLEENDIAN, text, true);
    EXPECT_TRUE(onlyAlphabet(text));
    EXPECT_EQ(text.size() % 4, 0u);
    EXPECT_EQ(inflateAll(fromBase64(text), original.size()), original);

    // Incompressible-looking floats still fit the first zlib buffer.
    std::vector<float> floats(values.begin(), values.end());
    const std::string float_bytes = bytesOf(floats);
    codec.encodeArray(floats, Base64::BYTEORDER_LITTLEENDIAN, text, true);
    EXPECT_EQ(inflateAll(fromBase64(text), float_bytes.size()), float_bytes);
  }
}

TEST(Base64Encoding, StringsAreNullTerminatedAndConcatenated)
{
  Base64 codec;
  String text;
  codec.encodeStrings({"a", "", "b&c"}, text, false, true);
  // "a" takes 2 bytes, the empty string 1 and "b&c" 4, which makes 7. The empty entry survives
  // only as its terminator.
  EXPECT_EQ(fromBase64(text), std::string("a\0\0b&c\0", 7));
  codec.encodeStrings({"a", "", "b&c"}, text, true, true);
  EXPECT_EQ(inflateAll(fromBase64(text), 7), std::string("a\0\0b&c\0", 7));
  // An empty list gives empty text even when compression is asked for, and the text of the call
  // before must be gone.
  codec.encodeStrings({}, text, true, true);
  EXPECT_EQ(text, "");
}

TEST(NumpressEncoding, RoundTripWithinCodingError)
{
  MSNumpressCoder coder;
  std::vector<double> positions, counts;
  for (int i = 0; i < 500; ++i)
  {
    positions.push_back(100.0 + 0.0137 * i + 1e-4 * (i % 7));
    // Whole numbers from 0 to 999. PIC rounds to integers, so only such values can come back with
    // an error of zero.
    counts.push_back(static_cast<double>((i * 37) % 1000));
  }
  struct Case
  {
    MSNumpressCoder::NumpressCompression method;
    // Points at the vectors above without copying them, so they have to outlive the loop over the
    // cases.
    const std::vector<double>* values;
    double relative_error;
  };
  for (const Case& c : {Case{MSNumpressCoder::LINEAR, &positions, 1e-9}, Case{MSNumpressCoder::PIC, &counts, 0.0},
                        Case{MSNumpressCoder::SLOF, &counts, 5e-4}})
  {
    for (bool zlib : {false, true})
    {
      SCOPED_TRACE(std::string(MSNumpressCoder::NamesOfNumpressCompression[c.method]) + (zlib ? "+zlib" : ""));
      MSNumpressCoder::NumpressConfig config;
      config.np_compression = c.method;
      String text;
      coder.encodeNP(*c.values, text, zlib, config);
      ASSERT_FALSE(text.empty());
      EXPECT_TRUE(onlyAlphabet(text));
      std::vector<double> decoded;
      // Decoding needs the same zlib flag and method as encoding, since both are passed in by the
      // caller.
      coder.decodeNP(text, decoded, zlib, config);
      ASSERT_EQ(decoded.size(), c.values->size());
      for (std::size_t i = 0; i < decoded.size(); ++i)
      {
        // The bound is relative but never taken from less than 1: for SLOF, a count of 0 may be
        // off by 0.0005 and a count of 999 by 0.4995. For PIC it is 0, which demands equality.
        EXPECT_NEAR(decoded[i], (*c.values)[i], c.relative_error * std::max(1.0, std::fabs((*c.values)[i])));
      }
    }
  }
}

TEST(NumpressEncoding, NothingEncodedWhenTheCheckFailsOrNoMethod)
{
  MSNumpressCoder coder;
  MSNumpressCoder::NumpressConfig pic;
  pic.np_compression = MSNumpressCoder::PIC;
  String text = "stale";
  coder.encodeNP(std::vector<double>{-5.0, 3.0}, text, false, pic);  // pic cannot hold negatives
  EXPECT_EQ(text, "");
  coder.encodeNP(std::vector<double>{1.0}, text, false, MSNumpressCoder::NumpressConfig());
  EXPECT_EQ(text, "");
  coder.encodeNP(std::vector<double>{}, text, true, pic);
  EXPECT_EQ(text, "");

  std::vector<double> decoded;
  MSNumpressCoder::NumpressConfig linear;
  linear.np_compression = MSNumpressCoder::LINEAR;
  // The two inputs fail at different stages: "!!!!" is not Base64, while "AAAA" decodes to three
  // zero bytes, which are no zlib stream.
  EXPECT_THROW(coder.decodeNP("!!!!", decoded, false, linear), Exception::ConversionError);
  EXPECT_THROW(coder.decodeNP("AAAA", decoded, true, linear), Exception::ConversionError);
}
