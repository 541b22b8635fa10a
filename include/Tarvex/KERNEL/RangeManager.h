#pragma once

#include <Tarvex/DATASTRUCTURES/DRange.h>

namespace Tarvex
{
  /// Position and intensity ranges of a container. They are derived data: only the
  /// container's updateRanges() recomputes them.
  template <std::size_t D>
  class RangeManager
  {
  public:
    using PositionRangeType = DRange<D>;
    using IntensityRangeType = DRange<1>;

    RangeManager() = default;
    RangeManager(const RangeManager&) = default;
    RangeManager& operator=(const RangeManager&) = default;
    virtual ~RangeManager() = default;

    virtual void updateRanges() = 0;

    const DRange<D>& getPositionRange() const { return pos_range_; }
    const DRange<1>& getIntensityRange() const { return int_range_; }
    double getMinInt() const { return int_range_.minPosition(0); }
    double getMaxInt() const { return int_range_.maxPosition(0); }

    void resetRanges()
    {
      int_range_ = DRange<1>::empty;
      pos_range_ = DRange<D>::empty;
    }

  protected:
    /// Widens the position range by every peak's position and the intensity range by every
    /// intensity (float intensities are widened to double first).
    template <typename PeakIterator>
    void extendRangesByPeaks(PeakIterator first, PeakIterator last)
    {
      for (PeakIterator it = first; it != last; ++it)
      {
        pos_range_.extend(0, it->getPos());
        int_range_.extend(0, static_cast<double>(it->getIntensity()));
      }
    }

    DRange<1> int_range_;
    DRange<D> pos_range_;
  };
}
