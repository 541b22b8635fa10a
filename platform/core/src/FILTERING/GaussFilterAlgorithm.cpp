/*
 * Precomputes one half of a Gaussian kernel, sampled at a fixed spacing, along with the tolerance
 * settings. The constructor goes through initialize, so a new object already has a usable kernel.
 */
#include <Tarvex/FILTERING/GaussFilterAlgorithm.h>

#include <Tarvex/CONCEPT/Exception.h>

#include <cmath>

namespace Tarvex
{
  namespace
  {
    constexpr double max_table_size = 1e7;
    constexpr double kernel_reach_in_sigma = 4.0;
  }

  GaussFilterAlgorithm::GaussFilterAlgorithm() : spacing_(0.01), use_ppm_tolerance_(false), ppm_tolerance_(10.0)
  {
    initialize(0.2, 0.01, 10.0, false);
  }

  void GaussFilterAlgorithm::initialize(double gaussian_width, double spacing, double ppm_tolerance,
                                        bool use_ppm_tolerance)
  {
    if (!std::isfinite(gaussian_width) || gaussian_width <= 0.0)
    {
      throw Exception::IllegalArgument(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                       "GaussFilter: the Gaussian width must be a positive number, got " +
                                           String(gaussian_width));
    }
    if (!std::isfinite(spacing) || spacing <= 0.0)
    {
      throw Exception::IllegalArgument(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                       "GaussFilter: the kernel spacing must be a positive number, got " +
                                           String(spacing));
    }
    // The width spans eight sigma, four on either side of the centre. A width of 0.2 with spacing
    // 0.01 gives sigma 0.025, a reach of 0.1, 10 steps and 11 coefficients.
    const double sigma = gaussian_width / 8.0;
    const double steps = std::ceil(kernel_reach_in_sigma * sigma / spacing);
    // Checked before the cast to an integer, which is undefined for values out of range; the
    // negated form also rejects NaN.
    if (!(steps < max_table_size))
    {
      throw Exception::IllegalArgument(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                       "GaussFilter: the Gaussian width " + String(gaussian_width) +
                                           " is too large for the kernel spacing " + String(spacing));
    }
    const std::size_t size = static_cast<std::size_t>(steps) + 1;
    const double norm = 1.0 / (sigma * std::sqrt(2.0 * M_PI));
    // Index 0 is the centre and index k the value at distance k * spacing; symmetry makes the
    // other half redundant.
    coeffs_.assign(size, 0.0);
    for (std::size_t k = 0; k < size; ++k)
    {
      const double d = static_cast<double>(k) * spacing;
      coeffs_[k] = norm * std::exp(-(d * d) / (2.0 * sigma * sigma));
    }
    // Stored only after the checks, so rejected arguments leave the previous kernel and settings
    // in place.
    spacing_ = spacing;
    ppm_tolerance_ = ppm_tolerance;
    use_ppm_tolerance_ = use_ppm_tolerance;
  }
}
