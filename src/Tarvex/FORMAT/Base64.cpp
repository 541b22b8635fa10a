/*
 * Joins a list of strings into one byte block and encodes it as Base64, optionally compressing the
 * block first.
 */
#include <Tarvex/FORMAT/Base64.h>

namespace Tarvex
{
  // Indexed by a 6-bit value: 0 gives 'A', 26 gives 'a' and 63 gives '/'.
  const char Base64::encoder_[64] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P',
                                     'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', 'a', 'b', 'c', 'd', 'e', 'f',
                                     'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q', 'r', 's', 't', 'u', 'v',
                                     'w', 'x', 'y', 'z', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '+', '/'};

  void Base64::encodeStrings(const std::vector<String>& in, String& out, bool zlib_compression,
                             bool append_null_byte) const
  {
    out.clear();
    // An empty list gives empty text even when compression is requested.
    if (in.empty()) return;
    std::string joined;
    for (const String& text : in)
    {
      joined += text;
      // The null bytes mark where each string ends: "a" and "bc" become the five bytes a, 0, b, c,
      // 0.
      if (append_null_byte) joined.push_back('\0');
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(joined.data());
    if (!zlib_compression)
    {
      encodeBytes(bytes, joined.size(), out);
      return;
    }
    std::string compressed;
    compressBytes(bytes, joined.size(), compressed);
    encodeBytes(reinterpret_cast<const unsigned char*>(compressed.data()), compressed.size(), out);
  }
}
