#pragma once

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
}
