#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Tarvex::Internal
{
  /// The one rule for texts in the suite's files (the XML formats and MSP): UTF-8 text that
  /// XML 1.0 can hold. Writers refuse other texts instead of altering them; the MSP reader
  /// refuses them where they enter.

  /// The length of the UTF-8 sequence that starts at `text[i]`, its code point in `code`; 0
  /// when the bytes are no well-formed UTF-8 (overlong forms, surrogates and values above
  /// U+10FFFF included) or the character is U+FFFE or U+FFFF, which XML 1.0 cannot hold.
  std::size_t decodeUTF8(std::string_view text, std::size_t i, char32_t& code);

  /// Whether `text` follows the rule: well-formed UTF-8 without U+FFFE and U+FFFF, and no
  /// control character other than tab, line feed and carriage return.
  bool isStorableText(std::string_view text);

  /// `text` for a message, which must itself be storable: at most 100 bytes, every byte that is
  /// no printable ASCII shown as "?", and "..." when longer.
  std::string printableText(std::string_view text);
}
