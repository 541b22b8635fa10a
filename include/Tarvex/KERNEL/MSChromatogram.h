#pragma once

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
  class MSChromatogram : public std::vector<PeakT>, public RangeManager<1>, public ChromatogramSettings
  {
  public:
    using PeakType = PeakT;
    using ContainerType = std::vector<PeakT>;
    using FloatDataArrays = std::vector<FloatDataArray>;
    using StringDataArrays = std::vector<StringDataArray>;
    using IntegerDataArrays = std::vector<IntegerDataArray>;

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

    const String& getName() const { return name_; }
    void setName(const String& name) { name_ = name; }

    /// The product m/z (the chromatogram's position in the m/z slot of a map).
    double getMZ() const { return getProduct().getMZ(); }

    const FloatDataArrays& getFloatDataArrays() const { return float_arrays_; }
    FloatDataArrays& getFloatDataArrays() { return float_arrays_; }
    void setFloatDataArrays(const FloatDataArrays& arrays) { float_arrays_ = arrays; }
    const StringDataArrays& getStringDataArrays() const { return string_arrays_; }
    StringDataArrays& getStringDataArrays() { return string_arrays_; }
    void setStringDataArrays(const StringDataArrays& arrays) { string_arrays_ = arrays; }
    const IntegerDataArrays& getIntegerDataArrays() const { return integer_arrays_; }
    IntegerDataArrays& getIntegerDataArrays() { return integer_arrays_; }
    void setIntegerDataArrays(const IntegerDataArrays& arrays) { integer_arrays_ = arrays; }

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
      name_.clear();
      float_arrays_.clear();
      string_arrays_.clear();
      integer_arrays_.clear();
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
             static_cast<const ChromatogramSettings&>(*this) == other && name_ == other.name_ &&
             float_arrays_ == other.float_arrays_ && string_arrays_ == other.string_arrays_ &&
             integer_arrays_ == other.integer_arrays_;
    }
    bool operator!=(const MSChromatogram& other) const { return !(*this == other); }

  private:
    String name_;
    FloatDataArrays float_arrays_;
    StringDataArrays string_arrays_;
    IntegerDataArrays integer_arrays_;
  };
}
