#pragma once

#include <Tarvex/CONCEPT/ProgressLogger.h>
#include <Tarvex/DATASTRUCTURES/DefaultParamHandler.h>
#include <Tarvex/KERNEL/MSExperiment.h>

#include <vector>

namespace Tarvex
{
  /// Peak picking by the continuous wavelet transform: the profile is correlated with a
  /// Mexican-hat wavelet whose width matches "peak_width"; every local maximum of the transform
  /// seeds a peak (strongest first). From the raw maximum next to the seed the peak is extended
  /// over both falling flanks (up to a rise, or a zero point, which is taken), its apex is the
  /// maximum of a cubic spline through the flank points, and its width the distance between the
  /// half-height crossings. A peak is kept when its raw apex reaches "thresholds:peak_bound",
  /// its median signal-to-noise ratio reaches "signal_to_noise" and its width is at most
  /// "peak_width" x "fwhm_upper_bound_factor" (0 disables that test).
  ///
  /// Every picked spectrum carries these float data arrays, one value per centroid, in this
  /// order (array index: name):
  ///   0 "Area"                  trapezoid area of the raw points between the bounds
  ///   1 "FWHM"                  full width at half maximum (position units)
  ///   2 "LeftWidth"             apex position minus the left half-height crossing
  ///   3 "RightWidth"            right half-height crossing minus the apex position
  ///   4 "SignalToNoise"         median signal-to-noise ratio at the raw apex
  ///   5 "TransformIntensity"    value of the wavelet transform at the seed
  ///   6 "MaximumIntensity"      intensity of the highest raw point
  ///   7 "LeftBoundMZ"           position of the leftmost raw point of the peak
  ///   8 "RightBoundMZ"          position of the rightmost raw point of the peak
  class PeakPickerCWT : public DefaultParamHandler, public ProgressLogger
  {
  public:
    enum ArrayIndex
    {
      AREA,
      FWHM,
      LEFT_WIDTH,
      RIGHT_WIDTH,
      SIGNAL_TO_NOISE,
      TRANSFORM_INTENSITY,
      MAXIMUM_INTENSITY,
      LEFT_BOUND,
      RIGHT_BOUND,
      ARRAY_COUNT
    };
    static const char* const array_names[ARRAY_COUNT];

    PeakPickerCWT();
    ~PeakPickerCWT() override;

    /// One centroided spectrum per spectrum of `input`, in the same order; the experimental
    /// settings and the chromatograms are copied unchanged.
    void pickExperiment(const PeakMap& input, PeakMap& output) const;

    /// Centroids `input` (sorted by position) into `output`, which is cleared first and takes
    /// the input's settings, RT, MS level and name and the centroid type.
    void pick(const MSSpectrum<Peak1D>& input, MSSpectrum<Peak1D>& output) const;

  protected:
    void updateMembers_() override;

  private:
    double signal_to_noise_ = 1.0;
    double peak_width_ = 0.15;
    double fwhm_upper_bound_factor_ = 0.0;
    double peak_bound_ = 10.0;
  };
}
