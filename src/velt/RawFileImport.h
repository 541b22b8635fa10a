#pragma once

#include <Tarvex/DATASTRUCTURES/String.h>
#include <Tarvex/KERNEL/MSExperiment.h>

#include <iosfwd>
#include <string>
#include <vector>

namespace Tarvex::RawFileImport
{
  /// Reads an instrument's binary record file into `map`, one spectrum per record.
  ///
  /// Layout, all numbers big-endian: set sample frequency (double), true sample frequency in
  /// samples per second (double), record length n (int32), then records of an int32 time stamp
  /// in ms followed by n doubles. Sample j lies at drift time j / trueSampleFreq * 1000 ms.
  /// Records stamped before the dead time ("dead_time_rt", s) are skipped; the others get the
  /// retention time (t - dead time) in seconds. The header values become the meta values
  /// "setSampleFreq", "trueSampleFreq" and "recordLength" as far as the file holds them.
  /// Intensities are converted by "intens_unit" and "U" of the map (see convertIntensity).
  /// Progress goes to `out`. Throws Exception::IOException when the file cannot be opened or
  /// read, Exception::ParseError for a header that cannot describe a drift axis.
  void loadDatFile(const String& path, PeakMap& map, std::ostream& out);

  /// Whether the whole `line` matches the data-line grammar (Perl syntax)
  /// (-?\d+\.?\d*[eE]?[-+]?[0-9]*);(-?\d+\.?\d*[eE]?[-+]?[0-9]*).* and, if so, the texts of its
  /// two numbers. Linear in the length of the line.
  bool matchCsvDataLine(const std::string& line, std::string& drift_time, std::string& intensity);

  /// Reads a two-column text file (drift time in s; intensity) into one spectrum of `map`
  /// (native ID "scan=1", no retention time).
  /// Lines that are no data lines are reported to `out` with their number and skipped; CRLF and
  /// LF line ends read alike. Throws Exception::IOException when the file cannot be opened or read, and
  /// Exception::ParseError naming the line when a data line holds a value that is no number.
  void loadCsvFile(const String& path, PeakMap& map, std::ostream& out);

  /// Multiplier of the raw intensities: 1000 for the unit "V" (volts to millivolts), else 1;
  /// negated when the potential difference `u` is negative.
  double intensityFactor(const String& intens_unit, double u);

  /// Median of an ascending list: the middle element, or the mean of the two middle ones.
  /// The list must not be empty.
  double medianOfSorted(const std::vector<double>& sorted);

  /// The baseline of `map`: its meta value "B" unless that is exactly 0, in which case the
  /// median over all spectra of each spectrum's median intensity strictly between 0.5 and
  /// 1.5 ms (0 when no spectrum has peaks there). Both medians order NaN after every number.
  double determineBaseline(const PeakMap& map);

  /// Subtracts `baseline` from every intensity, clamping results below 0 to 0.
  void subtractBaseline(PeakMap& map, double baseline);

  /// The text from the last "." of `path` to its end; empty when there is no ".".
  String fileExtension(const String& path);
}
