#pragma once

#include <cstddef>
#include <vector>

namespace Tarvex
{
  /// Gaussian smoothing of one profile (parallel lists of positions and intensities).
  ///
  /// The kernel is a normalised Gaussian with sigma = width / 8, tabulated at the distances
  /// 0, s, 2s, ... from the centre out to 4 sigma (one step beyond, so that the table covers the
  /// whole reach). A point is smoothed by the trapezoidal integral of kernel times signal over its
  /// neighbours within the table's reach, divided by the integral of the kernel alone.
  ///
  /// In ppm mode the kernel is rebuilt for every point with the width
  /// ppm_tolerance x position x 1e-5, so that the kernel grows with the position (m/z data).
  class GaussFilterAlgorithm
  {
  public:
    GaussFilterAlgorithm();

    /// Tabulates the kernel for `gaussian_width` (8 sigma) at the table spacing `spacing`.
    /// Throws Exception::IllegalArgument when the width or the spacing is not a positive finite
    /// number, or when the table would be unreasonably large (more than 10 million values).
    void initialize(double gaussian_width, double spacing, double ppm_tolerance, bool use_ppm_tolerance);

    /// Smooths one profile; positions are copied unchanged. Returns whether any smoothed
    /// intensity is not 0.
    bool smoothProfile(const std::vector<double>& positions_in, const std::vector<double>& intensities_in,
                       std::vector<double>& positions_out, std::vector<double>& intensities_out);

    const std::vector<double>& getKernel() const { return coeffs_; }
    double getSpacing() const { return spacing_; }
    bool usesPpmTolerance() const { return use_ppm_tolerance_; }
    double getPpmTolerance() const { return ppm_tolerance_; }

  protected:
    /// Kernel-weighted mean around point `centre`; 0 when it has no neighbours within reach or
    /// the weighted sum is not positive.
    double kernelAverage_(std::size_t centre, const std::vector<double>& intensities,
                          const std::vector<double>& positions) const;

    /// Kernel value at `distance`, interpolated linearly in the table. `inner` is the index of
    /// the segment's point nearer the centre, `walking_left` the direction of the walk.
    double kernelValue_(double distance, std::size_t inner, std::size_t size, bool walking_left) const;

    std::vector<double> coeffs_; ///< kernel at distances 0, s, 2s, ...
    double spacing_;             ///< table spacing s
    bool use_ppm_tolerance_;
    double ppm_tolerance_;
  };
}
