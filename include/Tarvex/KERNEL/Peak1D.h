/*
 * Supplies small value types that pair one coordinate with an intensity, as elements for spectrum
 * and chromatogram containers. They share an accessor set, so a template such as
 * sortPeaksByPosition works on either kind through getPos() alone. In each type the position
 * accessors are aliases of a single stored double, so setting one changes what the others return.
 * Intensity is float for spectrum peaks but double for chromatogram points.
 */
#pragma once

#include <Tarvex/METADATA/MetaInfoInterface.h>

namespace Tarvex
{
  /// A peak of a spectrum: position (m/z, or drift time in IMS maps) and intensity.
  class Peak1D
  {
  public:
    using PositionType = double;
    using IntensityType = float;

    Peak1D() = default;
    Peak1D(double position, float intensity) : position_(position), intensity_(intensity) {}

    double getPos() const { return position_; }
    void setPos(double position) { position_ = position; }
    double getMZ() const { return position_; }
    void setMZ(double mz) { position_ = mz; }
    float getIntensity() const { return intensity_; }
    void setIntensity(float intensity) { intensity_ = intensity; }

    // Exact member-wise comparison without tolerance: a peak whose position or intensity is NaN is
    // unequal even to itself.
    bool operator==(const Peak1D& other) const = default;

  private:
    double position_ = 0.0;
    float intensity_ = 0.0f;
  };

  /// A peak with meta values.
  class RichPeak1D : public Peak1D, public MetaInfoInterface
  {
  public:
    RichPeak1D() = default;
    RichPeak1D(double position, float intensity) : Peak1D(position, intensity) {}

    bool operator==(const RichPeak1D& other) const = default;
  };

  /// A point of a chromatogram: retention time (s) and intensity.
  class ChromatogramPeak
  {
  public:
    using PositionType = double;
    using IntensityType = double;

    ChromatogramPeak() = default;
    ChromatogramPeak(double rt, double intensity) : rt_(rt), intensity_(intensity) {}

    double getPos() const { return rt_; }
    void setPos(double rt) { rt_ = rt; }
    double getRT() const { return rt_; }
    void setRT(double rt) { rt_ = rt; }
    // Returns the retention time, not an m/z.
    double getMZ() const { return rt_; }
    void setMZ(double position) { rt_ = position; }
    double getIntensity() const { return intensity_; }
    void setIntensity(double intensity) { intensity_ = intensity; }

    bool operator==(const ChromatogramPeak& other) const = default;

  private:
    double rt_ = 0.0;
    double intensity_ = 0.0;
  };
}
