/*
 * Builds mzML text by hand and records what goes to standard error, so a reader can be fed
 * documents with chosen contents or inconsistencies. Vectors pass through encodeValues() into
 * binaryArray(), whose elements spectrumXml() and chromatogramXml() wrap in their parent element;
 * document() puts the header and the run around them. Strings are pasted in without XML escaping,
 * so the caller supplies text in its escaped form. A CaptureWarnings object has to exist before
 * the code whose messages it should collect runs.
 */
#pragma once

// Small encoders for building binary-array fixtures independently of the writer.

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <string>
#include <vector>

namespace Tarvex::Fixture
{
  inline std::string toBase64(const std::string& bytes)
  {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3)
    {
      // Packs three bytes into 24 bits and cuts them into four 6-bit indexes. Without the cast a
      // byte above 127 could be negative and spoil the neighbouring bits.
      const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                         static_cast<unsigned char>(bytes[i + 2]);
      out += {alphabet[v >> 18], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63], alphabet[v & 63]};
    }
    if (bytes.size() - i == 1)
    {
      // One byte left over fills 6 + 2 bits, the rest being zero: "M" becomes "TQ==".
      const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
      out += {alphabet[v >> 18], alphabet[(v >> 12) & 63], '=', '='};
    }
    else if (bytes.size() - i == 2)
    {
      const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
      out += {alphabet[v >> 18], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63], '='};
    }
    return out;
  }

  inline std::string zlibCompress(const std::string& bytes)
  {
    // Upper limit for the compressed size, used to allocate the buffer; compress() overwrites
    // length with the real size, to which the string is then cut.
    uLongf length = compressBound(bytes.size());
    std::string out(length, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size());
    out.resize(length);
    return out;
  }

  template <typename T>
  std::string rawBytes(const std::vector<T>& values)
  {
    std::string out(values.size() * sizeof(T), '\0');
    // Takes the values in host byte order; mzML expects little-endian data, so the result fits a
    // little-endian host.
    if (!values.empty()) std::memcpy(out.data(), values.data(), out.size());
    return out;
  }

  template <typename T>
  std::string encodeValues(const std::vector<T>& values, bool zlib = false)
  {
    const std::string bytes = rawBytes(values);
    return toBase64(zlib ? zlibCompress(bytes) : bytes);
  }
}

#include <iostream>
#include <sstream>

namespace Tarvex::Fixture
{
  /// One spectrum element of a fixture document.
  struct Spectrum
  {
    std::string id = "s";
    int ms_level = 1;
    double rt = 1.0;
    std::string rt_unit = "UO:0000010";
    std::vector<double> mz;
    std::vector<float> intensity;
    long default_length = -1; ///< -1: the number of m/z values
    bool zlib = false;
    std::string inner;        ///< more elements inside the spectrum, before the arrays
    std::string extra_arrays; ///< more binaryDataArray elements
    // Must equal the number of elements in extra_arrays for a consistent document, since it is
    // added to the two standard arrays in the list's count.
    int extra_count = 0;
  };

  inline std::string cv(const std::string& accession, const std::string& name, const std::string& value = "",
                        const std::string& unit = "")
  {
    // The value and unitAccession attributes appear only when non-empty: cv("MS:1000511", "ms
    // level", "1") carries a value and no unit.
    std::string text = "<cvParam cvRef=\"MS\" accession=\"" + accession + "\" name=\"" + name + "\"";
    if (!value.empty()) text += " value=\"" + value + "\"";
    if (!unit.empty()) text += " unitAccession=\"" + unit + "\"";
    return text + "/>\n";
  }

  template <typename T>
  std::string binaryArray(const std::string& kind_term, const std::vector<T>& values, bool zlib,
                          const std::string& more = "")
  {
    // The term follows from the element type. The last branch takes whatever is not float, double
    // or std::int64_t, so T must otherwise be a 32-bit integer.
    const char* precision = std::is_same_v<T, float> ? "<cvParam accession=\"MS:1000521\" name=\"32-bit float\"/>"
                            : std::is_same_v<T, double> ? "<cvParam accession=\"MS:1000523\" name=\"64-bit float\"/>"
                            : std::is_same_v<T, std::int64_t> ? "<cvParam accession=\"MS:1000522\" name=\"64-bit integer\"/>"
                                                              : "<cvParam accession=\"MS:1000519\" name=\"32-bit integer\"/>";
    const char* compression = zlib ? "<cvParam accession=\"MS:1000574\" name=\"zlib compression\"/>"
                                   : "<cvParam accession=\"MS:1000576\" name=\"no compression\"/>";
    // encodedLength is 0 whatever the payload; the text in more goes in after the array's kind,
    // ahead of the binary element.
    return "<binaryDataArray encodedLength=\"0\">" + std::string(precision) + compression + kind_term + more +
           "<binary>" + encodeValues(values, zlib) + "</binary></binaryDataArray>\n";
  }

  inline std::string mzTerm() { return "<cvParam accession=\"MS:1000514\" name=\"m/z array\"/>"; }
  inline std::string intensityTerm() { return "<cvParam accession=\"MS:1000515\" name=\"intensity array\"/>"; }
  inline std::string timeTerm() { return "<cvParam accession=\"MS:1000595\" name=\"time array\"/>"; }

  inline std::string spectrumXml(const Spectrum& s)
  {
    // A length of 0 or more is written as given, even if it contradicts the arrays: 5 with three
    // m/z values declares 5, while -1 declares 3.
    const long length = s.default_length >= 0 ? s.default_length : static_cast<long>(s.mz.size());
    std::string text = "<spectrum index=\"0\" id=\"" + s.id + "\" defaultArrayLength=\"" + std::to_string(length) + "\">\n";
    text += cv("MS:1000511", "ms level", std::to_string(s.ms_level));
    text += s.inner;
    std::ostringstream rt;
    // 17 significant digits bring a double back unchanged; std::to_string() would stop at six
    // decimals.
    rt.precision(17);
    rt << s.rt;
    text += "<scanList count=\"1\"><scan>" + cv("MS:1000016", "scan start time", rt.str(), s.rt_unit) + "</scan></scanList>\n";
    text += "<binaryDataArrayList count=\"" + std::to_string(2 + s.extra_count) + "\">\n";
    text += binaryArray(mzTerm(), s.mz, s.zlib) + binaryArray(intensityTerm(), s.intensity, s.zlib) + s.extra_arrays;
    return text + "</binaryDataArrayList>\n</spectrum>\n";
  }

  inline std::string chromatogramXml(const std::string& id, const std::vector<double>& time,
                                     const std::vector<double>& intensity, long default_length = -1)
  {
    const long length = default_length >= 0 ? default_length : static_cast<long>(time.size());
    // Unlike in a spectrum, both arrays are doubles and are stored uncompressed.
    return "<chromatogram index=\"0\" id=\"" + id + "\" defaultArrayLength=\"" + std::to_string(length) + "\">\n" +
           cv("MS:1000235", "total ion current chromatogram") + "<binaryDataArrayList count=\"2\">\n" +
           binaryArray(timeTerm(), time, false) + binaryArray(intensityTerm(), intensity, false) +
           "</binaryDataArrayList>\n</chromatogram>\n";
  }

  /// A complete mzML document around the given spectra and chromatograms.
  inline std::string document(const std::vector<Spectrum>& spectra, const std::string& chromatograms = "",
                              const std::string& head = "", const std::string& version = "1.1.0")
  {
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<mzML xmlns=\"http://psi.hupo.org/ms/mzml\" version=\"" +
                       version + "\" id=\"fixture\">\n";
    text += "<cvList count=\"2\"><cv id=\"MS\" fullName=\"PSI-MS\" URI=\"u\"/><cv id=\"UO\" fullName=\"UO\" URI=\"u\"/></cvList>\n";
    text += "<fileDescription><fileContent>" + cv("MS:1000579", "MS1 spectrum") + "</fileContent></fileDescription>\n";
    // The caller's head lands between fileDescription and softwareList, as a place for further
    // top-level elements.
    text += head;
    text += "<softwareList count=\"1\"><software id=\"sw\" version=\"2.5\">" +
            cv("MS:1000799", "custom unreleased software tool", "fixture writer") + "</software></softwareList>\n";
    text += "<instrumentConfigurationList count=\"1\"><instrumentConfiguration id=\"ic\">" +
            cv("MS:1000031", "instrument model") + "</instrumentConfiguration></instrumentConfigurationList>\n";
    text += "<dataProcessingList count=\"1\"><dataProcessing id=\"dp\"><processingMethod order=\"0\" softwareRef=\"sw\">" +
            cv("MS:1000544", "Conversion to mzML") + "</processingMethod></dataProcessing></dataProcessingList>\n";
    text += "<run id=\"r\" defaultInstrumentConfigurationRef=\"ic\">\n";
    text += "<spectrumList count=\"" + std::to_string(spectra.size()) + "\" defaultDataProcessingRef=\"dp\">\n";
    for (const Spectrum& s : spectra) text += spectrumXml(s);
    text += "</spectrumList>\n";
    // An empty string leaves the list out. The count is fixed at 1, which suits text holding a
    // single chromatogram.
    if (!chromatograms.empty())
      text += "<chromatogramList count=\"1\" defaultDataProcessingRef=\"dp\">\n" + chromatograms + "</chromatogramList>\n";
    return text + "</run>\n</mzML>\n";
  }

  /// Collects what is written to standard error (the warning channel) while alive.
  class CaptureWarnings
  {
  public:
    // rdbuf() installs the new buffer and returns the old one, kept for the destructor. Objects
    // alive at the same time must end in reverse order, or std::cerr is left with a buffer that no
    // longer exists.
    CaptureWarnings() : old_(std::cerr.rdbuf(text_.rdbuf())) {}
    ~CaptureWarnings() { std::cerr.rdbuf(old_); }
    std::string text() const { return text_.str(); }
    std::size_t count(const std::string& part) const
    {
      const std::string all = text_.str();
      std::size_t n = 0;
      // Advancing by one counts overlapping matches too: "aa" occurs twice in "aaa".
      for (std::size_t at = all.find(part); at != std::string::npos; at = all.find(part, at + 1)) ++n;
      return n;
    }

  private:
    // Declared before old_ because members are initialised in this order and the initialiser of
    // old_ already uses text_.
    std::stringstream text_;
    std::streambuf* old_;
  };
}
