#pragma once

#include <Tarvex/DATASTRUCTURES/String.h>

#include <xercesc/util/XercesDefs.hpp>

namespace Tarvex::Internal
{
  /// Conversion of the parser's UTF-16 text (XMLCh) into the library's UTF-8 text.
  class StringManager
  {
  public:
    /// The text as UTF-8 (ASCII is copied directly; other text goes through Qt).
    static String convert(const XMLCh* chars);
    static String convert(const XMLCh* chars, XMLSize_t length);

    /// Appends `length` characters narrowed to single bytes: for Base64 and other ASCII
    /// payloads, far cheaper than transcoding. A character beyond ASCII becomes a byte of
    /// 0x80 or above, which no ASCII grammar accepts, so it cannot pass for valid data.
    static void appendASCII(const XMLCh* chars, XMLSize_t length, String& result);

    /// The parser's UTF-16 form of an ASCII name (for comparing element and attribute
    /// names without converting every name of the document).
    static std::u16string fromASCII(const char* name);

    /// Releases working memory; the converter keeps none between calls.
    void clear() {}
  };
}
