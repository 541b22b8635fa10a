#pragma once

#include <cstddef>

namespace Tarvex::NumberText
{
  /// How not-a-number and the infinities are spelled. Tables keep "nan", "inf" and "-inf";
  /// every file format of the suite writes the XML Schema spellings "NaN", "INF" and "-INF".
  enum class Spelling
  {
    table,
    xml_schema
  };

  /// Room for any text that shortest() writes.
  inline constexpr std::size_t max_size = 32;

  /// Writes at `out` the shortest text that reads back as exactly `value` ("0.1", "1e-300",
  /// "3"), the same in every locale, and returns the end of the text. A NaN is spelled alike
  /// whatever its sign bit. The float form is the shortest text of the float itself ("0.1" for
  /// 0.1f), not of its double.
  char* shortest(char* out, double value, Spelling spelling);
  char* shortest(char* out, float value, Spelling spelling);
}
