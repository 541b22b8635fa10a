#pragma once

#include <Tarvex/KERNEL/DataArrayLists.h>
#include <Tarvex/KERNEL/PeakContainerSort.h>
#include <Tarvex/KERNEL/Peak1D.h>
#include <Tarvex/KERNEL/RangeManager.h>
#include <Tarvex/METADATA/ChromatogramSettings.h>
#include <Tarvex/METADATA/DataArrays.h>

#include <algorithm>
#include <vector>

namespace Tarvex
{
  /// Points over retention time with chromatogram settings, a name and per-point data arrays.
  /// The position range is the RT range; it is only recomputed by updateRanges().
  template <typename PeakT = ChromatogramPeak>
  class MSChromatogram : public std::vector<PeakT>, public RangeManager<1>, public ChromatogramSettings,
                         public DataArrayLists
  {
  public:
    using PeakType = PeakT;
    using ContainerType = std::vector<PeakT>;

    MSChromatogram() = default;
    MSChromatogram(const MSChromatogram&) = default;
    MSChromatogram(MSChromatogram&&) noexcept = default;
    MSChromatogram& operator=(const MSChromatogram&) = default;
    MSChromatogram& operator=(MSChromatogram&&) noexcept = default;
    ~MSChromatogram() override = default;

    void updateRanges() override
    {
      resetRanges();
      extendRangesByPeaks(this->begin(), this->end());
    }


    /// The product m/z (the chromatogram's position in the m/z slot of a map).
    double getMZ() const { return getProduct().getMZ(); }

    const ChromatogramSettings& getChromatogramSettings() const { return *this; }
    void setChromatogramSettings(const ChromatogramSettings& settings)
    {
      ChromatogramSettings::operator=(settings);
    }

    /// Removes all points; with `clear_meta_data` also everything else (back to the defaults).
    void clear(bool clear_meta_data)
    {
      ContainerType::clear();
      if (!clear_meta_data) return;
      resetRanges();
      ChromatogramSettings::operator=(ChromatogramSettings());
      clearNameAndArrays();
    }

    /// Sorts by RT ascending; the data arrays are permuted alike.
    void sortPeaksByRT() { Internal::sortPeaksByPosition(*this); }
    bool peaksSortedByRT() const { return Internal::peaksSortedByPosition(*this); }

    typename ContainerType::const_iterator lowerBoundRT(double rt) const
    {
      return std::lower_bound(this->begin(), this->end(), rt,
                              [](const PeakT& p, double v) { return p.getPos() < v; });
    }

    bool operator==(const MSChromatogram& other) const
    {
      return static_cast<const ContainerType&>(*this) == other &&
             static_cast<const ChromatogramSettings&>(*this) == other &&
             static_cast<const DataArrayLists&>(*this) == other;
    }
    bool operator!=(const MSChromatogram& other) const { return !(*this == other); }

  private:
  };
}
