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
  ///
  /// Sorted profiles are smoothed with windows that slide along the profile. On an evenly spaced
  /// profile every point with its full window uses one set of weights, so that smoothing is a
  /// plain convolution; the other points (ends, gaps, uneven spacing) are integrated one by one.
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

    /// Kernel value at `distance`, interpolated linearly in the table; the table's last value
    /// beyond its end (and for NaN).
    double kernelValue_(double distance) const
    {
      double index = distance * inverse_spacing_;
      if (!(index < last_index_)) index = last_index_;
      const std::size_t k = static_cast<std::size_t>(index);
      return coeffs_[k] + (index - static_cast<double>(k)) * slopes_[k];
    }

  private:
    void tabulate_(double sigma, std::size_t size);
    double reach_() const { return static_cast<double>(coeffs_.size()) * spacing_; }

    /// The integral over the points first..last (a window around `centre`).
    double windowAverage_(std::size_t centre, std::size_t first, std::size_t last, const double* intensities,
                          const double* positions) const;

    /// Points first..end - 1 of an evenly spaced profile, each with `reach` neighbours on both sides.
    void evenWindows_(std::size_t first, std::size_t end, std::size_t reach, double step, const double* x,
                      const double* y, double* out) const;

    /// Smooths a profile with non-decreasing positions; `step` is its grid's step when the
    /// positions are evenly spaced, else 0.
    bool smoothSorted_(const std::vector<double>& positions, const std::vector<double>& intensities, double step,
                       std::vector<double>& intensities_out) const;

    std::vector<double> coeffs_; ///< kernel at distances 0, s, 2s, ...
    std::vector<double> slopes_; ///< coeffs_[k + 1] - coeffs_[k]; 0 at the last value
    double spacing_;             ///< table spacing s
    double inverse_spacing_;
    double last_index_;
    bool use_ppm_tolerance_;
    double ppm_tolerance_;
    mutable std::vector<unsigned char> full_window_; ///< scratch: points with a full even window
  };
}
