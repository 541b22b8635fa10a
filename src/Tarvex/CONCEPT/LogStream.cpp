/*
 * Maps log levels to standard streams, and sends debug output to a discarding stream while the
 * debug level is below 1.
 */
#include <Tarvex/CONCEPT/LogStream.h>

#include <iostream>
#include <streambuf>

namespace Tarvex
{
  namespace
  {
    class NullBuffer : public std::streambuf
    {
    protected:
      // Reporting success keeps the discarding stream from entering an error state.
      int overflow(int c) override { return traits_type::not_eof(c); }
      std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
    };

    int debug_level = 0;
  }

  std::ostream& logInfoStream() { return std::cout; }
  std::ostream& logWarnStream() { return std::cerr; }
  std::ostream& logErrorStream() { return std::cerr; }

  std::ostream& logDebugStream()
  {
    static NullBuffer null_buffer;
    static std::ostream null_stream(&null_buffer);
    // The level is read on each call, so a change by setDebugLevel takes effect at the next one.
    return debug_level >= 1 ? std::cerr : null_stream;
  }

  int getDebugLevel() { return debug_level; }
  void setDebugLevel(int level) { debug_level = level; }
}
