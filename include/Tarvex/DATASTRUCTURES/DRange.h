#pragma once

#include <array>
#include <cfloat>
#include <cstddef>

namespace Tarvex
{
  /// A D-dimensional range: per dimension a minimum and a maximum. The empty range runs from
  /// +DBL_MAX down to -DBL_MAX, so that extending it by any value makes that value the range.
  template <std::size_t D>
  class DRange
  {
  public:
    using PositionType = std::array<double, D>;

    static const DRange<D> empty;

    DRange() { reset(); }
    DRange(const PositionType& min, const PositionType& max) : min_(min), max_(max) {}

    void reset()
    {
      min_.fill(DBL_MAX);
      max_.fill(-DBL_MAX);
    }

    const PositionType& minPosition() const { return min_; }
    const PositionType& maxPosition() const { return max_; }
    double minPosition(std::size_t dim) const { return min_[dim]; }
    double maxPosition(std::size_t dim) const { return max_[dim]; }
    void setMin(std::size_t dim, double value) { min_[dim] = value; }
    void setMax(std::size_t dim, double value) { max_[dim] = value; }

    bool isEmpty() const
    {
      for (std::size_t i = 0; i < D; ++i)
        if (!(min_[i] <= max_[i])) return true;
      return false;
    }

    /// Widens dimension `dim` to hold `value`; a NaN compares false both ways and changes nothing.
    void extend(std::size_t dim, double value)
    {
      if (value < min_[dim]) min_[dim] = value;
      if (value > max_[dim]) max_[dim] = value;
    }

    void extend(const PositionType& position)
    {
      for (std::size_t i = 0; i < D; ++i) extend(i, position[i]);
    }

    bool operator==(const DRange& other) const = default;

  private:
    PositionType min_;
    PositionType max_;
  };

  template <std::size_t D>
  const DRange<D> DRange<D>::empty{};

  /// One-dimensional convenience: minimum and maximum as plain doubles.
  inline double rangeMin(const DRange<1>& r) { return r.minPosition(0); }
  inline double rangeMax(const DRange<1>& r) { return r.maxPosition(0); }
}
