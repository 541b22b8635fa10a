#pragma once

#include <Tarvex/METADATA/MetaInfoDescription.h>

#include <vector>

namespace Tarvex
{
  /// Extra per-peak values of a spectrum or chromatogram: a description (name such as
  /// "LeftBoundMZ", processing records, meta values) plus one value per peak.
  template <typename ValueT>
  class DataArray : public MetaInfoDescription, public std::vector<ValueT>
  {
  public:
    using std::vector<ValueT>::vector;

    bool operator==(const DataArray& other) const
    {
      return static_cast<const MetaInfoDescription&>(*this) == other &&
             static_cast<const std::vector<ValueT>&>(*this) == other;
    }
  };

  using FloatDataArray = DataArray<float>;
  using StringDataArray = DataArray<String>;
  using IntegerDataArray = DataArray<int>;
}
