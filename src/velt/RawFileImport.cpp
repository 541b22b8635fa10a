#include "RawFileImport.h"

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/CONCEPT/LogStream.h>
#include <Tarvex/MATH/STATISTICS/NaNLastOrder.h>

#include <boost/lexical_cast.hpp>
#include <boost/regex.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <ostream>

namespace Tarvex::RawFileImport
{
  namespace
  {
    // Source text of the raw-file exceptions, as the tool reports them.
    constexpr const char* kSource = "src/velt/DriftRawIngest";

    std::ifstream openInput(const String& path)
    {
      std::ifstream file(path, std::ios::in | std::ios::binary);
      if (!file)
      {
        throw Exception::IOException(kSource, __LINE__, "<unknown>", path,
                                     "the file could not be opened for reading");
      }
      return file;
    }

    [[noreturn]] void throwReadError(const String& path, int line)
    {
      throw Exception::IOException(kSource, line, "<unknown>", path, "reading the file failed");
    }

    /// Big-endian numbers from a stream through a large buffer, whatever the host's byte order.
    /// A value that the end of the file cuts short is not delivered (the read returns false, and
    /// so does every read after it); a stream error throws Exception::IOException.
    class BigEndianReader
    {
    public:
      BigEndianReader(std::istream& in, const String& path) : in_(in), path_(path), buffer_(1 << 20) {}

      bool readInt32(std::int32_t& value)
      {
        if (!available_(4)) return false;
        value = static_cast<std::int32_t>(static_cast<std::uint32_t>(decode_(4)));
        return true;
      }

      bool readDouble(double& value)
      {
        if (!available_(8)) return false;
        value = std::bit_cast<double>(decode_(8));
        return true;
      }

      /// Passes over `bytes` bytes; false when the file ends first.
      bool skip(std::uint64_t bytes)
      {
        while (bytes > 0)
        {
          if (!available_(1)) return false;
          const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, end_ - begin_));
          begin_ += step;
          bytes -= step;
        }
        return true;
      }

    private:
      bool available_(std::size_t count)
      {
        return end_ - begin_ >= count || refill_(count);
      }

      std::uint64_t decode_(std::size_t count)
      {
        std::uint64_t value = 0;
        for (std::size_t k = 0; k < count; ++k) value = (value << 8) | buffer_[begin_ + k];
        begin_ += count;
        return value;
      }

      // Keeps the unread tail and reads behind it until `count` bytes are there or the file ends.
      bool refill_(std::size_t count)
      {
        std::copy(buffer_.begin() + begin_, buffer_.begin() + end_, buffer_.begin());
        end_ -= begin_;
        begin_ = 0;
        while (end_ < count && in_)
        {
          in_.read(reinterpret_cast<char*>(buffer_.data() + end_), static_cast<std::streamsize>(buffer_.size() - end_));
          end_ += static_cast<std::size_t>(in_.gcount());
          if (in_.bad()) throwReadError(path_, __LINE__);
        }
        if (end_ >= count) return true;
        begin_ = end_;  // the cut-off value is gone with the end of the file
        return false;
      }

      std::istream& in_;
      const String& path_;
      std::vector<unsigned char> buffer_;
      std::size_t begin_ = 0;
      std::size_t end_ = 0;
    };

    struct DatHeader
    {
      double set_sample_freq = 0.0;
      double true_sample_freq = 0.0;
      std::int32_t record_length = 0;
    };

    // Reads the header fields in turn, setting each one's meta value as it is read; false when
    // the file ends inside the header.
    bool readDatHeader(BigEndianReader& reader, PeakMap& map, std::ostream& out, DatHeader& header)
    {
      if (!reader.readDouble(header.set_sample_freq)) return false;
      map.setMetaValue("setSampleFreq", header.set_sample_freq);
      out << "setSampleFreq: " << header.set_sample_freq << std::endl;

      if (!reader.readDouble(header.true_sample_freq)) return false;
      map.setMetaValue("trueSampleFreq", header.true_sample_freq);
      out << "trueSampleFreq: " << header.true_sample_freq << std::endl;

      if (!reader.readInt32(header.record_length)) return false;
      map.setMetaValue("recordLength", static_cast<int>(header.record_length));
      out << "recLen: " << header.record_length << std::endl;
      return true;
    }

    double driftTime(std::size_t sample, double true_sample_freq)
    {
      return static_cast<double>(sample) / true_sample_freq * 1000.0;
    }

    // A drift axis needs a positive sample frequency that keeps every drift time finite (a
    // byte-swapped file reads as a tiny one); a negative record length would make the records
    // overlap.
    void checkDatHeader(const DatHeader& header, const String& path)
    {
      if (!(std::isfinite(header.true_sample_freq) && header.true_sample_freq > 0.0))
      {
        throw Exception::ParseError(kSource, __LINE__, "<unknown>", path,
                                    "the true sample frequency in the header is not a positive number (" +
                                        String(header.true_sample_freq) + ")");
      }
      if (header.record_length < 0)
      {
        throw Exception::ParseError(kSource, __LINE__, "<unknown>", path,
                                    "the record length in the header is negative (" +
                                        String(static_cast<int>(header.record_length)) + ")");
      }
      const std::size_t last_sample = header.record_length > 0 ? static_cast<std::size_t>(header.record_length) - 1 : 0;
      if (!std::isfinite(driftTime(last_sample, header.true_sample_freq)))
      {
        throw Exception::ParseError(kSource, __LINE__, "<unknown>", path,
                                    "the true sample frequency in the header (" + String(header.true_sample_freq) +
                                        ") is too small for a finite drift axis of " +
                                        String(static_cast<int>(header.record_length)) + " samples");
      }
    }

    void readDatRecords(BigEndianReader& reader, const DatHeader& header, PeakMap& map, std::ostream& out)
    {
      const double dead_time_ms = static_cast<double>(map.getMetaValue("dead_time_rt", DataValue(0.0))) * 1000.0;
      const double factor = intensityFactor(map.getMetaValue("intens_unit", DataValue("")).toString(),
                                            map.getMetaValue("U", DataValue(0.0)));
      const std::size_t record_length = static_cast<std::size_t>(header.record_length);
      // The header cannot be trusted with the allocation: a short file may claim huge records.
      const std::size_t reserve = std::min<std::size_t>(record_length, 1 << 16);

      std::int32_t time_stamp = 0;
      std::size_t count = 0;
      while (reader.readInt32(time_stamp))
      {
        if (time_stamp < dead_time_ms)
        {
          if (!reader.skip(static_cast<std::uint64_t>(record_length) * 8)) break;
          continue;
        }
        PeakMap::SpectrumType spectrum;
        spectrum.setRT((time_stamp - dead_time_ms) / 1000.0);
        spectrum.reserve(reserve);
        double sample = 0.0;
        for (std::size_t j = 0; j < record_length && reader.readDouble(sample); ++j)
        {
          spectrum.push_back(Peak1D(driftTime(j, header.true_sample_freq), static_cast<float>(sample * factor)));
        }
        ++count;
        if (count % 100 == 0) out << "." << std::flush;
        spectrum.setNativeID("scan=" + String(static_cast<unsigned long>(count)));
        map.push_back(std::move(spectrum));
      }
    }

    // A line echoed in a message: a binary file read as text can make one line of megabytes.
    std::string shortened(const std::string& line)
    {
      constexpr std::size_t shown = 200;
      return line.size() <= shown ? line : line.substr(0, shown) + "...";
    }

    double toNumber(const std::string& text, const String& path, std::size_t line_number, const std::string& line)
    {
      try
      {
        return boost::lexical_cast<double>(text);
      }
      catch (const boost::bad_lexical_cast&)
      {
        throw Exception::ParseError(kSource, __LINE__, "<unknown>", line,
                                    "'" + String(text) + "' is no number in line " +
                                        String(static_cast<unsigned long>(line_number)) + " of '" + path + "'");
      }
    }
  }

  void loadDatFile(const String& path, PeakMap& map, std::ostream& out)
  {
    out << "reading: " << std::endl;
    std::ifstream file = openInput(path);
    BigEndianReader reader(file, path);
    DatHeader header;
    if (readDatHeader(reader, map, out, header))
    {
      checkDatHeader(header, path);
      out << "reading spectra: ";
      readDatRecords(reader, header, map, out);
    }
    else
    {
      Log_warn << "Warning: the file '" << path << "' ends inside its header; it holds no spectra." << std::endl;
    }
    out << "\n";
  }

  bool matchCsvDataLine(const std::string& line, std::string& drift_time, std::string& intensity)
  {
    // The grammar's classes follow each other without overlap, so the greedy parse is the only
    // one: possessive quantifiers give the same matches without backtracking, which on a long
    // run of digits without ";" would grow beyond the regex library's complexity limit.
    static const boost::regex data_line(R"((-?+\d++\.?+\d*+[eE]?+[-+]?+[0-9]*+);(-?+\d++\.?+\d*+[eE]?+[-+]?+[0-9]*+).*)",
                                        boost::regex::perl);
    boost::smatch match;
    if (!boost::regex_match(line, match, data_line)) return false;
    drift_time = match[1].str();
    intensity = match[2].str();
    return true;
  }

  void loadCsvFile(const String& path, PeakMap& map, std::ostream& out)
  {
    out << "reading: " << std::endl;
    std::ifstream file = openInput(path);
    out << "reading spectra: ";

    const double factor = intensityFactor(map.getMetaValue("intens_unit", DataValue("")).toString(),
                                          map.getMetaValue("U", DataValue(0.0)));
    PeakMap::SpectrumType spectrum;
    std::string line, drift_time_text, intensity_text;
    std::size_t line_number = 0;
    while (std::getline(file, line))
    {
      ++line_number;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (matchCsvDataLine(line, drift_time_text, intensity_text))
      {
        const double drift_time_s = toNumber(drift_time_text, path, line_number, line);
        const double intensity = toNumber(intensity_text, path, line_number, line);
        spectrum.push_back(Peak1D(drift_time_s * 1000.0, static_cast<float>(intensity * factor)));
      }
      else
      {
        out << "Could not read data from line: " << shortened(line) << " (line "
            << static_cast<unsigned long>(line_number) << ")\n";
      }
      if (line_number % 100 == 0) out << "." << std::flush;
    }
    if (file.bad()) throwReadError(path, __LINE__);

    out << "\n";
    // Numbered like the first record of a .dat file: a bare "scan=" is no valid mzML id.
    spectrum.setNativeID("scan=1");
    map.push_back(std::move(spectrum));
  }

  double intensityFactor(const String& intens_unit, double u)
  {
    const double factor = intens_unit == "V" ? 1000.0 : 1.0;
    return u < 0.0 ? -factor : factor;
  }

  double medianOfSorted(const std::vector<double>& sorted)
  {
    const std::size_t middle = sorted.size() / 2;
    if (sorted.size() % 2 == 1) return sorted[middle];
    return (sorted[middle - 1] + sorted[middle]) / 2.0;
  }

  double determineBaseline(const PeakMap& map)
  {
    std::vector<double> medians;
    std::vector<double> window;
    for (const auto& spectrum : map)
    {
      window.clear();
      for (const Peak1D& peak : spectrum)
      {
        if (peak.getPos() > 0.5 && peak.getPos() < 1.5) window.push_back(peak.getIntensity());
      }
      if (window.empty()) continue;
      Math::sortNaNLast(window);
      medians.push_back(medianOfSorted(window));
    }
    Math::sortNaNLast(medians);

    const double given = map.getMetaValue("B", DataValue(0.0));
    if (given == 0.0 && !medians.empty()) return medianOfSorted(medians);
    return given;
  }

  void subtractBaseline(PeakMap& map, double baseline)
  {
    for (auto& spectrum : map)
    {
      for (Peak1D& peak : spectrum)
      {
        const double corrected = static_cast<double>(peak.getIntensity()) - baseline;
        peak.setIntensity(corrected < 0.0 ? 0.0f : static_cast<float>(corrected));
      }
    }
  }

  String fileExtension(const String& path)
  {
    const std::size_t dot = path.rfind('.');
    return dot == String::npos ? String() : String(path.substr(dot));
  }
}
