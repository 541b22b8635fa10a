/*
 * Drives the writing of a whole mzML document: preamble, spectrum list, chromatogram list, footer.
 * The preamble collects the distinct processing lists and leaves the run element open, and the
 * spectra written afterwards receive those same lists. Spectrum arrays come from a pipeline that
 * calls encodeBlock_ for one block after another, while chromatogram arrays are encoded one by one
 * on the writing thread. Only the writing thread touches the XML writer, which keeps the output in
 * map order.
 */
#pragma once
// MzMLHandler writing: the document in one pass, spectra encoded a block ahead.

#include "MzMLWritingSupport.h"

namespace Tarvex::Internal
{
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::writeDocument(std::ostream& os)
  {
    using namespace MzMLWriting;
    XMLWriter xml(os, file_);
    const PeakMapT& map = *written_map_;
    const auto& chromatograms = map.getChromatograms();
    progress_logger_.startProgress(0, static_cast<long long>(map.size() + chromatograms.size()), "storing mzML file");

    MzMLValidator validator(cv_mapping_rules_, vocabulary_);
    ProcessingLists processing_lists;
    emitPreamble_(xml, map, processing_lists, validator);

    const std::size_t block = file_options_.getWriteBlockSize();
    if (!map.empty())
    {
      xml.startAt(2, "spectrumList").attribute("count", map.size()).attribute("defaultDataProcessingRef", "dp_sp_0").open();
      bool renumber_ids = false;
      for (const auto& spectrum : map)
      {
        // A native ID is expected in key=value form. One ID without '=' is enough to renumber the
        // whole list, so that two identifier formats are never mixed.
        if (spectrum.getNativeID().find('=') == String::npos)
        {
          warning(STORE, "Invalid native IDs detected. Using spectrum identifier nativeID format "
                         "(spectrum=xsd:nonNegativeInteger) for all spectra.");
          renumber_ids = true;
          break;
        }
      }
      // Spectrum ids must be unique in a valid document.
      if (const String* duplicate = renumber_ids ? nullptr : firstDuplicateId(map))
      {
        warning(STORE, "Duplicate spectrum ID '" + *duplicate + "' detected. Using spectrum identifier nativeID "
                       "format (spectrum=xsd:nonNegativeInteger) for all spectra.");
        renumber_ids = true;
      }
      spectrum_index_offsets_.reserve(map.size());
      // The arrays of a block of spectra are encoded in parallel, then written in order.
      // With more than one thread a helper thread leads the encoding team and works ahead
      // while this thread writes; the document is the same either way. Plain Base64 is
      // cheaper than handing blocks between threads, so only compressed arrays go parallel.
      const bool compressed = file_options_.getCompression() ||
                              file_options_.getNumpressConfigurationMassTime().np_compression != MSNumpressCoder::NONE ||
                              file_options_.getNumpressConfigurationIntensity().np_compression != MSNumpressCoder::NONE;
      const int threads = compressed ? threadCount() : 1;
      // The map is captured by reference and may be read by a helper thread while spectra are
      // being written, so it must not change until the pipeline is gone.
      auto encode_block = [this, &map, block, threads](std::size_t first) {
        return encodeBlock_(map, first, block, threads);
      };
      BlockPipeline<EncodedArrays> pipeline(map.size(), block, encode_block, threads > 1);
      // The step matches the pipeline's block size, so first + k is the spectrum that encoded[k]
      // belongs to. Ten spectra in blocks of 4 give first = 0, 4, 8 and blocks of 4, 4 and 2. The
      // block size has to be at least 1 for the loop to advance.
      for (std::size_t first = 0; first < map.size(); first += block)
      {
        std::vector<EncodedArrays> encoded = pipeline.next();
        for (std::size_t k = 0; k < encoded.size(); ++k)
        {
          progress_logger_.setProgress(static_cast<long long>(first + k));
          emitSpectrum_(xml, map[first + k], first + k, validator, renumber_ids, processing_lists, encoded[k]);
        }
      }
      xml.endAt(2);
    }

    if (!chromatograms.empty())
    {
      xml.startAt(2, "chromatogramList")
          .attribute("count", chromatograms.size())
          .attribute("defaultDataProcessingRef", "dp_sp_0")
          .open();
      for (std::size_t i = 0; i < chromatograms.size(); ++i)
      {
        // Progress carries on after the spectra, as the range was opened with the sum of both
        // counts.
        progress_logger_.setProgress(static_cast<long long>(map.size() + i));
        emitChromatogram_(xml, chromatograms[i], i, validator, encodeArrays_(chromatograms[i]));
      }
      xml.endAt(2);
    }

    MzMLHandlerHelper::writeFooter_(xml, file_options_, spectrum_index_offsets_, chromatogram_index_offsets_);
    xml.flush();
    progress_logger_.endProgress();
  }

  template <typename PeakMapT>
  std::vector<typename MzMLHandler<PeakMapT>::EncodedArrays>
  MzMLHandler<PeakMapT>::encodeBlock_(const PeakMapT& map, std::size_t first, std::size_t block,
                                      int threads) const
  {
    // The last block may be shorter. first must not exceed map.size(), because the unsigned
    // subtraction would wrap around.
    const std::size_t count = std::min(block, map.size() - first);
    std::vector<EncodedArrays> encoded(count);
    std::exception_ptr failure;
    std::mutex failure_mutex;
    parallelFor(count, threads, [&](std::size_t k) {
      try
      {
        // Each iteration writes its own preallocated slot, so no lock is needed here. An empty
        // spectrum keeps a default EncodedArrays without texts.
        if (!map[first + k].empty()) encoded[k] = encodeArrays_(map[first + k]);
      }
      catch (...)
      {
        std::lock_guard<std::mutex> lock(failure_mutex);
        // Keeps the first exception caught and lets the loop run to its end; it is rethrown below
        // on the thread that called encodeBlock_, and no partial block is returned.
        if (!failure) failure = std::current_exception();
      }
    });
    if (failure) std::rethrow_exception(failure);
    return encoded;
  }
}
