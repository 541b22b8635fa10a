/*
 * Fills the base exception with source position, name and message; the shorter constructor
 * delegates with default texts.
 */
#include <Tarvex/CONCEPT/Exception.h>

namespace Tarvex::Exception
{
  BaseException::BaseException(const char* file, int line, const char* function, const String& name,
                               const String& message)
      : file_(file ? file : "<unknown>"), line_(line), function_(function ? function : "<unknown>"),
        name_(name), what_(message)
  {
  }

  BaseException::BaseException(const char* file, int line, const char* function)
      : BaseException(file, line, function, "BaseException", "unknown error")
  {
  }
}
