/*
 * Converts between the UTF-16 text of the XML parser and byte strings. The convert overloads
 * accept any text, narrowing pure ASCII directly and leaving the rest to Qt, while appendASCII
 * narrows without decoding and so suits only text known to be ASCII.
 */
#include <Tarvex/FORMAT/HANDLERS/StringManager.h>

#include <QString>

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <xercesc/util/XMLString.hpp>

namespace Tarvex::Internal
{
  String StringManager::convert(const XMLCh* chars)
  {
    if (chars == nullptr) return String();
    return convert(chars, xercesc::XMLString::stringLen(chars));
  }

  String StringManager::convert(const XMLCh* chars, XMLSize_t length)
  {
    String result;
    result.resize(length);
    for (XMLSize_t i = 0; i < length; ++i)
    {
      // The first unit outside ASCII discards the partial result and decodes the whole text from
      // its start, so surrogate pairs stay together.
      if (chars[i] >= 0x80)
        return String(QString::fromUtf16(reinterpret_cast<const char16_t*>(chars), static_cast<qsizetype>(length)));
      result[i] = static_cast<char>(chars[i]);
    }
    return result;
  }

  void StringManager::appendASCII(const XMLCh* chars, XMLSize_t length, String& result)
  {
    // Narrow through a small buffer: appending it copies once, where resizing the target
    // first would also clear it.
    constexpr std::size_t kChunk = 4096;
    char buffer[kChunk];
    while (length > 0)
    {
      // 5000 units take two rounds, 4096 and 904; with SSE2 the second packs 896 units and leaves
      // 8 to the scalar loop.
      const std::size_t n = std::min<std::size_t>(length, kChunk);
      std::size_t i = 0;
#if defined(__SSE2__)
      for (; i + 16 <= n; i += 16)
      {
        // Saturating pack: 0x80..0xFF stay, anything above becomes 0xFF; none is ASCII.
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + i));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + i + 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer + i), _mm_packus_epi16(low, high));
      }
#endif
      for (; i < n; ++i) buffer[i] = chars[i] < 0x100 ? static_cast<char>(chars[i]) : static_cast<char>(0xFF);
      result.append(buffer, n);
      chars += n;
      length -= n;
    }
  }

  std::u16string StringManager::fromASCII(const char* name)
  {
    std::u16string result;
    // Without the step through unsigned char, byte 0xE9 would become 0xFFE9 where char is signed.
    for (; *name != '\0'; ++name) result.push_back(static_cast<char16_t>(static_cast<unsigned char>(*name)));
    return result;
  }
}
