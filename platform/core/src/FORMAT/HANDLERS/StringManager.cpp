/*
 * Converts between the UTF-16 text of Xerces and byte strings, copying plain ASCII unit by unit
 * and handing text with other characters to Qt.
 */
#include <Tarvex/FORMAT/HANDLERS/StringManager.h>

#include <QString>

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
      // One character outside ASCII discards the partial copy and converts the whole text again
      // from its start.
      if (chars[i] >= 0x80)
        return String(QString::fromUtf16(reinterpret_cast<const char16_t*>(chars), static_cast<qsizetype>(length)));
      result[i] = static_cast<char>(chars[i]);
    }
    return result;
  }

  void StringManager::appendASCII(const XMLCh* chars, XMLSize_t length, String& result)
  {
    const std::size_t start = result.size();
    result.resize(start + length);
    char* out = result.data() + start;
    for (XMLSize_t i = 0; i < length; ++i)
    {
      const XMLCh c = chars[i];
      // Each non-ASCII unit becomes the byte 0x80, so exactly length bytes are appended: 'a', 0xE9
      // gives 'a', 0x80.
      out[i] = c < 0x80 ? static_cast<char>(c) : static_cast<char>(0x80);
    }
  }

  std::u16string StringManager::fromASCII(const char* name)
  {
    std::u16string result;
    // Without the unsigned char step, a byte such as 0xE9 could sign-extend to 0xFFE9.
    for (; *name != '\0'; ++name) result.push_back(static_cast<char16_t>(static_cast<unsigned char>(*name)));
    return result;
  }
}
