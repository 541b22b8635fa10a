/*
 * Writes floating-point numbers as their shortest round-trip text into a caller's buffer of at
 * least max_size characters. The result has no terminating null; the returned pointer marks its
 * end.
 */
#include <Tarvex/DATASTRUCTURES/NumberText.h>

#include <charconv>
#include <cmath>
#include <cstring>

namespace Tarvex::NumberText
{
  namespace
  {
    char* spell(char* out, const char* text)
    {
      const std::size_t length = std::strlen(text);
      std::memcpy(out, text, length);
      return out + length;
    }

    template <typename Floating>
    char* shortestText(char* out, Floating value, Spelling spelling)
    {
      const bool schema = spelling == Spelling::xml_schema;
      if (std::isnan(value)) return spell(out, schema ? "NaN" : "nan");
      if (std::isinf(value))
      {
        if (value > 0) return spell(out, schema ? "INF" : "inf");
        return spell(out, schema ? "-INF" : "-inf");
      }
      // Floating stays float for float input: 0.1f gives "0.1", while widening it to double first
      // would give 0.10000000149011612.
      return std::to_chars(out, out + max_size, value).ptr;
    }
  }

  char* shortest(char* out, double value, Spelling spelling) { return shortestText(out, value, spelling); }
  char* shortest(char* out, float value, Spelling spelling) { return shortestText(out, value, spelling); }
}
