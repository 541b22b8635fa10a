#include <Tarvex/FILTERING/SMOOTHING/GaussFilterAlgorithm.h>

#include <Tarvex/CONCEPT/Exception.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace Tarvex
{
  namespace
  {
    constexpr double max_table_size = 1e7;
    constexpr double kernel_reach_in_sigma = 4.0;
    /// In ppm mode the table is rebuilt per point by a product recurrence, restarted from an
    /// exact value this often so that its rounding stays within a few units in the last place.
    constexpr std::size_t recurrence_restart = 32;
    /// Positions that deviate from a straight line by at most this fraction of the step count
    /// as evenly spaced (rounding of computed or printed positions).
    constexpr double even_spacing_tolerance = 1e-9;
    /// Distance of the reach from a multiple of the step (in steps) beyond which the windows of
    /// an even grid cannot change by rounding: far above the grid's tolerance.
    constexpr double reach_margin = 1e-6;
    /// Window half widths from which evenly spaced profiles may use one set of weights (below,
    /// the kernel values at the true distances cost little).
    constexpr std::size_t min_convolution_reach = 12;
    /// Largest relative change of a weight, through the rounding of the positions, for which one
    /// set of weights stands for the kernel at each point's own distances.
    constexpr double max_weight_rounding = 2.5e-13;
    /// Points per block of the convolution (the accumulators stay in the first-level cache).
    constexpr std::size_t convolution_block = 256;

    /// The step of evenly spaced, strictly increasing positions (branch-free loops: they vectorise).
    double evenStep(const std::vector<double>& x)
    {
      const std::size_t n = x.size();
      if (n < 3) return 0.0;
      const double step = (x[n - 1] - x[0]) / static_cast<double>(n - 1);
      if (!(step > 0.0) || !std::isfinite(step)) return 0.0;
      const double tolerance = even_spacing_tolerance * step;
      bool uneven = false;
      for (std::size_t j = 0; j < n; ++j) uneven |= !(std::fabs(x[j] - (x[0] + static_cast<double>(j) * step)) <= tolerance);
      return uneven ? 0.0 : step;
    }

    /// Largest distance of a position from the grid's line, including the line's own rounding.
    double lineDeviation(const std::vector<double>& x, double step)
    {
      double deviation = 0.0;
      for (std::size_t j = 0; j < x.size(); ++j)
      {
        const double d = std::fabs(x[j] - (x[0] + static_cast<double>(j) * step));
        deviation = d > deviation ? d : deviation;
      }
      const double largest = std::max(std::fabs(x.front()), std::fabs(x.back()));
      return deviation + largest * std::numeric_limits<double>::epsilon();
    }

    bool nonDecreasing(const std::vector<double>& x)
    {
      bool unordered = false; // also for NaN
      for (std::size_t j = 1; j < x.size(); ++j) unordered |= !(x[j - 1] <= x[j]);
      return !unordered;
    }
  }

  GaussFilterAlgorithm::GaussFilterAlgorithm()
      : spacing_(0.01), inverse_spacing_(100.0), last_index_(0.0), use_ppm_tolerance_(false), ppm_tolerance_(10.0)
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
    spacing_ = spacing;
    inverse_spacing_ = 1.0 / spacing;
    ppm_tolerance_ = ppm_tolerance;
    use_ppm_tolerance_ = use_ppm_tolerance;
    tabulate_(sigma, static_cast<std::size_t>(steps) + 1);
  }

  void GaussFilterAlgorithm::tabulate_(double sigma, std::size_t size)
  {
    const double norm = 1.0 / (sigma * std::sqrt(2.0 * M_PI));
    const double scale = 1.0 / (2.0 * sigma * sigma);
    coeffs_.resize(size);
    // exp(-(k s)^2 / 2 sigma^2) grows by the factor exp(-(2k + 1) s^2 / 2 sigma^2) from k to k + 1,
    // and that factor by exp(-s^2 / sigma^2): two multiplications per value.
    const double s2 = spacing_ * spacing_ * scale;
    const double factor_growth = std::exp(-2.0 * s2);
    for (std::size_t start = 0; start < size; start += recurrence_restart)
    {
      const double d = static_cast<double>(start) * spacing_;
      double value = norm * std::exp(-(d * d) * scale);
      double factor = std::exp(-(2.0 * static_cast<double>(start) + 1.0) * s2);
      const std::size_t end = std::min(size, start + recurrence_restart);
      for (std::size_t k = start; k < end; ++k)
      {
        coeffs_[k] = value;
        value *= factor;
        factor *= factor_growth;
      }
    }
    slopes_.resize(size);
    for (std::size_t k = 0; k + 1 < size; ++k) slopes_[k] = coeffs_[k + 1] - coeffs_[k];
    slopes_[size - 1] = 0.0;
    last_index_ = static_cast<double>(size - 1);
  }

  bool GaussFilterAlgorithm::smoothProfile(const std::vector<double>& positions_in,
                                           const std::vector<double>& intensities_in,
                                           std::vector<double>& positions_out,
                                           std::vector<double>& intensities_out)
  {
    const std::size_t n = std::min(positions_in.size(), intensities_in.size());
    positions_out.assign(positions_in.begin(), positions_in.begin() + static_cast<std::ptrdiff_t>(n));
    intensities_out.resize(n);
    if (n == 0) return false;
    if (!use_ppm_tolerance_ && positions_in.size() == intensities_in.size())
    {
      const double step = evenStep(positions_in);
      if (step > 0.0 || nonDecreasing(positions_in)) return smoothSorted_(positions_in, intensities_in, step, intensities_out);
    }
    bool found_signal = false;
    for (std::size_t i = 0; i < n; ++i)
    {
      if (use_ppm_tolerance_)
      {
        initialize(ppm_tolerance_ * positions_in[i] * 1e-5, spacing_, ppm_tolerance_, true);
      }
      intensities_out[i] = kernelAverage_(i, intensities_in, positions_in);
      if (std::fabs(intensities_out[i]) > 0.0) found_signal = true;
    }
    return found_signal;
  }

  double GaussFilterAlgorithm::windowAverage_(std::size_t centre, std::size_t first, std::size_t last,
                                              const double* intensities, const double* positions) const
  {
    const double x = positions[centre];
    double norm = 0.0;
    double sum = 0.0;
    double k_inner = coeffs_[0];
    for (std::size_t j = centre; j > first; --j)
    {
      const double half_width = std::fabs(positions[j] - positions[j - 1]) / 2.0;
      const double k_outer = kernelValue_(std::fabs(x - positions[j - 1]));
      norm += (k_outer + k_inner) * half_width;
      sum += (k_inner * intensities[j] + k_outer * intensities[j - 1]) * half_width;
      k_inner = k_outer;
    }
    k_inner = coeffs_[0];
    for (std::size_t j = centre; j < last; ++j)
    {
      const double half_width = std::fabs(positions[j + 1] - positions[j]) / 2.0;
      const double k_outer = kernelValue_(std::fabs(x - positions[j + 1]));
      norm += (k_outer + k_inner) * half_width;
      sum += (k_inner * intensities[j] + k_outer * intensities[j + 1]) * half_width;
      k_inner = k_outer;
    }
    return sum > 0.0 ? sum / norm : 0.0;
  }

  double GaussFilterAlgorithm::kernelAverage_(std::size_t centre, const std::vector<double>& intensities,
                                              const std::vector<double>& positions) const
  {
    const std::size_t n = std::min(positions.size(), intensities.size());
    const double reach = reach_();
    const double x = positions[centre];
    const double lower = std::max(positions[0], x - reach);
    const double upper = std::min(positions[n - 1], x + reach);
    std::size_t first = centre;
    while (first > 0 && positions[first - 1] > lower) --first;
    std::size_t last = centre;
    while (last + 1 < n && positions[last + 1] < upper) ++last;
    return windowAverage_(centre, first, last, intensities.data(), positions.data());
  }

  namespace
  {
    /// Evenly spaced points with their full window of `reach` points to each side, smoothed as
    /// one convolution with the kernel at the distances k step. The trapezoidal integral gives
    /// point j the weight K(|i - j| step) times the half widths of its segments inside the
    /// window: both segments inside, the one towards the centre at the window's ends.
    class EvenConvolution
    {
    public:
      EvenConvolution(const std::vector<double>& positions, const std::vector<double>& intensities,
                      std::vector<double> kernel)
          : kernel_(std::move(kernel)), reach_(kernel_.size() - 1)
      {
        const std::size_t n = positions.size();
        areas_.resize(n);
        weighted_.resize(n);
        left_end_.resize(n);
        right_end_.resize(n);
        left_end_weighted_.resize(n);
        right_end_weighted_.resize(n);
        double before = 0.0; // half width of the segment j - 1 .. j
        for (std::size_t j = 0; j < n; ++j)
        {
          const double after = j + 1 < n ? std::fabs(positions[j + 1] - positions[j]) / 2.0 : 0.0;
          areas_[j] = before + after;
          weighted_[j] = intensities[j] * areas_[j];
          left_end_[j] = after;
          right_end_[j] = before;
          left_end_weighted_[j] = intensities[j] * after;
          right_end_weighted_[j] = intensities[j] * before;
          before = after;
        }
      }

      /// Smoothed values of the points first .. end - 1, each at least the reach from both ends.
      void apply(std::size_t first, std::size_t end, double* out) const
      {
        double sum[convolution_block];
        double norm[convolution_block];
        for (std::size_t block = first; block < end; block += convolution_block)
        {
          const std::size_t count = std::min(convolution_block, end - block);
          const double* y = weighted_.data() + block;
          const double* a = areas_.data() + block;
          for (std::size_t t = 0; t < count; ++t)
          {
            sum[t] = kernel_[0] * y[t];
            norm[t] = kernel_[0] * a[t];
          }
          for (std::size_t k = 1; k < reach_; ++k)
          {
            const double kk = kernel_[k];
            const double *yl = y - k, *yr = y + k, *al = a - k, *ar = a + k;
            for (std::size_t t = 0; t < count; ++t)
            {
              sum[t] += kk * (yl[t] + yr[t]);
              norm[t] += kk * (al[t] + ar[t]);
            }
          }
          const double kr = kernel_[reach_];
          const double* yl = left_end_weighted_.data() + block - reach_;
          const double* yr = right_end_weighted_.data() + block + reach_;
          const double* al = left_end_.data() + block - reach_;
          const double* ar = right_end_.data() + block + reach_;
          for (std::size_t t = 0; t < count; ++t)
          {
            const double s = sum[t] + kr * (yl[t] + yr[t]);
            const double mean = s / (norm[t] + kr * (al[t] + ar[t]));
            out[block + t] = s > 0.0 ? mean : 0.0;
          }
        }
      }

    private:
      std::vector<double> kernel_;
      std::size_t reach_;
      std::vector<double> areas_, weighted_, left_end_, right_end_, left_end_weighted_, right_end_weighted_;
    };
  }

  void GaussFilterAlgorithm::evenWindows_(std::size_t first, std::size_t end, std::size_t reach, double step,
                                          const double* x, const double* y, double* out) const
  {
    // On an even grid the k-th neighbour of every point lies in the same table segment (up to
    // rounding, where the segment's line still holds): the lookups vectorise.
    std::vector<std::size_t> segment(reach + 1);
    for (std::size_t k = 0; k <= reach; ++k)
    {
      const double index = std::min(std::floor(static_cast<double>(k) * step * inverse_spacing_), last_index_);
      segment[k] = static_cast<std::size_t>(std::max(index, 0.0));
    }
    double sum[convolution_block], norm[convolution_block], inner[convolution_block];
    for (std::size_t block = first; block < end; block += convolution_block)
    {
      const std::size_t count = std::min(convolution_block, end - block);
      const double* xc = x + block;
      const double* yc = y + block;
      for (std::size_t t = 0; t < count; ++t) sum[t] = norm[t] = 0.0;
      for (int direction : {-1, 1})
      {
        for (std::size_t t = 0; t < count; ++t) inner[t] = coeffs_[0];
        for (std::size_t k = 1; k <= reach; ++k)
        {
          const std::size_t m = segment[k];
          const double value = coeffs_[m], slope = slopes_[m], base = static_cast<double>(m);
          const std::ptrdiff_t outer = direction * static_cast<std::ptrdiff_t>(k);
          const std::ptrdiff_t near = outer - direction;
          for (std::size_t t = 0; t < count; ++t)
          {
            const double distance = std::fabs(xc[t] - xc[t + outer]);
            const double k_outer = value + (distance * inverse_spacing_ - base) * slope;
            const double half_width = std::fabs(xc[t + outer] - xc[t + near]) / 2.0;
            norm[t] += (k_outer + inner[t]) * half_width;
            sum[t] += (inner[t] * yc[t + near] + k_outer * yc[t + outer]) * half_width;
            inner[t] = k_outer;
          }
        }
      }
      for (std::size_t t = 0; t < count; ++t)
      {
        const double mean = sum[t] / norm[t];
        out[block + t] = sum[t] > 0.0 ? mean : 0.0;
      }
    }
  }

  bool GaussFilterAlgorithm::smoothSorted_(const std::vector<double>& positions, const std::vector<double>& intensities,
                                           double step, std::vector<double>& intensities_out) const
  {
    const std::size_t n = positions.size();
    const double* x = positions.data();
    const double* y = intensities.data();
    double* out = intensities_out.data();
    const double reach = reach_();

    // On an even grid most points have the same number of neighbours in reach on both sides.
    std::size_t even_reach = 0;
    std::unique_ptr<EvenConvolution> convolution;
    if (step > 0.0)
    {
      even_reach = static_cast<std::size_t>(std::min(std::ceil(reach / step), static_cast<double>(n)));
      while (even_reach > 0 && !(static_cast<double>(even_reach) * step < reach)) --even_reach;
      if (even_reach >= min_convolution_reach && 2 * even_reach < n)
      {
        // One kernel for all points when the rounding of the positions moves no weight by more
        // than its last digits.
        std::vector<double> kernel(even_reach + 1);
        double steepest = 0.0; // largest |K'(d)| / K(d)
        for (std::size_t k = 0; k <= even_reach; ++k)
        {
          const double distance = static_cast<double>(k) * step;
          kernel[k] = kernelValue_(distance);
          const std::size_t m = static_cast<std::size_t>(std::min(std::floor(distance * inverse_spacing_), last_index_));
          steepest = std::max(steepest, std::fabs(slopes_[m]) * inverse_spacing_ / kernel[k]);
        }
        if (2.0 * lineDeviation(positions, step) * steepest <= max_weight_rounding)
          convolution = std::make_unique<EvenConvolution>(positions, intensities, std::move(kernel));
      }
    }

    // Points whose window holds exactly even_reach neighbours on both sides go in runs to the
    // even-grid smoothing, the others (ends, rounding at the reach) one by one
    // (the first and last such point, whose window ends at the profile's, go one by one too).
    std::vector<unsigned char>& full = full_window_;
    full.assign(n, 0);
    if (even_reach > 0 && 2 * even_reach + 2 < n)
    {
      const std::size_t r = even_reach;
      // With the reach well inside the gap between r and r + 1 steps no rounding of the
      // positions can change a window: every inner point has a full one.
      const double margin = std::min(reach - static_cast<double>(r) * step, static_cast<double>(r + 1) * step - reach);
      if (margin > reach_margin * step)
      {
        std::fill(full.begin() + static_cast<std::ptrdiff_t>(r + 1), full.end() - static_cast<std::ptrdiff_t>(r + 1), 1);
      }
      else
      {
        const double x_first = x[0], x_last = x[n - 1];
        for (std::size_t i = r + 1; i + r + 1 < n; ++i)
        {
          const double lower = std::max(x_first, x[i] - reach);
          const double upper = std::min(x_last, x[i] + reach);
          full[i] = (x[i - r] > lower) & (x[i - r - 1] <= lower) & (x[i + r] < upper) & (x[i + r + 1] >= upper);
        }
      }
    }
    for (std::size_t i = 0; i < n;)
    {
      if (!full[i])
      {
        out[i] = kernelAverage_(i, intensities, positions);
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < n && full[end]) ++end;
      if (convolution) convolution->apply(i, end, out);
      else evenWindows_(i, end, even_reach, step, x, y, out);
      i = end;
    }

    bool found_signal = false;
    for (std::size_t i = 0; i < n; ++i) found_signal |= std::fabs(out[i]) > 0.0;
    return found_signal;
  }
}
