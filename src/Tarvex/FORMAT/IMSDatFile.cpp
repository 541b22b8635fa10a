#include <Tarvex/FORMAT/IMSDatFile.h>

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/CONCEPT/LogStream.h>
#include <Tarvex/FORMAT/File.h>
#include <Tarvex/FORMAT/IMSRawFile.h>
#include <Tarvex/METADATA/MetaValueKeys.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <ostream>
#include <vector>

namespace Tarvex
{
  namespace
  {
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

      /// Reads up to `count` doubles into `out`, as many as the file still holds in full, and
      /// returns their number; byte order is reversed a block at a time.
      std::size_t readDoubles(double* out, std::size_t count)
      {
        std::size_t done = 0;
        while (done < count && available_(8))
        {
          const std::size_t block = std::min(count - done, (end_ - begin_) / 8);
          const unsigned char* bytes = buffer_.data() + begin_;
          for (std::size_t k = 0; k < block; ++k)
          {
            std::uint64_t raw;
            std::memcpy(&raw, bytes + 8 * k, 8);
            if constexpr (std::endian::native == std::endian::little) raw = __builtin_bswap64(raw);
            out[done + k] = std::bit_cast<double>(raw);
          }
          begin_ += 8 * block;
          done += block;
        }
        return done;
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
          if (in_.bad()) IMSRawFile::throwReadError(path_, __LINE__);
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
      map.setMetaValue(MetaValueKeys::set_sample_frequency, header.set_sample_freq);
      out << "setSampleFreq: " << header.set_sample_freq << std::endl;

      if (!reader.readDouble(header.true_sample_freq)) return false;
      map.setMetaValue(MetaValueKeys::true_sample_frequency, header.true_sample_freq);
      out << "trueSampleFreq: " << header.true_sample_freq << std::endl;

      if (!reader.readInt32(header.record_length)) return false;
      map.setMetaValue(MetaValueKeys::record_length, static_cast<int>(header.record_length));
      out << "recLen: " << header.record_length << std::endl;
      return true;
    }

    double driftTime(std::size_t sample, double true_sample_freq)
    {
      return static_cast<double>(sample) / true_sample_freq * 1000.0;
    }

    // A drift axis needs a positive sample frequency that keeps every drift time finite (a
    // byte-swapped file reads as a tiny one) and at least two samples a record: with fewer every
    // 4-byte time stamp (or every 12 bytes) of any file would become a spectrum of its own.
    void checkDatHeader(const DatHeader& header, const String& path)
    {
      if (!(std::isfinite(header.true_sample_freq) && header.true_sample_freq > 0.0))
      {
        throw Exception::ParseError(IMSRawFile::exception_source, __LINE__, "<unknown>", path,
                                    "the true sample frequency in the header is not a positive number (" +
                                        String(header.true_sample_freq) + ")");
      }
      if (header.record_length < IMSDatFile::min_record_length)
      {
        throw Exception::ParseError(IMSRawFile::exception_source, __LINE__, "<unknown>", path,
                                    "the record length in the header is " +
                                        String(static_cast<int>(header.record_length)) +
                                        "; a drift spectrum needs records of at least " +
                                        String(IMSDatFile::min_record_length) + " samples");
      }
      const std::size_t last_sample = static_cast<std::size_t>(header.record_length) - 1;
      if (!std::isfinite(driftTime(last_sample, header.true_sample_freq)))
      {
        throw Exception::ParseError(IMSRawFile::exception_source, __LINE__, "<unknown>", path,
                                    "the true sample frequency in the header (" + String(header.true_sample_freq) +
                                        ") is too small for a finite drift axis of " +
                                        String(static_cast<int>(header.record_length)) + " samples");
      }
    }

    void readDatRecords(BigEndianReader& reader, const DatHeader& header, PeakMap& map, std::ostream& out)
    {
      const double dead_time_ms = static_cast<double>(map.getMetaValue(MetaValueKeys::dead_time, DataValue(0.0))) * 1000.0;
      const double factor = IMSRawFile::intensityFactor(map);
      const std::size_t record_length = static_cast<std::size_t>(header.record_length);
      // The header cannot be trusted with the allocation: a short file may claim huge records.
      const std::size_t reserve = std::min<std::size_t>(record_length, 1 << 16);

      std::int32_t time_stamp = 0;
      std::size_t count = 0;
      std::vector<double> samples;      // one record's values
      std::vector<double> drift_times;  // grows with the longest record read so far
      while (reader.readInt32(time_stamp))
      {
        if (time_stamp < dead_time_ms)
        {
          if (!reader.skip(static_cast<std::uint64_t>(record_length) * 8)) break;
          continue;
        }
        PeakMap::SpectrumType spectrum;
        spectrum.setRT((time_stamp - dead_time_ms) / 1000.0);
        // Read in slices, so that a short file claiming huge records allocates no more than it holds.
        samples.clear();
        for (std::size_t read = 0; read < record_length;)
        {
          const std::size_t slice = std::min(record_length - read, reserve);
          samples.resize(read + slice);
          const std::size_t got = reader.readDoubles(samples.data() + read, slice);
          read += got;
          samples.resize(read);
          if (got < slice) break;
        }
        for (std::size_t j = drift_times.size(); j < samples.size(); ++j)
          drift_times.push_back(driftTime(j, header.true_sample_freq));
        spectrum.resize(samples.size());
        for (std::size_t j = 0; j < samples.size(); ++j)
          spectrum[j] = Peak1D(drift_times[j], static_cast<float>(samples[j] * factor));
        ++count;
        if (count % 100 == 0) out << "." << std::flush;
        spectrum.setNativeID("scan=" + String(static_cast<unsigned long>(count)));
        map.push_back(std::move(spectrum));
      }
    }
  }

  const char* const IMSDatFile::layout =
      "a header of the set and the true sample frequency (big-endian 8-byte doubles, samples per second) and "
      "the record length n (a big-endian 4-byte integer, at least 2), then records of a big-endian 4-byte "
      "time stamp in ms and n big-endian 8-byte doubles";

  void IMSDatFile::load(const String& path, PeakMap& map, std::ostream& out)
  {
    File::whileReading(path, [&] { read(path, map, out); });
  }

  void IMSDatFile::read(const String& path, PeakMap& map, std::ostream& out)
  {
    out << "reading: " << std::endl;
    std::ifstream file = IMSRawFile::openInput(path);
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

}
