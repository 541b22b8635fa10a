/*
 * Inflates zlib data into a string when the final size is not known beforehand. inflate() derives
 * an upper bound and a first buffer size, then hands over to one of two backends: libdeflate
 * starts again from the beginning with a larger buffer, while zlib carries on where it stopped.
 * Both double the buffer up to the bound, and both empty the output before they report bad data.
 */
#include <Tarvex/FORMAT/ZlibInflater.h>

#include <Tarvex/CONCEPT/Exception.h>

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <limits>
#include <memory>

namespace Tarvex
{
  namespace
  {
    [[noreturn]] void fail(const String& message)
    {
      throw Exception::ConversionError(__FILE__, __LINE__, "ZlibInflater::inflate", message);
    }

    struct DecompressorDeleter
    {
      void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
    };

    /// One decompressor per thread: the parallel fill inflates on every worker.
    libdeflate_decompressor* threadDecompressor()
    {
      thread_local std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(
          libdeflate_alloc_decompressor());
      if (!decompressor) throw Exception::OutOfMemory(__FILE__, __LINE__, "ZlibInflater::inflate");
      return decompressor.get();
    }

    /// The output bound of one call: the deflate ratio bound, or the caller's lower limit.
    struct Bound
    {
      std::size_t size;
      bool is_limit; ///< the caller's limit (not the ratio bound) is the tighter one
    };

    [[noreturn]] void failBeyond(const Bound& bound)
    {
      if (bound.is_limit)
        fail("the zlib data inflates to more than the limit of " + String(static_cast<unsigned long>(bound.size)) +
             " bytes");
      fail("corrupt zlib data (inflates beyond any possible size)");
    }

    void inflateLibdeflate(std::string_view in, std::string& out, std::size_t first_size, const Bound& bound)
    {
      std::size_t capacity = first_size;
      for (;;)
      {
        out.resize(capacity);
        std::size_t in_used = 0;
        std::size_t produced = 0;
        // Asking for the produced size lets a result smaller than the buffer count as success; the
        // buffer is cut to it afterwards.
        const libdeflate_result result = libdeflate_zlib_decompress_ex(
            threadDecompressor(), in.data(), in.size(), out.data(), out.size(), &in_used, &produced);
        if (result == LIBDEFLATE_SUCCESS)
        {
          out.resize(produced);
          return;
        }
        if (result != LIBDEFLATE_INSUFFICIENT_SPACE)
        {
          out.clear();
          fail("corrupt or truncated zlib data");
        }
        if (capacity >= bound.size)
        {
          out.clear();
          failBeyond(bound);
        }
        // Comparing with half the bound keeps the doubling from overflowing and puts the last
        // attempt exactly on the bound: with a bound of 1000, 300 grows to 600 and then to 1000.
        capacity = capacity > bound.size / 2 ? bound.size : capacity * 2;
      }
    }

    void inflateZlib(std::string_view in, std::string& out, std::size_t first_size, const Bound& bound)
    {
      z_stream stream{};
      if (inflateInit(&stream) != Z_OK) fail("cannot initialise zlib");
      // Frees zlib's state on each exit, including the throws below.
      struct End
      {
        z_stream* s;
        ~End() { inflateEnd(s); }
      } end{&stream};

      out.resize(first_size);
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
      std::size_t in_left = in.size();
      std::size_t written = 0;
      for (;;)
      {
        // zlib counts in uInt, which may be narrower than size_t, so large buffers are passed in
        // chunks. next_in moves on by itself and is not set again.
        const uInt in_chunk = static_cast<uInt>(std::min<std::size_t>(in_left, std::numeric_limits<uInt>::max()));
        stream.avail_in = in_chunk;
        const uInt out_chunk =
            static_cast<uInt>(std::min<std::size_t>(out.size() - written, std::numeric_limits<uInt>::max()));
        // Set anew each round, because resize() may have moved the buffer.
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + written);
        stream.avail_out = out_chunk;
        const int result = ::inflate(&stream, Z_NO_FLUSH);
        in_left -= in_chunk - stream.avail_in;
        written += out_chunk - stream.avail_out;
        if (result == Z_STREAM_END) break;
        // Z_BUF_ERROR only says that no progress was possible; the checks below decide whether
        // output space or input ran out.
        if (result != Z_OK && result != Z_BUF_ERROR)
        {
          out.clear();
          fail("corrupt zlib data");
        }
        if (stream.avail_out == 0)
        {
          if (out.size() >= bound.size)
          {
            out.clear();
            failBeyond(bound);
          }
          out.resize(out.size() > bound.size / 2 ? bound.size : out.size() * 2);
        }
        else if (in_left == 0)
        {
          out.clear();
          fail("truncated zlib data");
        }
      }
      out.resize(written);
    }
  }

  std::size_t ZlibInflater::maxInflatedSize(std::size_t input_size)
  {
    // Deflate cannot expand by more than 1032:1 (a 258-byte match costs at least 2 bits).
    constexpr std::size_t kRatio = 1032;
    // Saturates instead of overflowing.
    if (input_size > std::numeric_limits<std::size_t>::max() / kRatio) return std::numeric_limits<std::size_t>::max();
    // For example, 10 input bytes give 10 * 1032 + 64 = 10384.
    return input_size * kRatio + 64;
  }

  void ZlibInflater::inflate(std::string_view in, std::string& out, std::size_t size_hint, Backend backend,
                             std::size_t limit)
  {
    out.clear();
    if (in.empty()) fail("empty zlib data");
    const std::size_t max_size = maxInflatedSize(in.size());
    // A limit of 0 means none. One at or above the ratio bound is dropped, so failBeyond() then
    // blames the data.
    const Bound bound = limit > 0 && limit < max_size ? Bound{limit, true} : Bound{max_size, false};
    // 100 input bytes without a hint start at 400, and a hint of 10 is raised to 64. The outer
    // min() comes last, so a limit of 50 starts at 50.
    const std::size_t first =
        std::min(bound.size, std::clamp<std::size_t>(size_hint > 0 ? size_hint : in.size() * 4, 64, max_size));
    if (backend == Backend::LIBDEFLATE)
      inflateLibdeflate(in, out, first, bound);
    else
      inflateZlib(in, out, first, bound);
  }
}
