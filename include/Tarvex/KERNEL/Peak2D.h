#pragma once

namespace Tarvex
{
  /// A point of a two-dimensional map: retention time, the m/z slot (the drift value in IMS
  /// maps) and an intensity.
  class Peak2D
  {
  public:
    using IntensityType = float;

    /// Dimension numbers of positions and ranges.
    enum DimensionDescription
    {
      RT = 0,
      MZ = 1,
      DIMENSION = 2
    };

    Peak2D() = default;
    Peak2D(double rt, double mz, float intensity) : rt_(rt), mz_(mz), intensity_(intensity) {}

    double getRT() const { return rt_; }
    void setRT(double rt) { rt_ = rt; }
    double getMZ() const { return mz_; }
    void setMZ(double mz) { mz_ = mz; }
    float getIntensity() const { return intensity_; }
    void setIntensity(float intensity) { intensity_ = intensity; }

    bool operator==(const Peak2D& other) const = default;

  protected:
    double rt_ = 0.0;
    double mz_ = 0.0;
    float intensity_ = 0.0f;
  };
}
