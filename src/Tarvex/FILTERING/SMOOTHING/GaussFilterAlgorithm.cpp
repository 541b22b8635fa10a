#include <Tarvex/FILTERING/SMOOTHING/GaussFilterAlgorithm.h>

#include <Tarvex/CONCEPT/Exception.h>

#include <algorithm>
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
    const double sigma = gaussian_width / 8.0;
    const double steps = std::ceil(kernel_reach_in_sigma * sigma / spacing);
    if (!(steps < max_table_size))
    {
      throw Exception::IllegalArgument(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                       "GaussFilter: the Gaussian width " + String(gaussian_width) +
                                           " is too large for the kernel spacing " + String(spacing));
    }
    const std::size_t size = static_cast<std::size_t>(steps) + 1;
    const double norm = 1.0 / (sigma * std::sqrt(2.0 * M_PI));
    coeffs_.assign(size, 0.0);
    for (std::size_t k = 0; k < size; ++k)
    {
      const double d = static_cast<double>(k) * spacing;
      coeffs_[k] = norm * std::exp(-(d * d) / (2.0 * sigma * sigma));
    }
    spacing_ = spacing;
    ppm_tolerance_ = ppm_tolerance;
    use_ppm_tolerance_ = use_ppm_tolerance;
  }

  bool GaussFilterAlgorithm::smoothProfile(const std::vector<double>& positions_in,
                                           const std::vector<double>& intensities_in,
                                           std::vector<double>& positions_out,
                                           std::vector<double>& intensities_out)
  {
    const std::size_t n = std::min(positions_in.size(), intensities_in.size());
    positions_out.resize(n);
    intensities_out.resize(n);
    bool found_signal = false;
    for (std::size_t i = 0; i < n; ++i)
    {
      if (use_ppm_tolerance_)
      {
        initialize(ppm_tolerance_ * positions_in[i] * 1e-5, spacing_, ppm_tolerance_, true);
      }
      positions_out[i] = positions_in[i];
      intensities_out[i] = kernelAverage_(i, intensities_in, positions_in);
      if (std::fabs(intensities_out[i]) > 0.0) found_signal = true;
    }
    return found_signal;
  }

  double GaussFilterAlgorithm::kernelValue_(double distance, std::size_t inner, std::size_t size,
                                            bool walking_left) const
  {
    const double s = spacing_;
    const std::size_t last = coeffs_.size() - 1;
    // floor(d / s), kept inside the table (a NaN distance lands on the table's far end)
    double floor_index = std::floor(distance / s);
    if (!(floor_index < static_cast<double>(last))) floor_index = static_cast<double>(last);
    if (floor_index < 0.0) floor_index = 0.0;
    const std::size_t m = static_cast<std::size_t>(floor_index);

    // Rounding of d / s can put d just outside [m s, (m+1) s]; look one or two steps aside, as
    // far as the profile has points on that side.
    std::size_t k = m;
    for (std::size_t j = 0; j <= 2; ++j)
    {
      const bool inside = walking_left ? inner >= j : inner + j < size;
      if (!inside) break;
      if (m >= j && (m - j) * s <= distance && distance <= (m - j + 1) * s)
      {
        k = m - j;
        break;
      }
      if (distance > (m + j) * s && distance > (m + j + 1) * s)
      {
        k = m + j;
        break;
      }
    }
    k = std::min(k, last);
    const double t = std::fabs(static_cast<double>(k) * s - distance) / s;
    if (k + 1 < coeffs_.size()) return (1.0 - t) * coeffs_[k] + t * coeffs_[k + 1];
    return coeffs_[k];
  }

  double GaussFilterAlgorithm::kernelAverage_(std::size_t centre, const std::vector<double>& intensities,
                                              const std::vector<double>& positions) const
  {
    const std::size_t n = std::min(positions.size(), intensities.size());
    const double reach = static_cast<double>(coeffs_.size()) * spacing_;
    const double x = positions[centre];
    const double lower = std::max(positions[0], x - reach);
    const double upper = std::min(positions[n - 1], x + reach);

    double norm = 0.0;
    double sum = 0.0;
    for (std::size_t j = centre; j > 0 && positions[j - 1] > lower; --j)
    {
      const double half_width = std::fabs(positions[j] - positions[j - 1]) / 2.0;
      const double k_outer = kernelValue_(std::fabs(x - positions[j - 1]), j, n, true);
      const double k_inner = kernelValue_(std::fabs(x - positions[j]), j, n, true);
      norm += (k_outer + k_inner) * half_width;
      sum += (k_inner * intensities[j] + k_outer * intensities[j - 1]) * half_width;
    }
    for (std::size_t j = centre; j + 1 < n && positions[j + 1] < upper; ++j)
    {
      const double half_width = std::fabs(positions[j + 1] - positions[j]) / 2.0;
      const double k_outer = kernelValue_(std::fabs(x - positions[j + 1]), j, n, false);
      const double k_inner = kernelValue_(std::fabs(x - positions[j]), j, n, false);
      norm += (k_outer + k_inner) * half_width;
      sum += (k_inner * intensities[j] + k_outer * intensities[j + 1]) * half_width;
    }
    return sum > 0.0 ? sum / norm : 0.0;
  }
}
