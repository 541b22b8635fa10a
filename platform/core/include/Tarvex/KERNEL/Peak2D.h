#pragma once

namespace Tarvex
{
  /// A point of a peak map: retention time, position (m/z, or drift time in IMS maps) and
  /// intensity.
  class Peak2D
  {
  public:
    using IntensityType = float;

    Peak2D() = default;
    Peak2D(double rt, double mz, float intensity) : rt_(rt), mz_(mz), intensity_(intensity) {}

    double getRT() const { return rt_; }
    void setRT(double rt) { rt_ = rt; }
    double getMZ() const { return mz_; }
    void setMZ(double mz) { mz_ = mz; }
    float getIntensity() const { return intensity_; }
    void setIntensity(float intensity) { intensity_ = intensity; }

    bool operator==(const Peak2D& other) const = default;

  private:
    double rt_ = 0.0;
    double mz_ = 0.0;
    float intensity_ = 0.0f;
  };
}
