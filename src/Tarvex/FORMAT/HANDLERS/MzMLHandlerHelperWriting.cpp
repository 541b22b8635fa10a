/*
 * Chooses the vocabulary term that names the compression of a data array, and closes an mzML
 * document. If an index is wanted and there is something to list, the footer also adds the index,
 * its position and a checksum. These steps depend on their order: the position is taken before the
 * index is written, and the checksum after everything it covers.
 */
#include <Tarvex/FORMAT/HANDLERS/MzMLHandlerHelper.h>

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/FORMAT/ChecksumStreamBuf.h>

namespace Tarvex::Internal
{
  namespace
  {
    // Writes one index element with an offset entry per id, in the order of the vector.
    void writeIndex(XMLWriter& xml, const char* name, const std::vector<std::pair<std::string, long>>& offsets)
    {
      xml.startAt(1, "index").attribute("name", name).open();
      for (const auto& [id, offset] : offsets)
      {
        xml.startAt(2, "offset").attribute("idRef", id).content(static_cast<std::uint64_t>(offset));
      }
      xml.endAt(1);
    }
  }

  // Numpress and zlib are independent choices, and each combination has a single term of its own.
  // Linear coding with zlib gives MS:1002746, for example, and without it MS:1002312.
  MzMLHandlerHelper::Term MzMLHandlerHelper::getCompressionTerm_(const PeakFileOptions& options,
                                                                const MSNumpressCoder::NumpressConfig& config,
                                                                bool use_numpress)
  {
    const bool zlib = options.getCompression();
    if (use_numpress)
    {
      switch (config.np_compression)
      {
        case MSNumpressCoder::LINEAR:
          return zlib ? Term{"MS:1002746", "MS-Numpress linear prediction compression followed by zlib compression"}
                      : Term{"MS:1002312", "MS-Numpress linear prediction compression"};
        case MSNumpressCoder::PIC:
          return zlib ? Term{"MS:1002747", "MS-Numpress positive integer compression followed by zlib compression"}
                      : Term{"MS:1002313", "MS-Numpress positive integer compression"};
        case MSNumpressCoder::SLOF:
          return zlib ? Term{"MS:1002748", "MS-Numpress short logged float compression followed by zlib compression"}
                      : Term{"MS:1002314", "MS-Numpress short logged float compression"};
        // Any other setting falls through to the plain zlib or uncompressed term, as if Numpress
        // were off.
        default:
          break;
      }
    }
    return zlib ? Term{"MS:1000574", "zlib compression"} : Term{"MS:1000576", "no compression"};
  }

  void MzMLHandlerHelper::writeFooter_(XMLWriter& xml, const PeakFileOptions& options,
                                       const std::vector<std::pair<std::string, long>>& spectrum_offsets,
                                       const std::vector<std::pair<std::string, long>>& chromatogram_offsets)
  {
    xml.endAt(1); // run
    xml.endAt(0); // mzML
    // An index lists at least one element; a map without spectra and chromatograms is
    // written without one (its preamble then opened no indexedmzML).
    if (!options.getWriteIndex() || (spectrum_offsets.empty() && chromatogram_offsets.empty())) return;

    // The flush moves pending text into the stream first. The cast then finds out whether the
    // stream's buffer can supply a checksum; this is asked only when an index is really written.
    auto* counting = dynamic_cast<ChecksumStreamBuf*>(xml.flush().rdbuf());
    if (counting == nullptr)
    {
      throw Exception::IllegalArgument(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                       "an indexed mzML document must be written through a ChecksumStreamBuf");
    }
    // Saved now because indexListOffset comes after the index but has to state where it began.
    const std::uint64_t index_offset = xml.position();
    // Counts the non-empty kinds, matching the two conditional calls below: spectra without
    // chromatograms give 1, both give 2.
    const int count = (spectrum_offsets.empty() ? 0 : 1) + (chromatogram_offsets.empty() ? 0 : 1);
    xml.startAt(0, "indexList").attribute("count", count).open();
    if (!spectrum_offsets.empty()) writeIndex(xml, "spectrum", spectrum_offsets);
    if (!chromatogram_offsets.empty()) writeIndex(xml, "chromatogram", chromatogram_offsets);
    xml.endAt(0);
    xml.startAt(0, "indexListOffset").content(index_offset);
    // The checksum covers everything up to and including the start tag of fileChecksum.
    xml.startAt(0, "fileChecksum").openContent();
    // Text still held by the writer has not reached the checksum buffer, so without this flush the
    // digest would miss the start tag.
    xml.flush();
    // The digest is computed as the argument, before its own characters are written, so it does
    // not cover itself.
    xml.encodedCharacters(counting->hexDigest());
    xml.end();
    xml.endAt(0); // indexedmzML
  }
}
