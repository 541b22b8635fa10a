#pragma once

#include <Tarvex/CONCEPT/ProgressLogger.h>
#include <Tarvex/DATASTRUCTURES/DefaultParamHandler.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <utility>
#include <vector>

namespace Tarvex
{
  /// Base of the signal-to-noise estimators over a spectrum type: estimates a ratio for every
  /// peak of a range and answers lookups by peak. Peaks are identified by position, so peaks
  /// that share a position share one ratio (the one computed last). A lookup after a parameter
  /// change re-runs the estimation over the range last estimated.
  template <typename Container>
  class SignalToNoiseEstimator : public DefaultParamHandler, public ProgressLogger
  {
  public:
    using PeakType = typename Container::value_type;
    using PeakIterator = typename Container::const_iterator;

    SignalToNoiseEstimator() : DefaultParamHandler("SignalToNoiseEstimator") {}
    ~SignalToNoiseEstimator() override = default;

    virtual void estimateSpectrum(const Container& container) { estimateRange(container.begin(), container.end()); }

    /// Estimates the ratios of [first, last), which must be sorted by position.
    virtual void estimateRange(PeakIterator first, PeakIterator last)
    {
      first_ = first;
      last_ = last;
      has_range_ = true;
      computeRatios_(first, last);
      is_valid_ = true;
    }

    /// The ratio of `peak`; 0.0 (remembered) for a position that was not estimated.
    virtual double ratioOfPeak(const PeakType& peak)
    {
      if (!is_valid_ && has_range_) estimateRange(first_, last_);
      const double position = peak.getPos();
      auto it = std::lower_bound(ratios_.begin(), ratios_.end(), position,
                                 [](const Entry& e, double p) { return e.first < p; });
      if (it == ratios_.end() || it->first != position) it = ratios_.insert(it, Entry(position, 0.0));
      return it->second;
    }
    virtual double ratioAt(PeakIterator peak)
    {
      // Within the estimated range of distinct positions, entry k belongs to peak k.
      if (is_valid_ && first_ != last_)
      {
        const PeakType* base = &*first_;
        const PeakType* target = &*peak;
        const std::size_t count = static_cast<std::size_t>(std::distance(first_, last_));
        if (!std::less<const PeakType*>()(target, base) && std::less<const PeakType*>()(target, base + count))
        {
          const std::size_t k = static_cast<std::size_t>(target - base);
          if (k < ratios_.size() && ratios_[k].first == peak->getPos()) return ratios_[k].second;
        }
      }
      return ratioOfPeak(*peak);
    }

  protected:
    using Entry = std::pair<double, double>;

    void updateMembers_() override { is_valid_ = false; }

    virtual void computeRatios_(PeakIterator first, PeakIterator last) = 0;

    /// Records the ratio of the peak at `position`. Estimators add peaks in ascending position,
    /// so this is an append (or an overwrite of the last entry for a repeated position).
    void storeRatio_(double position, double ratio)
    {
      if (!ratios_.empty() && ratios_.back().first >= position)
      {
        auto it = std::lower_bound(ratios_.begin(), ratios_.end(), position,
                                   [](const Entry& e, double p) { return e.first < p; });
        if (it != ratios_.end() && it->first == position)
          it->second = ratio;
        else
          ratios_.insert(it, Entry(position, ratio));
        return;
      }
      ratios_.emplace_back(position, ratio);
    }

    /// Ratios by ascending position (an ordered map kept as a sorted list).
    std::vector<Entry> ratios_;
    PeakIterator first_{};
    PeakIterator last_{};
    bool has_range_ = false;
    bool is_valid_ = false;
  };
}
