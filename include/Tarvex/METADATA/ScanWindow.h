#pragma once

#include <Tarvex/METADATA/MetaInfoInterface.h>

namespace Tarvex
{
  /// One scanned window of a spectrum: lower and upper bound.
  struct ScanWindow : public MetaInfoInterface
  {
    double begin = 0.0;
    double end = 0.0;

    bool operator==(const ScanWindow& other) const = default;
  };
}
