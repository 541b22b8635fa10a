/*
 * Stores a product ion's m/z and the two offsets of its isolation window, which start at zero and
 * are set independently.
 */
#pragma once

#include <Tarvex/METADATA/MetaInfoInterface.h>

namespace Tarvex
{
  /// The product ion of a spectrum or chromatogram: m/z and isolation window.
  class Product : public MetaInfoInterface
  {
  public:
    double getMZ() const { return mz_; }
    void setMZ(double mz) { mz_ = mz; }
    double getIsolationWindowLowerOffset() const { return window_low_; }
    void setIsolationWindowLowerOffset(double offset) { window_low_ = offset; }
    double getIsolationWindowUpperOffset() const { return window_up_; }
    void setIsolationWindowUpperOffset(double offset) { window_up_ = offset; }

    // Exact comparison of the three numbers and the meta values; a tiny rounding difference makes
    // two products unequal.
    bool operator==(const Product& other) const = default;

  private:
    double mz_ = 0.0;
    double window_low_ = 0.0;
    double window_up_ = 0.0;
  };
}
