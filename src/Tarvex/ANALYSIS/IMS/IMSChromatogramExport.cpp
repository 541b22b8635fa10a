/*
 * Extracts the intensity over retention time at a feature's drift position and returns it either
 * as a chromatogram or as a spectrum whose positions are retention times. Both getChromatogram
 * overloads clear their output, get the points from profile_ and stop there if it returns none, so
 * the caller then holds an empty object. They draw their native ids from one shared counter, which
 * is why neither is const.
 */
#include <Tarvex/ANALYSIS/IMS/IMSChromatogramExport.h>

#include <Tarvex/METADATA/MetaValueKeys.h>

#include <algorithm>
#include <cmath>

namespace Tarvex
{
  namespace
  {
    // NaN retention times go last, so that the sort has a strict weak order.
    bool rtBefore(const ChromatogramPeak& a, const ChromatogramPeak& b)
    {
      if (std::isnan(a.getRT())) return false;
      return std::isnan(b.getRT()) || a.getRT() < b.getRT();
    }

    Precursor precursorAt(double drift)
    {
      Precursor precursor;
      precursor.setMZ(drift);
      return precursor;
    }
  }

  IMSChromatogramExport::IMSChromatogramExport() : DefaultParamHandler("IMSChromatogramExport")
  {
    defaults_.setValue("drift_tolerance", 0.1,
                       "Largest distance (in the unit of the drift axis) between the feature's drift position and "
                       "the peak of a spectrum that gives the profile's intensity there; spectra without a peak "
                       "that near contribute an intensity of 0.");
    defaults_.setMinFloat("drift_tolerance", 0.0);
    defaultsToParam_();
  }

  void IMSChromatogramExport::updateMembers_() { drift_tolerance_ = param_.getValue("drift_tolerance"); }

  std::vector<ChromatogramPeak> IMSChromatogramExport::profile_(double drift, const PeakMap& map) const
  {
    std::vector<ChromatogramPeak> points;
    bool any_within = false;
    for (const SpectrumType& spectrum : map)
    {
      // An empty spectrum has no nearest peak to index, so it adds no point at all, not even a
      // zero.
      if (spectrum.empty()) continue;
      const Peak1D& nearest = spectrum[spectrum.nearestPeakIndex(drift)];
      // The limit itself counts as within: at drift 5.0 and tolerance 0.5 a peak at 5.5 gives its
      // intensity, one at 5.6 gives 0.
      const bool within = std::fabs(nearest.getPos() - drift) <= drift_tolerance_;
      any_within = any_within || within;
      points.emplace_back(spectrum.getRT(), within ? static_cast<double>(nearest.getIntensity()) : 0.0);
    }
    // A profile made of zeros only because no peak was near is dropped; one near peak is enough to
    // keep all points, zeros included.
    if (!any_within) return {};
    // Spectra may be stored out of retention time order. The stable sort keeps spectra that share
    // a retention time in map order.
    if (!std::is_sorted(points.begin(), points.end(), rtBefore)) std::stable_sort(points.begin(), points.end(), rtBefore);
    return points;
  }

  // The counter starts a new id on each call and is reached only after the check for points, so
  // features without a profile use up no number.
  String IMSChromatogramExport::nextNativeId_() { return "chromatogram=" + String(profiles_made_++); }

  void IMSChromatogramExport::getChromatogram(const Feature& feature, const PeakMap& map,
                                              ChromatogramType& chromatogram)
  {
    chromatogram.clear(true);
    std::vector<ChromatogramPeak> points = profile_(feature.getMZ(), map);
    if (points.empty()) return;
    chromatogram.assign(points.begin(), points.end());
    chromatogram.setChromatogramType(ChromatogramSettings::SELECTED_ION_CURRENT_CHROMATOGRAM);
    chromatogram.setNativeID(nextNativeId_());
    chromatogram.setMetaValue(MetaValueKeys::generating_feature, String(feature.getUniqueId()));
    chromatogram.setPrecursor(precursorAt(feature.getMZ()));
    chromatogram.getProduct().setMZ(feature.getMZ());
    chromatogram.updateRanges();
  }

  void IMSChromatogramExport::getChromatogram(const Feature& feature, const PeakMap& map, SpectrumType& spectrum)
  {
    spectrum.clear(true);
    const std::vector<ChromatogramPeak> points = profile_(feature.getMZ(), map);
    if (points.empty()) return;
    spectrum.reserve(points.size());
    for (const ChromatogramPeak& point : points)
      spectrum.emplace_back(point.getRT(), static_cast<float>(point.getIntensity()));
    // The spectrum's own retention time is the feature's; those of the profile are now its peak
    // positions.
    spectrum.setRT(feature.getRT());
    spectrum.setMSLevel(1);
    spectrum.setType(SpectrumSettings::PROFILE);
    spectrum.setNativeID(nextNativeId_());
    spectrum.setMetaValue(MetaValueKeys::generating_feature, String(feature.getUniqueId()));
    spectrum.setPrecursors({precursorAt(feature.getMZ())});
    spectrum.updateRanges();
  }
}
