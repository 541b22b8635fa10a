/*
 * Turns numeric vectors into the text that sits inside an mzML binary element. encodeValues()
 * copies the values' memory into a byte string, compresses it with zlib on request and encodes the
 * result in Base64. The bytes keep the byte order of the machine running the test.
 */
#pragma once

// Small encoders for building binary-array fixtures independently of the writer.

#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

namespace Tarvex::Fixture
{
  inline std::string toBase64(const std::string& bytes)
  {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3)
    {
      // Three bytes make 24 bits, cut into four 6-bit indexes: "Man" becomes "TWFu". Going through
      // unsigned char keeps bytes above 127 from turning negative.
      const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                         static_cast<unsigned char>(bytes[i + 2]);
      out += {alphabet[v >> 18], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63], alphabet[v & 63]};
    }
    if (bytes.size() - i == 1)
    {
      const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
      out += {alphabet[v >> 18], alphabet[(v >> 12) & 63], '=', '='};
    }
    else if (bytes.size() - i == 2)
    {
      const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
      out += {alphabet[v >> 18], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63], '='};
    }
    return out;
  }

  inline std::string zlibCompress(const std::string& bytes)
  {
    uLongf length = compressBound(bytes.size());
    std::string out(length, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size());
    // compressBound() gave the worst case; compress() has put the true size in length, so the
    // spare zeros are cut off.
    out.resize(length);
    return out;
  }

  template <typename T>
  std::string rawBytes(const std::vector<T>& values)
  {
    std::string out(values.size() * sizeof(T), '\0');
    if (!values.empty()) std::memcpy(out.data(), values.data(), out.size());
    return out;
  }

  template <typename T>
  std::string encodeValues(const std::vector<T>& values, bool zlib = false)
  {
    const std::string bytes = rawBytes(values);
    return toBase64(zlib ? zlibCompress(bytes) : bytes);
  }
}
