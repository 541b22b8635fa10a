/*
 * Supplies the compression term for a binary array and writes the end of an mzML document. The
 * footer closes the run first; with indexing on and at least one offset collected, it then appends
 * the index, the index position and a checksum. That tail needs the stream to sit on a
 * ChecksumStreamBuf, since the digest is taken from the buffer while the document is still being
 * written.
 */
#include <Tarvex/FORMAT/HANDLERS/MzMLHandlerHelper.h>

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/FORMAT/ChecksumStreamBuf.h>
#include <Tarvex/FORMAT/HANDLERS/XMLHandler.h>

namespace Tarvex::Internal
{
  namespace
  {
    // Both strings go into the XML unescaped, so they must not hold characters such as & or
    // quotes; the callers here pass literals.
    String compressionParam(const char* accession, const char* name)
    {
      return String("<cvParam cvRef=\"MS\" accession=\"") + accession + "\" name=\"" + name + "\" />";
    }

    // Ids are escaped because they come from the data, while the name is written as given.
    void writeIndex(std::ostream& os, const char* name, const std::vector<std::pair<std::string, long>>& offsets)
    {
      os << "\t<index name=\"" << name << "\">\n";
      for (const auto& [id, offset] : offsets)
      {
        os << "\t\t<offset idRef=\"" << XMLHandler::writeXMLEscape(id) << "\">" << offset << "</offset>\n";
      }
      os << "\t</index>\n";
    }
  }

  // A Numpress scheme outside the three cases falls through to the plain terms: with use_numpress
  // set, np_compression NONE and zlib on, the result is "zlib compression".
  String MzMLHandlerHelper::getCompressionTerm_(const PeakFileOptions& options,
                                               const MSNumpressCoder::NumpressConfig& config, bool use_numpress)
  {
    const bool zlib = options.getCompression();
    if (use_numpress)
    {
      switch (config.np_compression)
      {
        case MSNumpressCoder::LINEAR:
          return zlib ? compressionParam("MS:1002746", "MS-Numpress linear prediction compression followed by zlib compression")
                      : compressionParam("MS:1002312", "MS-Numpress linear prediction compression");
        case MSNumpressCoder::PIC:
          return zlib ? compressionParam("MS:1002747", "MS-Numpress positive integer compression followed by zlib compression")
                      : compressionParam("MS:1002313", "MS-Numpress positive integer compression");
        case MSNumpressCoder::SLOF:
          return zlib ? compressionParam("MS:1002748", "MS-Numpress short logged float compression followed by zlib compression")
                      : compressionParam("MS:1002314", "MS-Numpress short logged float compression");
        default:
          break;
      }
    }
    return zlib ? compressionParam("MS:1000574", "zlib compression") : compressionParam("MS:1000576", "no compression");
  }

  void MzMLHandlerHelper::writeFooter_(std::ostream& os, const PeakFileOptions& options,
                                       const std::vector<std::pair<std::string, long>>& spectrum_offsets,
                                       const std::vector<std::pair<std::string, long>>& chromatogram_offsets)
  {
    os << "\t</run>\n</mzML>\n";
    // An index lists at least one element; a map without spectra and chromatograms is
    // written without one (its preamble then opened no indexedmzML).
    if (!options.getWriteIndex() || (spectrum_offsets.empty() && chromatogram_offsets.empty())) return;

    auto* counting = dynamic_cast<ChecksumStreamBuf*>(os.rdbuf());
    if (counting == nullptr)
    {
      throw Exception::IllegalArgument(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                       "an indexed mzML document must be written through a ChecksumStreamBuf");
    }
    // Taken before the indexList tag is written, so indexListOffset points at the first byte of
    // that tag.
    long index_offset = static_cast<long>(os.tellp());
    int count = (spectrum_offsets.empty() ? 0 : 1) + (chromatogram_offsets.empty() ? 0 : 1);
    os << "<indexList count=\"" << count << "\">\n";
    if (!spectrum_offsets.empty()) writeIndex(os, "spectrum", spectrum_offsets);
    if (!chromatogram_offsets.empty()) writeIndex(os, "chromatogram", chromatogram_offsets);
    os << "</indexList>\n";
    os << "<indexListOffset>" << index_offset << "</indexListOffset>\n";
    os << "<fileChecksum>";
    // The digest must cover everything up to and including the opening fileChecksum tag, so the
    // stream is flushed before the digest is read.
    os.flush();
    os << counting->hexDigest() << "</fileChecksum>\n";
    os << "</indexedmzML>\n";
  }
}
