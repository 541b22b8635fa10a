/*
 * Decides which text XML can hold: decodeUTF8 reads one strictly valid character, isStorableText
 * walks a whole text with it, and printableText makes any text fit for an error message.
 */
#include <Tarvex/FORMAT/StoredText.h>

namespace Tarvex::Internal
{
  // Returns the number of bytes read, or 0 for an invalid sequence; i must lie inside the text. E2
  // 82 AC builds 0x2, then 0x82, then 0x20AC, and returns 3.
  std::size_t decodeUTF8(std::string_view text, std::size_t i, char32_t& code)
  {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    if (c < 0x80)
    {
      code = c;
      return 1;
    }
    if (c >= 0xC2 && c <= 0xDF)
    {
      length = 2;
      code = c & 0x1F;
    }
    else if (c >= 0xE0 && c <= 0xEF)
    {
      length = 3;
      code = c & 0x0F;
      if (c == 0xE0) low = 0xA0;  // no overlong forms
      if (c == 0xED) high = 0x9F; // no surrogates
    }
    else if (c >= 0xF0 && c <= 0xF4)
    {
      length = 4;
      code = c & 0x07;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F; // nothing above U+10FFFF
    }
    else
      return 0;
    // The length test comes first, so a sequence cut off by the end of the text is refused before
    // its missing bytes are read.
    if (i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 1; k < length; ++k)
    {
      if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
      code = (code << 6) | (byte(i + k) & 0x3F);
    }
    if (code == 0xFFFE || code == 0xFFFF) return 0;
    return length;
  }

  bool isStorableText(std::string_view text)
  {
    for (std::size_t i = 0; i < text.size();)
    {
      char32_t code = 0;
      const std::size_t length = decodeUTF8(text, i, code);
      if (length == 0 || (code < 0x20 && code != '\t' && code != '\n' && code != '\r')) return false;
      i += length;
    }
    return true;
  }

  std::string printableText(std::string_view text)
  {
    constexpr std::size_t shown = 100;
    std::string result(text.substr(0, shown));
    // This works byte by byte, so a two-byte character shows as two question marks.
    for (char& c : result)
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
    return text.size() > shown ? result + "..." : result;
  }
}
