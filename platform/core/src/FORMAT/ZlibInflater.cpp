/*
 * Inflates zlib data of unknown output size with either libdeflate or zlib. The entry point
 * derives a first buffer size from the caller's hint or the input length, and an upper bound from
 * the largest ratio Deflate can reach. Both backends double the buffer until the stream fits and
 * fail once that bound is used up, so corrupt input cannot make memory grow without limit. Errors
 * in the data surface as ConversionError.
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
      // A libdeflate decompressor must not serve two calls at once. This one is reused by later
      // calls on the same thread and freed when the thread ends.
      thread_local std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(
          libdeflate_alloc_decompressor());
      if (!decompressor) throw Exception::OutOfMemory(__FILE__, __LINE__, "ZlibInflater::inflate");
      return decompressor.get();
    }

    void inflateLibdeflate(std::string_view in, std::string& out, std::size_t first_size, std::size_t max_size)
    {
      // libdeflate cannot resume, so each retry decompresses from the start into a larger buffer.
      // For 100 input bytes without a hint the sizes are 400, 800, 1600 and so on, up to 103264.
      std::size_t capacity = first_size;
      for (;;)
      {
        out.resize(capacity);
        std::size_t in_used = 0;
        std::size_t produced = 0;
        // Passing &produced lets output shorter than the buffer count as success; the resize below
        // then trims the rest.
        const libdeflate_result result = libdeflate_zlib_decompress_ex(
            threadDecompressor(), in.data(), in.size(), out.data(), out.size(), &in_used, &produced);
        if (result == LIBDEFLATE_SUCCESS)
        {
          out.resize(produced);
          return;
        }
        if (result != LIBDEFLATE_INSUFFICIENT_SPACE || capacity >= max_size)
        {
          out.clear();
          fail("corrupt or truncated zlib data");
        }
        capacity = std::min(max_size, capacity * 2);
      }
    }

    void inflateZlib(std::string_view in, std::string& out, std::size_t first_size, std::size_t max_size)
    {
      z_stream stream{};
      if (inflateInit(&stream) != Z_OK) fail("cannot initialise zlib");
      // Declared only after inflateInit has succeeded, so that inflateEnd runs on each way out,
      // including the throws in the loop.
      struct End
      {
        z_stream* s;
        ~End() { inflateEnd(s); }
      } end{&stream};

      out.resize(first_size);
      // zlib only reads the input, so the const_cast does no harm. It advances next_in itself,
      // whereas next_out is set in each round because resize may move the buffer.
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
      std::size_t in_left = in.size();
      std::size_t written = 0;
      for (;;)
      {
        // zlib counts in uInt, which can be narrower than size_t, so larger buffers are passed in
        // pieces.
        const uInt in_chunk = static_cast<uInt>(std::min<std::size_t>(in_left, std::numeric_limits<uInt>::max()));
        stream.avail_in = in_chunk;
        const uInt out_chunk =
            static_cast<uInt>(std::min<std::size_t>(out.size() - written, std::numeric_limits<uInt>::max()));
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + written);
        stream.avail_out = out_chunk;
        const int result = ::inflate(&stream, Z_NO_FLUSH);
        in_left -= in_chunk - stream.avail_in;
        written += out_chunk - stream.avail_out;
        if (result == Z_STREAM_END) break;
        // Z_BUF_ERROR only says that no progress was possible. The tests below decide whether
        // output room or input was lacking.
        if (result != Z_OK && result != Z_BUF_ERROR) fail("corrupt zlib data");
        if (stream.avail_out == 0)
        {
          if (out.size() >= max_size) fail("corrupt zlib data (inflates beyond any possible size)");
          out.resize(std::min(max_size, out.size() * 2));
        }
        else if (in_left == 0)
        {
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
    // Saturates instead of letting the product wrap round to a small bound.
    if (input_size > std::numeric_limits<std::size_t>::max() / kRatio) return std::numeric_limits<std::size_t>::max();
    return input_size * kRatio + 64;
  }

  void ZlibInflater::inflate(std::string_view in, std::string& out, std::size_t size_hint, Backend backend)
  {
    out.clear();
    if (in.empty()) fail("empty zlib data");
    const std::size_t max_size = maxInflatedSize(in.size());
    // Ten input bytes without a hint ask for 40 and get the minimum of 64. As the input is not
    // empty, max_size is at least 1096 and the clamp bounds are in order.
    const std::size_t first = std::clamp<std::size_t>(size_hint > 0 ? size_hint : in.size() * 4, 64, max_size);
    if (backend == Backend::LIBDEFLATE)
      inflateLibdeflate(in, out, first, max_size);
    else
      inflateZlib(in, out, first, max_size);
  }
}
