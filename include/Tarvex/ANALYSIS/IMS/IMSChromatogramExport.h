#pragma once

#include <Tarvex/DATASTRUCTURES/DefaultParamHandler.h>
#include <Tarvex/KERNEL/Feature.h>
#include <Tarvex/KERNEL/MSExperiment.h>

#include <cstdint>
#include <vector>

namespace Tarvex
{
  /// The elution profile of a feature in an IMS map: the intensity at the feature's drift
  /// position (its m/z slot) in every spectrum, over RT.
  ///
  /// Each spectrum with peaks gives one point at its RT: the intensity of its peak nearest to
  /// the drift position (the left one on a tie) when that peak lies within "drift_tolerance"
  /// of it, else 0. Spectra without peaks give no point. The points are in RT order whatever
  /// the order of the spectra. When no spectrum has a peak within the tolerance (no spectra,
  /// or a position off the data, or not a number) the profile is empty. The peaks of every
  /// spectrum must be sorted by position (MSSpectrum::sortPeaksByMZ).
  ///
  /// A profile that is not empty carries the meta value "generating_feature" (the feature's
  /// unique id in decimal), one precursor at the drift position and a native id
  /// "chromatogram=" + n, n counting the profiles this object has made, so that the ids of one
  /// export are unique.
  class IMSChromatogramExport : public DefaultParamHandler
  {
  public:
    using ChromatogramType = PeakMap::ChromatogramType;
    using SpectrumType = PeakMap::SpectrumType;

    IMSChromatogramExport();

    /// The profile as a chromatogram (selected ion current chromatogram, the product at the
    /// drift position too); `chromatogram` is replaced, and left empty when there is no data.
    void getChromatogram(const Feature& feature, const PeakMap& map, ChromatogramType& chromatogram);
    /// The profile as a spectrum: peaks at (RT, intensity), the spectrum's RT the feature's
    /// RT, MS level 1, profile type; `spectrum` is replaced, and left empty when there is no
    /// data.
    void getChromatogram(const Feature& feature, const PeakMap& map, SpectrumType& spectrum);

  protected:
    void updateMembers_() override;

  private:
    /// The (RT, intensity) points; empty when no spectrum has a peak within the tolerance.
    std::vector<ChromatogramPeak> profile_(double drift, const PeakMap& map) const;
    String nextNativeId_();

    double drift_tolerance_ = 0.0;
    std::uint64_t profiles_made_ = 0;
  };
}
