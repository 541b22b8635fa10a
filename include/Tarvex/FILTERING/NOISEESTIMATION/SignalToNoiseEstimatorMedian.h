/*
 * Estimates a noise level around each point of a position-sorted range and stores intensity
 * divided by noise. A call to estimateRange in the base class leads to computeRatios_, which first
 * has determineMaxIntensity_ settle the top of the histogram, because the bin width depends on it.
 * Two window edges then move forward through the points together with the centre, so counts are
 * adjusted rather than rebuilt, and each ratio goes to storeRatio_ in ascending position. A
 * parameter change marks the ratios stale, and the next lookup runs the whole estimate again.
 */
#pragma once

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/CONCEPT/LogStream.h>
#include <Tarvex/FILTERING/NOISEESTIMATION/SignalToNoiseEstimator.h>

#include <cmath>
#include <iostream>
#include <iterator>
#include <vector>

namespace Tarvex
{
  /// Signal-to-noise ratio of every point of a spectrum: the noise at a point is the median
  /// intensity of the points within "win_len" around it, read from an intensity histogram of
  /// "bin_count" bins that is updated as the window slides. Intensities at or above the
  /// histogram's top ("max_intensity", estimated by "auto_mode" unless given) count in the last
  /// bin. Windows with fewer than "min_required_elements" points get "noise_for_empty_window".
  template <typename Container>
  class SignalToNoiseEstimatorMedian : public SignalToNoiseEstimator<Container>
  {
    using Base = SignalToNoiseEstimator<Container>;

  public:
    using typename Base::PeakIterator;
    using IntensityType = typename Base::PeakType::IntensityType;

    // Values of "auto_mode" that estimate the histogram top. The remaining permitted value, -1,
    // has no name here and falls through to the manual branch of determineMaxIntensity_.
    enum AutoMode
    {
      AUTOMAXBYSTDEV = 0,
      AUTOMAXBYPERCENT = 1
    };

    // Each restriction must follow the setValue of its key, since an unknown key throws, and must
    // fit the type of the default: 3.0 is a double and takes float bounds, while 95 is an integer
    // and takes integer bounds.
    SignalToNoiseEstimatorMedian()
    {
      this->setName("SignalToNoiseEstimatorMedian");
      Param& d = this->defaults_;
      const StringList advanced{"advanced"};
      d.setValue("max_intensity", -1,
                 "maximal intensity considered for histogram construction. By default, it will be calculated "
                 "automatically (see auto_mode). Only provide this parameter if you know what you are doing (and "
                 "change 'auto_mode' to '-1')! All intensities EQUAL/ABOVE 'max_intensity' will be added to the "
                 "LAST histogram bin. If you choose 'max_intensity' too small, the noise estimate might be too "
                 "small as well.  If chosen too big, the bins become quite large (which you could counter by "
                 "increasing 'bin_count', which increases runtime). In general, the Median-S/N estimator is more "
                 "robust to a manual max_intensity than the MeanIterative-S/N.",
                 advanced);
      d.setMinInt("max_intensity", -1);
      d.setValue("auto_max_stdev_factor", 3.0,
                 "parameter for 'max_intensity' estimation (if 'auto_mode' == 0): mean + 'auto_max_stdev_factor' * "
                 "stdev",
                 advanced);
      d.setMinFloat("auto_max_stdev_factor", 0.0);
      d.setMaxFloat("auto_max_stdev_factor", 999.0);
      d.setValue("auto_max_percentile", 95,
                 "parameter for 'max_intensity' estimation (if 'auto_mode' == 1): auto_max_percentile th percentile",
                 advanced);
      d.setMinInt("auto_max_percentile", 0);
      d.setMaxInt("auto_max_percentile", 100);
      d.setValue("auto_mode", 0,
                 "method to use to determine maximal intensity: -1 --> use 'max_intensity'; 0 --> "
                 "'auto_max_stdev_factor' method (default); 1 --> 'auto_max_percentile' method",
                 advanced);
      d.setMinInt("auto_mode", -1);
      d.setMaxInt("auto_mode", 1);
      d.setValue("win_len", 200.0, "window length in Thomson");
      d.setMinFloat("win_len", 1.0);
      d.setValue("bin_count", 30, "number of bins for intensity values");
      d.setMinInt("bin_count", 3);
      d.setValue("min_required_elements", 10,
                 "minimum number of elements required in a window (otherwise it is considered sparse)");
      // A window holds at least its own centre point, so with a value of 1 no window counts as
      // sparse.
      d.setMinInt("min_required_elements", 1);
      d.setValue("noise_for_empty_window", 1e20, "noise value used for sparse windows", advanced);
      d.setValue("write_log_messages", "true",
                 "Write out log messages in case of sparse windows or median in rightmost histogram bin");
      d.setValidStrings("write_log_messages", {"true", "false"});
      this->defaultsToParam_();
    }

    // Both shares describe the latest run of computeRatios_ and are 0 before the first run or when
    // that run ended early.
    double getSparseWindowPercent() const { return sparse_share_percent_; }
    double getHistogramRightmostPercent() const { return last_bin_share_percent_; }

  protected:
    // Reading "max_intensity" again discards an estimate left in max_intensity_ by an earlier run,
    // so a switch to manual mode uses the parameter itself. The base call clears is_valid_, which
    // makes the next lookup estimate again with the new values.
    void updateMembers_() override
    {
      const Param& p = this->param_;
      max_intensity_ = p.getValue("max_intensity");
      auto_max_stdev_factor_ = p.getValue("auto_max_stdev_factor");
      auto_max_percentile_ = p.getValue("auto_max_percentile");
      auto_mode_ = p.getValue("auto_mode");
      win_len_ = p.getValue("win_len");
      bin_count_ = p.getValue("bin_count");
      min_required_elements_ = p.getValue("min_required_elements");
      noise_for_empty_window_ = p.getValue("noise_for_empty_window");
      write_log_messages_ = p.getValue("write_log_messages").toString() == "true";
      Base::updateMembers_();
    }

    void computeRatios_(PeakIterator first, PeakIterator last) override
    {
      // Clearing comes before the early exits below, so a run that stops there leaves no ratios of
      // the previous range behind.
      this->ratios_.clear();
      sparse_share_percent_ = 0.0;
      last_bin_share_percent_ = 0.0;
      const std::size_t n = static_cast<std::size_t>(std::distance(first, last));

      determineMaxIntensity_(first, last, n);
      // Negative intensities can pull the estimated top below zero. The run then ends without
      // ratios, and ratioOfPeak answers 0.0. A top of exactly 0 goes on, because the bin width has
      // its own lower limit.
      if (max_intensity_ < 0.0)
      {
        std::cerr << "TODO SignalToNoiseEstimatorMedian: the max_intensity_ value should be positive! "
                  << max_intensity_ << std::endl;
        return;
      }
      this->startProgress(0, static_cast<long long>(n), "noise estimation of data");
      // In the standard deviation mode an empty range gives 0/0, a NaN that passes the test above
      // and ends here. Beyond this point n is a valid divisor for the shares.
      if (n == 0)
      {
        this->endProgress();
        return;
      }

      const std::size_t bins = static_cast<std::size_t>(bin_count_);
      const double half_window = win_len_ * 0.5;
      // A top of 600 with 30 bins gives a width of 20. The limit of 1.0 prevents a zero width: a
      // top of 15 would give 0.5, so the bins are widened and reach up to 30.
      const double bin_size = std::max(max_intensity_ / bin_count_, 1.0);
      std::vector<int> histogram(bins, 0);
      // With width 20, an intensity of 137 falls into bin 6. The negated comparison also sends NaN
      // to bin 0, and large values are capped before the cast, which would be undefined for an
      // index out of range.
      auto binOf = [&](double intensity) {
        const double index = std::trunc(intensity / bin_size);
        if (!(index > 0.0)) return std::size_t(0);
        return index >= static_cast<double>(bins - 1) ? bins - 1 : static_cast<std::size_t>(index);
      };

      // Bins are worked out once per point, so a point leaves the histogram through the same bin
      // it entered.
      std::vector<std::size_t> bin_of_point(n);
      {
        std::size_t k = 0;
        for (PeakIterator it = first; it != last; ++it) bin_of_point[k++] = binOf(it->getIntensity());
      }

      this->ratios_.reserve(n);
      std::size_t sparse_windows = 0, last_bin_windows = 0;
      PeakIterator left = first, right = first;
      std::size_t left_index = 0, right_index = 0;
      int count = 0;
      long long done = 0;
      // The median bin is tracked as the window slides: `median_bin` with `below` = the count
      // of bins 0 .. median_bin; moved to the first bin whose cumulative count reaches half the
      // window (the last bin at most), as a walk from the first bin would find it.
      std::size_t median_bin = 0;
      int below = 0;
      for (PeakIterator c = first; c != last; ++c)
      {
        const double position = c->getPos();
        // No end test is needed: the centre itself never lies below its own window, so left stops
        // there at the latest. Points dropped here were counted at an earlier centre, which keeps
        // the counts from going negative.
        while (left->getPos() < position - half_window)
        {
          const std::size_t bin = bin_of_point[left_index++];
          --histogram[bin];
          if (bin <= median_bin) --below;
          --count;
          ++left;
        }
        // The window is closed at both ends: with "win_len" 200, a centre at 500 covers 400 to 600
        // inclusive.
        while (right != last && right->getPos() <= position + half_window)
        {
          const std::size_t bin = bin_of_point[right_index++];
          ++histogram[bin];
          if (bin <= median_bin) ++below;
          ++count;
          ++right;
        }

        double noise;
        // Sparse windows leave median_bin where it was. The loops above still keep `below` in step
        // with it, so the next dense window can resume from there.
        if (count < min_required_elements_)
        {
          noise = noise_for_empty_window_;
          ++sparse_windows;
        }
        else
        {
          // Rounding up selects the lower median for even counts. With bin counts 3, 1, 4, 2 the
          // half is 5, the running counts are 3, 4, 8, and the median bin is 2.
          const int half = (count + 1) / 2;
          while (median_bin > 0 && below - histogram[median_bin] >= half) below -= histogram[median_bin--];
          while (median_bin + 1 < bins && below < half) below += histogram[++median_bin];
          if (median_bin + 1 == bins) ++last_bin_windows;
          // The bin's middle stands for the median: bin 6 of width 20 gives 130, so an intensity
          // of 390 has ratio 3. The limit of 1.0 matters for bin 0 of width 1, whose middle is
          // 0.5.
          noise = std::max((static_cast<double>(median_bin) + 0.5) * bin_size, 1.0);
        }
        this->storeRatio_(position, static_cast<double>(c->getIntensity()) / noise);
        if ((++done & 1023) == 0) this->setProgress(done); // often enough for a bar
      }
      this->endProgress();

      sparse_share_percent_ = static_cast<double>(sparse_windows) * 100.0 / static_cast<double>(n);
      // The divisor is the number of all windows, sparse ones included.
      last_bin_share_percent_ = static_cast<double>(last_bin_windows) * 100.0 / static_cast<double>(n);
      if (!write_log_messages_) return;
      if (sparse_share_percent_ > 20)
      {
        Log_warn << "WARNING in SignalToNoiseEstimatorMedian: " << sparse_share_percent_
                 << "% of all windows were sparse. You should consider increasing 'win_len' or decreasing "
                    "'min_required_elements'"
                 << std::endl;
      }
      if (last_bin_share_percent_ > 1)
      {
        Log_warn << "WARNING in SignalToNoiseEstimatorMedian: " << last_bin_share_percent_
                 << "% of all Signal-to-Noise estimates are too high, because the median was found in the rightmost "
                    "histogram-bin. You should consider increasing 'max_intensity' (and maybe 'bin_count' with it, "
                    "to keep bin width reasonable)"
                 << std::endl;
      }
    }

    void determineMaxIntensity_(PeakIterator first, PeakIterator last, std::size_t n)
    {
      if (auto_mode_ == AUTOMAXBYSTDEV)
      {
        double sum = 0.0;
        for (PeakIterator it = first; it != last; ++it) sum += it->getIntensity();
        const double mean = sum / static_cast<double>(n);
        double squares = 0.0;
        for (PeakIterator it = first; it != last; ++it)
          squares += (it->getIntensity() - mean) * (it->getIntensity() - mean);
        // This is the population deviation, divided by n. Intensities 10, 20 and 30 have mean 20
        // and deviation about 8.16, so a factor of 3 puts the top near 44.5.
        max_intensity_ = mean + auto_max_stdev_factor_ * std::sqrt(squares / static_cast<double>(n));
      }
      else if (auto_mode_ == AUTOMAXBYPERCENT)
      {
        if (auto_max_percentile_ < 0.0 || auto_max_percentile_ > 100.0)
        {
          throw Exception::InvalidValue("FILTERING/NOISEESTIMATION/SignalToNoiseEstimatorMedian", 217, "<unknown>",
                                        "auto_mode is on AUTOMAXBYPERCENT! auto_max_percentile is not in [0,100]. "
                                        "Use setAutoMaxPercentile(<value>) to change it!");
        }
        max_intensity_ = percentileMaximum_(first, last, n);
      }
      else if (max_intensity_ <= 0.0)
      {
        // Manual mode needs an explicit "max_intensity", as its default of -1 ends here.
        throw Exception::InvalidValue("FILTERING/NOISEESTIMATION/SignalToNoiseEstimatorMedian", 267, "<unknown>",
                                      "auto_mode is on MANUAL! max_intensity is <=0. Needs to be positive! Use "
                                      "setMaxIntensity(<value>) or enable auto_mode!");
      }
    }

    /// Upper end of the histogram bin (of 100 up to the largest intensity) that holds the
    /// "auto_max_percentile"-th percentile. Points outside the bins count in the nearest one;
    /// without a positive intensity the maximum is 0.
    double percentileMaximum_(PeakIterator first, PeakIterator last, std::size_t n) const
    {
      IntensityType largest = 0;
      for (PeakIterator it = first; it != last; ++it) largest = std::max(largest, it->getIntensity());
      const IntensityType width = largest / IntensityType(100);
      // An integer intensity type also ends here when the largest value is below 100, because the
      // division truncates to 0.
      if (!(width > 0)) return 0.0;

      std::vector<std::size_t> histogram(100, 0);
      for (PeakIterator it = first; it != last; ++it)
      {
        // With a largest intensity of 1000 the width is 10: 500 gives 49.9 and bin 49, 501 gives
        // bin 50, and 1000 gives bin 99.
        const double index = std::trunc(static_cast<double>((it->getIntensity() - 1) / width));
        histogram[!(index > 0.0) ? 0 : index >= 99.0 ? 99 : static_cast<std::size_t>(index)]++;
      }
      const std::size_t target =
          static_cast<std::size_t>(static_cast<double>(n) * auto_max_percentile_ / 100.0);
      // Starts one before the first bin because the loop advances before it reads; the limit of 99
      // keeps the index within the 100 counters.
      std::ptrdiff_t bin = -1;
      std::size_t running = 0;
      for (std::size_t steps = 0; running < target && steps < n && bin < 99; ++steps)
        running += histogram[static_cast<std::size_t>(++bin)];
      // Bin 94 of width 10 gives 945.
      return (static_cast<double>(bin) + 0.5) * static_cast<double>(width);
    }

    // Holds the parameter after updateMembers_ and, in the automatic modes, the estimate once
    // determineMaxIntensity_ has run.
    double max_intensity_ = -1;
    double auto_max_stdev_factor_ = 3.0;
    double auto_max_percentile_ = 95;
    int auto_mode_ = 0;
    double win_len_ = 200.0;
    int bin_count_ = 30;
    int min_required_elements_ = 10;
    double noise_for_empty_window_ = 1e20;
    bool write_log_messages_ = true;
    double sparse_share_percent_ = 0.0;
    double last_bin_share_percent_ = 0.0;
  };
}
