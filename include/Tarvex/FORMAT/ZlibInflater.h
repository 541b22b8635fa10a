#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Tarvex
{
  /// Inflation of zlib streams (RFC 1950), as written by zlib's compress().
  class ZlibInflater
  {
  public:
    enum class Backend
    {
      LIBDEFLATE, ///< libdeflate's one-shot decompressor (the default; fastest)
      ZLIB        ///< zlib's streaming inflate
    };

    /// Replaces `out` by the inflated bytes of `in`. `size_hint` (the size the caller
    /// expects, 0 when unknown) only sizes the first buffer; it is clamped to what the
    /// input can possibly inflate to, so that a false hint cannot allocate without bound.
    /// `limit` (0: none) is the most bytes the caller accepts: a stream that inflates to
    /// more fails as soon as its output passes the limit, so memory stays within it.
    /// Throws Exception::ConversionError on a corrupt or truncated stream, or one over the limit.
    static void inflate(std::string_view in, std::string& out, std::size_t size_hint = 0,
                        Backend backend = Backend::LIBDEFLATE, std::size_t limit = 0);

    /// The largest output a deflate stream of `input_size` bytes can produce.
    static std::size_t maxInflatedSize(std::size_t input_size);
  };
}
