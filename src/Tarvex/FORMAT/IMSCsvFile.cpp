#include <Tarvex/FORMAT/IMSCsvFile.h>

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/FORMAT/File.h>
#include <Tarvex/FORMAT/IMSRawFile.h>
#include <Tarvex/FORMAT/LineReader.h>

#include <boost/lexical_cast.hpp>
#include <boost/regex.hpp>

#include <ostream>

namespace Tarvex
{
  namespace
  {
    // A line or field echoed in a message is shortened: a binary file read as text, or a run of
    // digits, can make one line of megabytes.
    String shortened(const std::string& text) { return LineReader::shortened(text, 200); }

    double toNumber(const std::string& text, const String& path, std::size_t line_number, const std::string& line)
    {
      try
      {
        return boost::lexical_cast<double>(text);
      }
      catch (const boost::bad_lexical_cast&)
      {
        throw Exception::ParseError(IMSRawFile::exception_source, __LINE__, "<unknown>", shortened(line),
                                    "'" + shortened(text) + "' is no number in line " +
                                        String(static_cast<unsigned long>(line_number)) + " of '" + path + "'");
      }
    }

    /// The next line of the file; a failed read is the raw readers' IOException.
    bool nextLine(LineReader& lines, String& line, const String& path)
    {
      try
      {
        return lines.next(line);
      }
      catch (const Exception::IOException&)
      {
        IMSRawFile::throwReadError(path, __LINE__);
      }
    }
  }

  const char* const IMSCsvFile::layout =
      "lines \"<drift time [s]>;<intensity>\" of two decimal numbers with a point, such as 0.0125;0.53 "
      "(anything after the second number is ignored)";

  bool IMSCsvFile::matchDataLine(const std::string& line, std::string& drift_time, std::string& intensity)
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

  void IMSCsvFile::load(const String& path, PeakMap& map, std::ostream& out)
  {
    File::whileReading(path, [&] { read(path, map, out); });
  }

  void IMSCsvFile::read(const String& path, PeakMap& map, std::ostream& out)
  {
    out << "reading: " << std::endl;
    IMSRawFile::openInput(path); // what cannot be opened is refused as by the .dat reader
    LineReader lines(path);
    out << "reading spectra: ";

    const double factor = IMSRawFile::intensityFactor(map);
    PeakMap::SpectrumType spectrum;
    String line;
    std::string drift_time_text, intensity_text;
    while (nextLine(lines, line, path))
    {
      const std::size_t line_number = lines.lineNumber();
      if (matchDataLine(line, drift_time_text, intensity_text))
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

    out << "\n";
    // Numbered like the first record of a .dat file: a bare "scan=" is no valid mzML id.
    spectrum.setNativeID("scan=1");
    map.push_back(std::move(spectrum));
  }
}
