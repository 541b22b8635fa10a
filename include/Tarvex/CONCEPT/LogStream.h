#pragma once

#include <ostream>

namespace Tarvex
{
  /// The library's log channels: information to standard output, warnings and errors to
  /// standard error. Programs print their own result lines to standard output as well, so
  /// nothing else (progress in particular) may write there.
  std::ostream& logInfoStream();
  std::ostream& logWarnStream();
  std::ostream& logErrorStream();
  /// Debug text (standard error), shown only while the debug level is 1 or more; the
  /// framework's -debug option sets the level.
  std::ostream& logDebugStream();
  int getDebugLevel();
  void setDebugLevel(int level);
}

#define Log_info ::Tarvex::logInfoStream()
#define Log_warn ::Tarvex::logWarnStream()
#define Log_error ::Tarvex::logErrorStream()
#define Log_debug ::Tarvex::logDebugStream()
