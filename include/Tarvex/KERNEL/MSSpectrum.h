#pragma once

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/KERNEL/DataArrayLists.h>
#include <Tarvex/KERNEL/PeakContainerSort.h>
#include <Tarvex/KERNEL/Peak1D.h>
#include <Tarvex/KERNEL/RangeManager.h>
#include <Tarvex/METADATA/DataArrays.h>
#include <Tarvex/METADATA/SpectrumSettings.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace Tarvex
{
  /// One scan: peaks along a position axis (m/z, or drift time in IMS maps) with retention time,
  /// MS level, name, per-peak data arrays and spectrum settings. The peaks are kept in the order
  /// they were added; sorting is an explicit operation, and the ranges are only recomputed by
  /// updateRanges().
  template <typename PeakT = Peak1D>
  class MSSpectrum : public std::vector<PeakT>, public RangeManager<1>, public SpectrumSettings,
                     public DataArrayLists
  {
  public:
    using PeakType = PeakT;
    using ContainerType = std::vector<PeakT>;

    MSSpectrum() = default;
    MSSpectrum(const MSSpectrum&) = default;
    MSSpectrum(MSSpectrum&&) noexcept = default;
    MSSpectrum& operator=(const MSSpectrum&) = default;
    MSSpectrum& operator=(MSSpectrum&&) noexcept = default;
    ~MSSpectrum() override = default;

    void updateRanges() override
    {
      resetRanges();
      extendRangesByPeaks(this->begin(), this->end());
    }

    double getRT() const { return retention_time_; }
    void setRT(double rt) { retention_time_ = rt; }
    unsigned int getMSLevel() const { return ms_level_; }
    void setMSLevel(unsigned int level) { ms_level_ = level; }

    const SpectrumSettings& getSpectrumSettings() const { return *this; }
    void setSpectrumSettings(const SpectrumSettings& settings) { SpectrumSettings::operator=(settings); }

    /// Removes all peaks; with `clear_meta_data` also everything else (back to the defaults).
    void clear(bool clear_meta_data)
    {
      ContainerType::clear();
      if (!clear_meta_data) return;
      resetRanges();
      SpectrumSettings::operator=(SpectrumSettings());
      retention_time_ = -1.0;
      ms_level_ = 1;
      clearNameAndArrays();
    }

    /// Sorts by position ascending; the data arrays are permuted alike.
    void sortPeaksByMZ() { Internal::sortPeaksByPosition(*this); }
    bool peaksSortedByMZ() const { return Internal::peaksSortedByPosition(*this); }

    /// First peak whose position is not less than `value` (the peaks must be sorted).
    typename ContainerType::iterator lowerBoundMZ(double value)
    {
      return std::lower_bound(this->begin(), this->end(), value,
                              [](const PeakT& p, double v) { return p.getPos() < v; });
    }
    typename ContainerType::const_iterator lowerBoundMZ(double value) const
    {
      return std::lower_bound(this->begin(), this->end(), value,
                              [](const PeakT& p, double v) { return p.getPos() < v; });
    }

    /// Index of the peak nearest to `value`; a tie goes to the left neighbour.
    std::size_t nearestPeakIndex(double value) const
    {
      if (this->empty())
      {
        throw Exception::Precondition("KERNEL/MSSpectrum", __LINE__, "<unknown>",
                                      "There must be at least one peak to determine the nearest peak!");
      }
      auto it = lowerBoundMZ(value);
      if (it == this->begin()) return 0;
      if (it == this->end()) return this->size() - 1;
      std::size_t i = static_cast<std::size_t>(it - this->begin());
      if (std::fabs((*this)[i].getPos() - value) < std::fabs((*this)[i - 1].getPos() - value)) return i;
      return i - 1;
    }

    bool operator==(const MSSpectrum& other) const
    {
      return static_cast<const ContainerType&>(*this) == other &&
             static_cast<const SpectrumSettings&>(*this) == other &&
             static_cast<const DataArrayLists&>(*this) == other &&
             retention_time_ == other.retention_time_ && ms_level_ == other.ms_level_;
    }
    bool operator!=(const MSSpectrum& other) const { return !(*this == other); }

  private:
    double retention_time_ = -1.0;
    unsigned int ms_level_ = 1;
  };
}
