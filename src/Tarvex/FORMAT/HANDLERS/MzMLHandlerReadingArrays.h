/*
 * Turns the binary arrays gathered during the parse into peaks and hands the finished spectra and
 * chromatograms to the target map. Spectra pass through two buffers: parsed items gather in
 * spectrum_pool_, are swapped into filling_pool_ and are filled there by a worker team while the
 * parse goes on. The next flush waits for that block before it starts another, so spectra reach
 * the map in file order. Chromatograms are filled within their flush. Errors met in a fill are
 * recorded per item and thrown as one ParseError by the flushing thread. A spectrum flush only
 * starts a fill, so the last one must be followed by finishSpectrumFill_.
 */
#pragma once
// MzMLHandler reading: the pools of parsed spectra and chromatograms and their parallel fill from the binary arrays.

#include "MzMLReadingSupport.h"

namespace Tarvex::Internal
{
  template <typename PeakMapT>
  String MzMLHandler<PeakMapT>::describeFailure_(const String& failure) const
  {
    // An empty message stays empty instead of gaining the prefix, so the result still tells a
    // failure from none.
    if (failure.empty()) return failure;
    return "While loading '" + file_ + "': Error during parsing of binary data. In " + failure;
  }

  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::reservePools(std::size_t size)
  {
    // The cap bounds only the memory taken in advance. The pools still grow past it, since items
    // are added with emplace_back.
    size = std::min(size, MzMLReading::kMaxListReserve);
    spectrum_pool_.reserve(size);
    chromatogram_pool_.reserve(size);
  }

  // ------------------------------------------------------------------ pools and fill

  template <typename PeakMapT>
  bool MzMLHandler<PeakMapT>::rangeContains_(const DRange<1>& range, double x)
  {
    // Comparisons with NaN are false, so without this line a NaN value would be dropped by the
    // test below. It counts as inside every range instead.
    if (std::isnan(x)) return true;
    // The range is half open: with limits 100 and 200 a value of 100 is kept and 200 is dropped.
    return range.minPosition(0) <= x && x < range.maxPosition(0);
  }

  // Does the whole work for one spectrum of the block: decoding, filling, sorting and freeing. It
  // may run beside other items, so its results go only into filling_pool_[item], and errors go to
  // the shared filling_failure_.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::fillPendingSpectrum_(std::size_t item)
  {
    const long i = static_cast<long>(item);
    if (filling_failure_->skips(i)) return;
    PendingSpectrum& pending = filling_pool_[item];
    try
    {
      fillSpectrum_(pending.data, pending.default_array_length, file_options_, pending.spectrum);
      if (file_options_.getSortSpectraByMZ() && !pending.spectrum.peaksSortedByMZ()) pending.spectrum.sortPeaksByMZ();
    }
    catch (...)
    {
      // The exception ends here. It becomes a recorded message with the spectrum's place in the
      // file, which finishSpectrumFill_ throws as a ParseError after all the work on the block has
      // stopped.
      filling_failure_->record(
          i, [&] { return MzMLReading::describeFillFailure("spectrum", pending.index, pending.spectrum); });
    }
    // The decoded arrays are in the spectrum now: free them here, keep the text buffers.
    for (BinaryData& record : pending.data) pending.spare_texts.push_back(std::move(record.base64));
    // Swapping with a temporary gives the memory back at once, whereas clear() would keep the
    // vector's capacity. It has to follow the loop above, which still takes the texts out of the
    // records.
    std::vector<BinaryData>().swap(pending.data);
  }

  // Waits for the running block, then moves its spectra to the map and collects the text buffers
  // for reuse. If an item failed, it throws before any spectrum of the block reaches the map.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::finishSpectrumFill_()
  {
    // filling_failure_ also marks that a block is under way: it is set just before the start and
    // is null otherwise. A second call in a row therefore does nothing.
    if (!filling_failure_) return;
    decoders_->wait();
    // The wait must come first, because the running items use this object. Moving it into a local
    // resets the member, so no block counts as running even when the throw below leaves the
    // method.
    const std::unique_ptr<FirstFailure> failure = std::move(filling_failure_);
    if (failure->seen())
      throw Exception::ParseError(MzMLReading::kSource, __LINE__, "<unknown>", String(),
                                  describeFailure_(failure->message()));
    // Allows four buffers for each spectrum of a full pool: a pool size of 100 keeps up to 400
    // texts. Further ones are freed with the pool.
    const std::size_t keep = 4 * std::min(file_options_.getMaxDataPoolSize(), MzMLReading::kMaxListReserve);
    for (PendingSpectrum& pending : filling_pool_)
    {
      // The pool is walked in file order, so the order in which the workers finished does not show
      // in the map.
      target_map_->push_back(std::move(pending.spectrum));
      for (String& text : pending.spare_texts)
        if (free_texts_.size() < keep) free_texts_.push_back(std::move(text));
    }
    filling_pool_.clear();
  }

  // Completes the former block and starts the next. After it returns, the newest spectra are
  // usually still being filled and are not yet in the map.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::flushSpectrumPool_()
  {
    // Must come before the swap: it delivers the older spectra first and leaves filling_pool_
    // empty. It also runs when spectrum_pool_ is empty, so a former block is completed in that
    // case too.
    finishSpectrumFill_();
    if (spectrum_pool_.empty()) return;
    // Without peak data there is nothing to decode, so the spectra go to the map at once with
    // their metadata alone.
    if (!file_options_.getFillData())
    {
      for (PendingSpectrum& pending : spectrum_pool_) target_map_->push_back(std::move(pending.spectrum));
      spectrum_pool_.clear();
      return;
    }
    // Decoding is most of the work: the block is filled while the parse reads the next one, and
    // the parsing thread joins the fill when it is done with that.
    filling_pool_.swap(spectrum_pool_);
    spectrum_pool_.clear();
    spectrum_pool_.reserve(std::min(file_options_.getMaxDataPoolSize(), MzMLReading::kMaxListReserve));
    // The team is created with the first block that needs decoding and is reused for the later
    // ones.
    if (!decoders_) decoders_ = std::make_unique<WorkerTeam>(MzMLReading::decodingHelpers(threadCount()));
    filling_failure_ = std::make_unique<FirstFailure>();
    // From here until the wait in finishSpectrumFill_, filling_pool_ must not be resized or
    // swapped, because the workers index into it. The failure record must exist before the start,
    // as each item asks it first.
    decoders_->start(filling_pool_.size(), [this](std::size_t item) { fillPendingSpectrum_(item); });
  }

  // Fills, checks and delivers in one call, unlike the spectrum flush, so the failure record can
  // be a local. If one item fails, none of the pooled chromatograms is added to the map.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::flushChromatogramPool_()
  {
    if (file_options_.getFillData())
    {
      FirstFailure failure;
      parallelFor(chromatogram_pool_.size(), threadCount(), [&](std::size_t item) {
        const long i = static_cast<long>(item);
        PendingChromatogram& pending = chromatogram_pool_[item];
        try
        {
          fillChromatogram_(pending.data, pending.default_array_length, file_options_, pending.chromatogram);
          if (file_options_.getSortChromatogramsByRT() && !pending.chromatogram.peaksSortedByRT())
            pending.chromatogram.sortPeaksByRT();
        }
        catch (...)
        {
          failure.record(i, [&] {
            return MzMLReading::describeFillFailure("chromatogram", pending.index, pending.chromatogram);
          });
        }
      });
      if (failure.seen())
        throw Exception::ParseError(MzMLReading::kSource, __LINE__, "<unknown>", String(),
                                    describeFailure_(failure.message()));
    }
    for (PendingChromatogram& pending : chromatogram_pool_)
      target_map_->addChromatogram(std::move(pending.chromatogram));
    chromatogram_pool_.clear();
  }

  // Adds one empty, named array to the container for each record besides the two main ones,
  // grouped by type and in record order. For m/z, intensity, a float, an integer and another float
  // record this gives float arrays 0 and 1 and integer array 0. copyExtraArrayValues_ finds its
  // targets by counting the same way, so both must skip the same records.
  template <typename PeakMapT>
  template <typename ContainerT>
  void MzMLHandler<PeakMapT>::prepareExtraArrays_(const std::vector<BinaryData>& data, const String& position_name,
                                                  ContainerT& container) const
  {
    // The callers have already found both main arrays, so two records mean there is nothing extra.
    // They use the same test to decide whether to copy values.
    if (data.size() > 2)
    {
      for (const BinaryData& record : data)
      {
        const String& array_name = record.meta.getName();
        if (array_name == position_name || array_name == "intensity array") continue;
        if (record.data_type == BinaryData::DT_FLOAT)
        {
          auto& array = container.getFloatDataArrays().emplace_back();
          array.reserve(record.size);
          // Assigns only the base part of the array, its name and meta values. The element storage
          // reserved above is left alone.
          static_cast<MetaInfoDescription&>(array) = record.meta;
        }
        else if (record.data_type == BinaryData::DT_INT)
        {
          auto& array = container.getIntegerDataArrays().emplace_back();
          array.reserve(record.size);
          static_cast<MetaInfoDescription&>(array) = record.meta;
        }
        else if (record.data_type == BinaryData::DT_STRING)
        {
          auto& array = container.getStringDataArrays().emplace_back();
          array.reserve(record.decoded_char.size());
          static_cast<MetaInfoDescription&>(array) = record.meta;
        }
      }
    }
    for (const BinaryData& record : data)
    {
      const String& array_name = record.meta.getName();
      if (array_name != position_name && array_name != "intensity array") continue;
      // The two main arrays become peaks and have no array object of their own, so their meta
      // values are kept on the spectrum or chromatogram itself.
      std::vector<String> keys;
      record.meta.getKeys(keys);
      for (const String& key : keys) container.setMetaValue(key, record.meta.getMetaValue(key));
    }
  }

  // Called once for each kept peak with its index in the decoded arrays, which keeps extra values
  // in step with the peaks. If a range filter keeps only positions 0 and 2, just those two values
  // are copied.
  template <typename PeakMapT>
  template <typename ContainerT>
  void MzMLHandler<PeakMapT>::copyExtraArrayValues_(const std::vector<BinaryData>& data, std::size_t position,
                                                    const String& position_name, ContainerT& container) const
  {
    std::size_t float_index = 0, int_index = 0, string_index = 0;
    for (const BinaryData& record : data)
    {
      const String& array_name = record.meta.getName();
      if (array_name == position_name || array_name == "intensity array") continue;
      if (record.data_type == BinaryData::DT_FLOAT)
      {
        // An extra array may be shorter than the peak list. Past its end nothing is added, so the
        // stored array ends early too.
        if (position < record.size)
        {
          const float v = record.precision == BinaryData::PRE_64 ? static_cast<float>(record.floats_64[position])
                                                                 : record.floats_32[position];
          container.getFloatDataArrays()[float_index].push_back(v);
        }
        // Advances even when no value was added. Otherwise the next float record would write into
        // this record's array.
        ++float_index;
      }
      else if (record.data_type == BinaryData::DT_INT)
      {
        if (position < record.size)
        {
          const int v = record.precision == BinaryData::PRE_64 ? static_cast<int>(record.ints_64[position])
                                                               : record.ints_32[position];
          container.getIntegerDataArrays()[int_index].push_back(v);
        }
        ++int_index;
      }
      else if (record.data_type == BinaryData::DT_STRING)
      {
        if (position < record.decoded_char.size())
          container.getStringDataArrays()[string_index].push_back(record.decoded_char[position]);
        ++string_index;
      }
    }
  }

  // Decodes the arrays, checks them against each other and the announced length, and appends the
  // peaks that pass the range filters. default_length is corrected in place when the file
  // announced a wrong one.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::fillSpectrum_(std::vector<BinaryData>& data, std::size_t& default_length,
                                            const PeakFileOptions& options, SpectrumType& spectrum) const
  {
    MzMLHandlerHelper::decodeBase64Arrays(data, options.getSkipXMLChecks());
    bool mz64 = true, int64 = true;
    int mz_index = -1, int_index = -1;
    MzMLHandlerHelper::computeDataProperties_(data, mz64, mz_index, "m/z array");
    MzMLHandlerHelper::computeDataProperties_(data, int64, int_index, "intensity array");
    // An index of -1 means that the array was not found. The spectrum then stays without peaks,
    // and a warning is given only if peaks were announced, since an empty spectrum needs no
    // arrays.
    if (mz_index == -1 || int_index == -1)
    {
      if (default_length != 0)
        warning(LOAD, "The m/z or intensity array of spectrum '" + spectrum.getNativeID() +
                          "' is missing and default_arr_length is " + String(static_cast<unsigned long>(default_length)) +
                          ".");
      return;
    }
    const BinaryData& mz = data[mz_index];
    const BinaryData& intensity = data[int_index];
    if (!mz.ints_32.empty() || !mz.ints_64.empty())
      MzMLReading::failArrays("Encoding m/z array as integer is not allowed!");
    if (!intensity.ints_32.empty() || !intensity.ints_64.empty())
      MzMLReading::failArrays("Encoding intensity array as integer is not allowed!");

    const std::size_t n_mz = mz64 ? mz.floats_64.size() : mz.floats_32.size();
    const std::size_t n_int = int64 ? intensity.floats_64.size() : intensity.floats_32.size();
    // Unequal arrays cannot be paired into peaks, so this is an error. If both merely differ from
    // the announced length, a warning and a correction are enough.
    if (n_mz != n_int)
      MzMLReading::failArrays("The length of m/z and integer values of spectrum '" + spectrum.getNativeID() +
                              "' differ (mz-size: " + String(static_cast<unsigned long>(n_mz)) +
                              ", int-size: " + String(static_cast<unsigned long>(n_int)) + "! Not reading spectrum!");
    bool faulty = false;
    if (n_mz != default_length)
    {
      warning(LOAD, "The m/z array of spectrum '" + spectrum.getNativeID() + "' has the size " +
                        String(static_cast<unsigned long>(n_mz)) + ", but it should have size " +
                        String(static_cast<unsigned long>(default_length)) + " (defaultArrayLength).");
      faulty = true;
    }
    if (n_int != default_length)
    {
      warning(LOAD, "The intensity array of spectrum '" + spectrum.getNativeID() + "' has the size " +
                        String(static_cast<unsigned long>(n_int)) + ", but it should have size " +
                        String(static_cast<unsigned long>(default_length)) + " (defaultArrayLength).");
      faulty = true;
    }
    if (faulty)
    {
      // Both arrays have the same size here, so either gives the true length. With 10 announced
      // and 8 decoded, it becomes 8 and the loops below read indices 0 to 7.
      default_length = n_int;
      warning(LOAD, "Fixing faulty defaultArrayLength to " + String(static_cast<unsigned long>(n_int)) + ".");
    }

    const bool extra = data.size() > 2;
    prepareExtraArrays_(data, "m/z array", spectrum);
    spectrum.reserve(default_length); // equal to the decoded sizes by now

    using PeakT = typename SpectrumType::PeakType;
    const bool has_mz_range = options.hasMZRange(), has_int_range = options.hasIntensityRange();
    // A short path for 64-bit m/z with 32-bit intensity and nothing to filter or copy. It gives
    // the same peaks as the general loop without the tests for each peak.
    if (mz64 && !int64 && !extra && !has_mz_range && !has_int_range)
    {
      for (std::size_t i = 0; i < default_length; ++i)
        spectrum.push_back(PeakT(mz.floats_64[i], intensity.floats_32[i]));
      return;
    }
    for (std::size_t i = 0; i < default_length; ++i)
    {
      const double position = mz64 ? mz.floats_64[i] : static_cast<double>(mz.floats_32[i]);
      const double height = int64 ? intensity.floats_64[i] : static_cast<double>(intensity.floats_32[i]);
      if (has_mz_range && !rangeContains_(options.getMZRange(), position)) continue;
      if (has_int_range && !rangeContains_(options.getIntensityRange(), height)) continue;
      // The peak is added before its extra values, and only after both filters, so skipped
      // positions leave no trace in the extra arrays.
      spectrum.push_back(PeakT(position, static_cast<float>(height)));
      if (extra) copyExtraArrayValues_(data, i, "m/z array", spectrum);
    }
  }

  // Works like the spectrum fill but is more lenient: arrays of unequal length only cause
  // warnings, and the chromatogram is cut to the shortest.
  template <typename PeakMapT>
  void MzMLHandler<PeakMapT>::fillChromatogram_(std::vector<BinaryData>& data, std::size_t& default_length,
                                                const PeakFileOptions& options, ChromatogramType& chromatogram) const
  {
    MzMLHandlerHelper::decodeBase64Arrays(data, options.getSkipXMLChecks());
    bool time64 = true, int64 = true;
    int time_index = -1, int_index = -1;
    MzMLHandlerHelper::computeDataProperties_(data, time64, time_index, "time array");
    MzMLHandlerHelper::computeDataProperties_(data, int64, int_index, "intensity array");
    if (time_index == -1 || int_index == -1)
    {
      if (default_length != 0)
        warning(LOAD, "The m/z or intensity array of chromatogram '" + chromatogram.getNativeID() +
                          "' is missing and default_arr_length is " + String(static_cast<unsigned long>(default_length)) +
                          ".");
      return;
    }
    const BinaryData& time = data[time_index];
    const BinaryData& intensity = data[int_index];
    // Integer-coded arrays are read as numbers too (chromatograms have no integer check).
    auto valueAt = [](const BinaryData& record, bool is64, std::size_t i) -> double {
      if (record.data_type == BinaryData::DT_INT)
        return is64 ? static_cast<double>(record.ints_64[i]) : static_cast<double>(record.ints_32[i]);
      return is64 ? record.floats_64[i] : static_cast<double>(record.floats_32[i]);
    };
    // Counts the vector that valueAt reads for the same type and width, so an index below this
    // count is valid there.
    auto count = [](const BinaryData& record, bool is64) {
      if (record.data_type == BinaryData::DT_INT) return is64 ? record.ints_64.size() : record.ints_32.size();
      return is64 ? record.floats_64.size() : record.floats_32.size();
    };
    const std::size_t n_time = count(time, time64);
    const std::size_t n_int = count(intensity, int64);
    if (n_time != default_length)
      warning(LOAD, "The base64-decoded rt array of chromatogram '" + chromatogram.getNativeID() + "' has the size " +
                        String(static_cast<unsigned long>(n_time)) + ", but it should have size " +
                        String(static_cast<unsigned long>(default_length)) + " (defaultArrayLength).");
    if (n_int != default_length)
      warning(LOAD, "The base64-decoded intensity array of chromatogram '" + chromatogram.getNativeID() +
                        "' has the size " + String(static_cast<unsigned long>(n_int)) + ", but it should have size " +
                        String(static_cast<unsigned long>(default_length)) + " (defaultArrayLength).");

    const bool extra = data.size() > 2;
    prepareExtraArrays_(data, "time array", chromatogram);
    // Keeps each index inside both arrays and within the announced length. With 10 announced, 10
    // times and 8 intensities, 8 points are read; with 6 announced and 8 of each, 6 are read.
    const std::size_t n = std::min({default_length, n_time, n_int});
    chromatogram.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
    {
      const double rt = valueAt(time, time64, i);
      const double height = valueAt(intensity, int64, i);
      if (options.hasRTRange() && !rangeContains_(options.getRTRange(), rt)) continue;
      if (options.hasIntensityRange() && !rangeContains_(options.getIntensityRange(), height)) continue;
      chromatogram.push_back(ChromatogramPeak(rt, height));
      if (extra) copyExtraArrayValues_(data, i, "time array", chromatogram);
    }
  }
}
