#pragma once

#include <Tarvex/DATASTRUCTURES/String.h>
#include <Tarvex/KERNEL/MSExperiment.h>

#include <iosfwd>

namespace Tarvex
{
  /// The binary record file of an IMS instrument (.dat).
  class IMSDatFile
  {
  public:
    /// The fewest samples a record may hold.
    static constexpr int min_record_length = 2;

    /// What a .dat file must hold, for messages about a file that gave no spectrum.
    static const char* const layout;

    /// Reads `path` into `map`, one spectrum per record.
    ///
    /// Layout, all numbers big-endian: set sample frequency (double), true sample frequency in
    /// samples per second (double), record length n (int32), then records of an int32 time stamp
    /// in ms followed by n doubles. Sample j lies at drift time j / trueSampleFreq * 1000 ms.
    /// Records stamped before the dead time ("dead_time_rt", s) are skipped; the others get the
    /// retention time (t - dead time) in seconds. The header values become the meta values
    /// "setSampleFreq", "trueSampleFreq" and "recordLength" as far as the file holds them.
    /// Intensities are converted by "intens_unit" and "U" of the map (IMSRawFile::intensityFactor).
    /// Progress goes to `out`. Throws Exception::IOException when the file cannot be opened or
    /// read, Exception::ParseError for a header that cannot describe a drift axis (a sample
    /// frequency that is not a positive number, fewer than min_record_length samples a record),
    /// Exception::OutOfMemory naming the file. Every spectrum takes at least one record of the
    /// file, so their number is bounded by its size, whatever the header says.
    static void load(const String& path, PeakMap& map, std::ostream& out);

  private:
    static void read(const String& path, PeakMap& map, std::ostream& out);
  };
}
