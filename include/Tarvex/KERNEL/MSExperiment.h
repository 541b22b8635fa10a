#pragma once

#include <Tarvex/KERNEL/MSChromatogram.h>
#include <Tarvex/KERNEL/MSSpectrum.h>
#include <Tarvex/KERNEL/RangeManager.h>
#include <Tarvex/METADATA/ExperimentalSettings.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace Tarvex
{
  /// A peak map: spectra and chromatograms of one measurement with its settings and meta values.
  /// Dimension 0 of the ranges is the retention time, dimension 1 the m/z slot (the drift time in
  /// IMS maps). MS-level list, total size and ranges are derived data: only updateRanges()
  /// recomputes them.
  template <typename PeakT = Peak1D, typename ChromatogramPeakT = ChromatogramPeak>
  class MSExperiment : public RangeManager<2>, public ExperimentalSettings
  {
  public:
    using PeakType = PeakT;
    using ChromatogramPeakType = ChromatogramPeakT;
    using SpectrumType = MSSpectrum<PeakT>;
    using ChromatogramType = MSChromatogram<ChromatogramPeakT>;
    using Base = std::vector<SpectrumType>;
    using iterator = typename Base::iterator;
    using const_iterator = typename Base::const_iterator;

    MSExperiment() = default;
    MSExperiment(const MSExperiment&) = default;
    MSExperiment(MSExperiment&&) noexcept = default;
    MSExperiment& operator=(const MSExperiment&) = default;
    MSExperiment& operator=(MSExperiment&&) noexcept = default;
    ~MSExperiment() override = default;

    // Spectrum list access
    std::size_t size() const { return spectra_.size(); }
    bool empty() const { return spectra_.empty(); }
    SpectrumType& operator[](std::size_t i) { return spectra_[i]; }
    const SpectrumType& operator[](std::size_t i) const { return spectra_[i]; }
    iterator begin() { return spectra_.begin(); }
    iterator end() { return spectra_.end(); }
    const_iterator begin() const { return spectra_.begin(); }
    const_iterator end() const { return spectra_.end(); }
    void push_back(const SpectrumType& spectrum) { spectra_.push_back(spectrum); }
    void push_back(SpectrumType&& spectrum) { spectra_.push_back(std::move(spectrum)); }
    void addSpectrum(const SpectrumType& spectrum) { spectra_.push_back(spectrum); }
    void reserve(std::size_t n) { spectra_.reserve(n); }
    void resize(std::size_t n) { spectra_.resize(n); }

    const std::vector<SpectrumType>& getSpectra() const { return spectra_; }
    std::vector<SpectrumType>& getSpectra() { return spectra_; }
    void setSpectra(const std::vector<SpectrumType>& spectra) { spectra_ = spectra; }
    void setSpectra(std::vector<SpectrumType>&& spectra) { spectra_ = std::move(spectra); }

    const std::vector<ChromatogramType>& getChromatograms() const { return chromatograms_; }
    std::vector<ChromatogramType>& getChromatograms() { return chromatograms_; }
    void setChromatograms(const std::vector<ChromatogramType>& list) { chromatograms_ = list; }
    void setChromatograms(std::vector<ChromatogramType>&& list) { chromatograms_ = std::move(list); }
    void addChromatogram(const ChromatogramType& chromatogram) { chromatograms_.push_back(chromatogram); }

    const ExperimentalSettings& getExperimentalSettings() const { return *this; }
    ExperimentalSettings& getExperimentalSettings() { return *this; }
    void setExperimentalSettings(const ExperimentalSettings& settings)
    {
      ExperimentalSettings::operator=(settings);
    }

    // Derived data, as last computed by updateRanges()
    const std::vector<unsigned int>& getMSLevels() const { return ms_levels_; }
    std::uint64_t getSize() const { return total_size_; }
    double getMinRT() const { return pos_range_.minPosition(0); }
    double getMaxRT() const { return pos_range_.maxPosition(0); }
    double getMinMZ() const { return pos_range_.minPosition(1); }
    double getMaxMZ() const { return pos_range_.maxPosition(1); }

    void updateRanges() override { updateRanges(-1); }

    /// Recomputes ranges, MS-level list and total size over the spectra of `ms_level` (every
    /// level when negative) and all chromatograms but total-ion-current and emission ones.
    /// With level 1, level-2 spectra add their RT and first precursor m/z to the ranges.
    void updateRanges(int ms_level)
    {
      ms_levels_.clear();
      resetRanges();
      total_size_ = 0;
      if (spectra_.empty() && chromatograms_.empty()) return;

      for (SpectrumType& spectrum : spectra_) addSpectrumToRanges_(spectrum, ms_level);
      std::sort(ms_levels_.begin(), ms_levels_.end());
      for (ChromatogramType& chromatogram : chromatograms_) addChromatogramToRanges_(chromatogram);
    }

    /// Removes all spectra; with `clear_meta_data` also settings, chromatograms and derived data.
    void clear(bool clear_meta_data)
    {
      spectra_.clear();
      if (!clear_meta_data) return;
      resetRanges();
      ExperimentalSettings::operator=(ExperimentalSettings());
      chromatograms_.clear();
      ms_levels_.clear();
      total_size_ = 0;
    }

    /// Removes all spectra, resets the ranges and the settings; chromatograms stay.
    void clearSpectraAndSettings()
    {
      spectra_.clear();
      resetRanges();
      ExperimentalSettings::operator=(ExperimentalSettings());
    }

    /// Orders the spectra by ascending RT (a NaN RT last; the order of equal RTs is kept) and,
    /// with `sort_positions`, the peaks of each spectrum by position. Ranges are not updated.
    void sortSpectra(bool sort_positions = true)
    {
      auto rt_before = [](const SpectrumType& a, const SpectrumType& b)
      { return !std::isnan(a.getRT()) && (std::isnan(b.getRT()) || a.getRT() < b.getRT()); };
      if (!std::is_sorted(spectra_.begin(), spectra_.end(), rt_before))
        std::stable_sort(spectra_.begin(), spectra_.end(), rt_before);
      if (!sort_positions) return;
      for (SpectrumType& spectrum : spectra_) spectrum.sortPeaksByMZ();
    }

    /// The number of spectra whose RT is not a finite number.
    std::size_t nonFiniteRTCount() const
    {
      return static_cast<std::size_t>(std::count_if(spectra_.begin(), spectra_.end(), [](const SpectrumType& s) {
        return !std::isfinite(s.getRT());
      }));
    }

    /// The mean RT distance of the spectra (in RT order): (last RT - first RT) / number of
    /// spectra, over the spectra with a finite RT alone, so that one without does not make it
    /// NaN; 0 without any.
    double meanScanSpacing() const
    {
      const auto finite = [](const SpectrumType& s) { return std::isfinite(s.getRT()); };
      const auto first = std::find_if(spectra_.begin(), spectra_.end(), finite);
      if (first == spectra_.end()) return 0.0;
      const auto last = std::find_if(spectra_.rbegin(), spectra_.rend(), finite);
      return (last->getRT() - first->getRT()) / static_cast<double>(spectra_.size() - nonFiniteRTCount());
    }

    /// First spectrum whose RT is not less than `rt` (spectra must be in ascending RT order).
    iterator lowerBoundRT(double rt)
    {
      return std::lower_bound(spectra_.begin(), spectra_.end(), rt,
                              [](const SpectrumType& s, double v) { return s.getRT() < v; });
    }
    const_iterator lowerBoundRT(double rt) const
    {
      return std::lower_bound(spectra_.begin(), spectra_.end(), rt,
                              [](const SpectrumType& s, double v) { return s.getRT() < v; });
    }

  private:
    void addSpectrumToRanges_(SpectrumType& spectrum, int ms_level)
    {
      const unsigned int level = spectrum.getMSLevel();
      if (ms_level < 0 || static_cast<unsigned int>(ms_level) == level)
      {
        if (std::find(ms_levels_.begin(), ms_levels_.end(), level) == ms_levels_.end())
          ms_levels_.push_back(level);
        total_size_ += spectrum.size();
        pos_range_.extend(0, spectrum.getRT());
        if (!spectrum.empty())
        {
          spectrum.updateRanges();
          pos_range_.extend(1, spectrum.getPositionRange().minPosition(0));
          pos_range_.extend(1, spectrum.getPositionRange().maxPosition(0));
          int_range_.extend(0, spectrum.getMinInt());
          int_range_.extend(0, spectrum.getMaxInt());
        }
      }
      if (ms_level == 1 && level == 2 && !spectrum.getPrecursors().empty())
      {
        pos_range_.extend(0, spectrum.getRT());
        pos_range_.extend(1, spectrum.getPrecursors()[0].getMZ());
      }
    }

    void addChromatogramToRanges_(ChromatogramType& chromatogram)
    {
      const auto type = chromatogram.getChromatogramType();
      if (type == ChromatogramSettings::TOTAL_ION_CURRENT_CHROMATOGRAM ||
          type == ChromatogramSettings::EMISSION_CHROMATOGRAM)
        return;
      pos_range_.extend(1, chromatogram.getProduct().getMZ());
      if (chromatogram.empty()) return;
      total_size_ += chromatogram.size();
      chromatogram.updateRanges();
      pos_range_.extend(0, chromatogram.getPositionRange().minPosition(0));
      pos_range_.extend(0, chromatogram.getPositionRange().maxPosition(0));
      int_range_.extend(0, chromatogram.getMinInt());
      int_range_.extend(0, chromatogram.getMaxInt());
    }

    std::vector<unsigned int> ms_levels_;
    std::uint64_t total_size_ = 0;
    std::vector<ChromatogramType> chromatograms_;
    std::vector<SpectrumType> spectra_;
  };

  /// The peak map of the IMS programs.
  using PeakMap = MSExperiment<Peak1D, ChromatogramPeak>;
  /// The peak map of the peptide programs: peaks with meta values (fragment annotations).
  using RichPeakMap = MSExperiment<RichPeak1D, ChromatogramPeak>;

  /// The same map with another peak type: settings, spectra, data arrays and chromatograms move
  /// over; each peak keeps its position and intensity (and loses what the source type has more).
  template <typename ToPeakT, typename FromPeakT, typename ChromatogramPeakT>
  MSExperiment<ToPeakT, ChromatogramPeakT> withPeakType(MSExperiment<FromPeakT, ChromatogramPeakT>&& from)
  {
    MSExperiment<ToPeakT, ChromatogramPeakT> to;
    to.setExperimentalSettings(from.getExperimentalSettings());
    to.setChromatograms(std::move(from.getChromatograms()));
    to.reserve(from.size());
    for (MSSpectrum<FromPeakT>& spectrum : from)
    {
      MSSpectrum<ToPeakT> converted;
      converted.setSpectrumSettings(spectrum.getSpectrumSettings());
      static_cast<DataArrayLists&>(converted) = std::move(static_cast<DataArrayLists&>(spectrum));
      converted.setRT(spectrum.getRT());
      converted.setMSLevel(spectrum.getMSLevel());
      converted.reserve(spectrum.size());
      for (const FromPeakT& peak : spectrum) converted.push_back(ToPeakT(peak.getPos(), peak.getIntensity()));
      to.push_back(std::move(converted));
    }
    from.clear(true);
    return to;
  }
}
