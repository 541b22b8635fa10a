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

  /// Why `separator` cannot separate the fields of a table, or nothing when it can. A table
  /// holds numbers in the shortest text of String ("-1.5e+20", "inf", "nan", "NaN", "NA"),
  /// words and quoted fields, so a letter, a digit, '.', '+', '-', a double quote or a line
  /// break would split or end its fields; a byte above 127 is part of a multi-byte character.
  inline const char* separatorProblem(char separator)
  {
    const auto c = static_cast<unsigned char>(separator);
    if (c > 127) return "must be single character";
    if ((c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-')
      return "must not be a digit, '.', '+' or '-', which are parts of numbers";
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
      return "must not be a letter, which is part of numbers (1e-05, inf, nan) and of the table's words";
    if (c == '"') return "must not be a double quote, which opens quoted fields";
    if (c == '\n' || c == '\r') return "must not be a line break, which ends the row";
    return nullptr;
  }

  /// The one character of a field-separator option. Any other length, and a character that
  /// separatorProblem refuses, raise InvalidValue reported at `source` and `line`.
  inline char singleCharacterSeparator(const String& text, const char* source, int line)
  {
    const char* problem = text.size() != 1 ? "must be single character" : separatorProblem(text[0]);
    if (problem)
    {
      throw Exception::InvalidValue(source, line, "<unknown>",
                                    String("provided invalid separator String -- ") + problem, text);
    }
    return text[0];
  }
}
