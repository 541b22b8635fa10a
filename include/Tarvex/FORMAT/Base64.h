#pragma once

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/DATASTRUCTURES/String.h>

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace Tarvex
{
  /// Base64 coding (RFC 4648, section 4) of numeric arrays and of string lists, with
  /// optional zlib compression, as mzML binary data arrays use it.
  class Base64
  {
  public:
    enum ByteOrder
    {
      BYTEORDER_BIGENDIAN = 0,
      BYTEORDER_LITTLEENDIAN = 1
    };

    /// Encodes the bytes of `values` (32-bit float, 64-bit float or 64-bit integer),
    /// zlib-compressed first when `zlib_compression`, into `out`. A big-endian request
    /// reverses the bytes of the elements in place. An empty vector gives an empty text.
    /// Throws Exception::OutOfMemory or Exception::ConversionError when zlib fails; `out` is
    /// then empty.
    template <typename T>
    void encodeArray(std::vector<T>& values, ByteOrder byte_order, String& out, bool zlib_compression) const;

    /// Encodes the strings, each followed by a zero byte when `append_null_byte`,
    /// concatenated and zlib-compressed first when `zlib_compression`.
    void encodeStrings(const std::vector<String>& in, String& out, bool zlib_compression,
                       bool append_null_byte = true) const;

    /// Base64 of `length` raw bytes (no compression) into `out`.
    static void encodeBytes(const unsigned char* bytes, std::size_t length, String& out);

    /// zlib stream (RFC 1950, default level 6) of `length` bytes into `out`. The buffer
    /// size is computed in 64 bits and grown a bounded number of times.
    static void compressBytes(const unsigned char* bytes, std::size_t length, std::string& out);

    /// The 64 characters of the alphabet, indexed by a 6-bit value.
    static const char encoder_[64];
  };

  template <typename T>
  void Base64::encodeArray(std::vector<T>& values, ByteOrder byte_order, String& out, bool zlib_compression) const
  {
    static_assert(std::is_same_v<T, float> || std::is_same_v<T, double> || std::is_same_v<T, std::int64_t>,
                  "Base64::encodeArray encodes 32-bit floats, 64-bit floats and 64-bit integers");
    out.clear();
    if (values.empty()) return;

    if (byte_order == BYTEORDER_BIGENDIAN)
    {
      for (T& value : values)
      {
        auto* bytes = reinterpret_cast<unsigned char*>(&value);
        std::reverse(bytes, bytes + sizeof(T));
      }
    }

    const auto* bytes = reinterpret_cast<const unsigned char*>(values.data());
    const std::size_t length = values.size() * sizeof(T);
    if (!zlib_compression)
    {
      encodeBytes(bytes, length, out);
      return;
    }
    std::string compressed;
    compressBytes(bytes, length, compressed);
    encodeBytes(reinterpret_cast<const unsigned char*>(compressed.data()), compressed.size(), out);
  }

  inline void Base64::encodeBytes(const unsigned char* bytes, std::size_t length, String& out)
  {
    out.resize((length + 2) / 3 * 4);
    char* target = out.data();
    std::size_t i = 0;
    for (; i + 3 <= length; i += 3)
    {
      std::uint32_t v = (std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
      *target++ = encoder_[v >> 18];
      *target++ = encoder_[(v >> 12) & 63];
      *target++ = encoder_[(v >> 6) & 63];
      *target++ = encoder_[v & 63];
    }
    std::size_t rest = length - i;
    if (rest == 0) return;
    std::uint32_t v = std::uint32_t(bytes[i]) << 16;
    if (rest == 2) v |= std::uint32_t(bytes[i + 1]) << 8;
    *target++ = encoder_[v >> 18];
    *target++ = encoder_[(v >> 12) & 63];
    *target++ = rest == 2 ? encoder_[(v >> 6) & 63] : '=';
    *target = '=';
  }

  inline void Base64::compressBytes(const unsigned char* bytes, std::size_t length, std::string& out)
  {
    // libdeflate writes the same zlib stream format as zlib's compress() at the same default
    // level, two to three times faster; one compressor per thread is kept for reuse.
    struct CompressorDeleter
    {
      void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
    };
    thread_local std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
        libdeflate_alloc_compressor(Z_DEFAULT_COMPRESSION < 0 ? 6 : Z_DEFAULT_COMPRESSION));
    if (!compressor)
    {
      out.clear();
      throw Exception::OutOfMemory("FORMAT/Base64", __LINE__, "<unknown>", "the zlib compressor could not be allocated");
    }
    // The bound for incompressible input, in 64 bits; grown a few times at most.
    std::uint64_t bound = libdeflate_zlib_compress_bound(compressor.get(), length);
    for (int attempt = 0; attempt < 4; ++attempt, bound *= 2)
    {
      if (bound > out.max_size())
      {
        break;
      }
      try
      {
        out.resize(static_cast<std::size_t>(bound));
      }
      catch (const std::bad_alloc&)
      {
        out.clear();
        throw Exception::OutOfMemory("FORMAT/Base64", __LINE__, "<unknown>",
                                     "a buffer of " + String(static_cast<unsigned long long>(bound)) +
                                         " bytes could not be allocated");
      }
      std::size_t written = libdeflate_zlib_compress(compressor.get(), bytes, length, out.data(), out.size());
      if (written != 0)
      {
        out.resize(written);
        return;
      }
    }
    out.clear();
    throw Exception::ConversionError("FORMAT/Base64", __LINE__, "<unknown>", "Compression error?");
  }
}
