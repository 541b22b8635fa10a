#pragma once

#include <Tarvex/DATASTRUCTURES/String.h>
#include <Tarvex/KERNEL/MSExperiment.h>

#include <iosfwd>
#include <string>

namespace Tarvex
{
  /// The two-column text file of an IMS instrument (.csv): drift time in s; intensity.
  class IMSCsvFile
  {
  public:
    /// What a .csv file must hold, for messages about a file that gave no spectrum.
    static const char* const layout;

    /// Whether the whole `line` matches the data-line grammar (Perl syntax)
    /// (-?\d+\.?\d*[eE]?[-+]?[0-9]*);(-?\d+\.?\d*[eE]?[-+]?[0-9]*).* and, if so, the texts of its
    /// two numbers. Linear in the length of the line.
    static bool matchDataLine(const std::string& line, std::string& drift_time, std::string& intensity);

    /// Reads `path` into one spectrum of `map` (native ID "scan=1", no retention time).
    /// Lines (read by LineReader) that are no data lines are reported to `out` with their number
    /// and skipped; CRLF, LF and CR line ends read alike. Intensities are converted like those of
    /// IMSDatFile. Throws Exception::IOException when the file cannot be opened or read,
    /// Exception::ParseError naming the line when a data line holds a value that is no number or
    /// a line is longer than LineReader::kMaxLineLength, Exception::OutOfMemory naming the file.
    static void load(const String& path, PeakMap& map, std::ostream& out);

  private:
    static void read(const String& path, PeakMap& map, std::ostream& out);
  };
}
