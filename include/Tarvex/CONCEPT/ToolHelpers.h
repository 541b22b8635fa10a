#pragma once

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/DATASTRUCTURES/String.h>

namespace Tarvex
{
  /// The pieces of `text` between occurrences of `separator`, in order ("V,mV" -> V, mV).
  /// An empty text gives an empty list.
  inline StringList makeStringList(const String& text, char separator = ',')
  {
    StringList pieces;
    text.split(separator, pieces, false);
    return pieces;
  }

  /// The elements joined by `glue`; empty for an empty list.
  inline String joinStrings(const StringList& list, const String& glue)
  {
    String result;
    result.concatenate(list.begin(), list.end(), glue);
    return result;
  }

  /// The one character of a field-separator option; any other length raises InvalidValue,
  /// reported at `source` and `line`.
  inline char singleCharacterSeparator(const String& text, const char* source, int line)
  {
    if (text.size() != 1)
      throw Exception::InvalidValue(source, line, "<unknown>", "provided invalid separator String -- must be single character",
                                    text);
    return text[0];
  }
}
