#pragma once

#include <string>
#include <string_view>

namespace Tarvex
{
  /// Decoding of Base64 text (RFC 4648, standard alphabet) into bytes.
  class Base64Decoder
  {
  public:
    /// Replaces `bytes` by the bytes of `text`. White space anywhere in the text is
    /// skipped; '=' padding is accepted only at the end. Throws Exception::ConversionError
    /// naming the first character that is not Base64, or a truncated final group.
    static void decode(std::string_view text, std::string& bytes);
  };
}
