#pragma once

#include <Tarvex/CONCEPT/UniqueIdInterface.h>
#include <Tarvex/KERNEL/Peak2D.h>
#include <Tarvex/METADATA/MetaInfoInterface.h>

namespace Tarvex
{
  /// What features and consensus features share: position (RT, m/z slot), intensity, quality,
  /// charge, width, a unique id and meta values.
  class BaseFeature : public Peak2D, public UniqueIdInterface, public MetaInfoInterface
  {
  public:
    BaseFeature() = default;
    BaseFeature(double rt, double mz, float intensity) : Peak2D(rt, mz, intensity) {}

    float getQuality() const { return quality_; }
    void setQuality(float quality) { quality_ = quality; }
    int getCharge() const { return charge_; }
    void setCharge(int charge) { charge_ = charge; }
    float getWidth() const { return width_; }
    void setWidth(float width) { width_ = width; }

    bool operator==(const BaseFeature& other) const = default;

  protected:
    float quality_ = 0.0f;
    int charge_ = 0;
    float width_ = 0.0f;
  };
}
