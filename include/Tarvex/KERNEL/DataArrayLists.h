/*
 * Keeps a name and three independent lists of arrays as one base-class part, which a derived
 * container can compare, move or reset as a whole. Nothing here checks array lengths against the
 * number of peaks, so code that changes either one must keep them in step.
 */
#pragma once

#include <Tarvex/METADATA/DataArrays.h>

#include <vector>

namespace Tarvex
{
  /// The name and the per-peak data arrays that spectra and chromatograms share.
  class DataArrayLists
  {
  public:
    using FloatDataArrays = std::vector<FloatDataArray>;
    using StringDataArrays = std::vector<StringDataArray>;
    using IntegerDataArrays = std::vector<IntegerDataArray>;

    const String& getName() const { return name_; }
    void setName(const String& name) { name_ = name; }

    const FloatDataArrays& getFloatDataArrays() const { return float_arrays_; }
    FloatDataArrays& getFloatDataArrays() { return float_arrays_; }
    void setFloatDataArrays(const FloatDataArrays& arrays) { float_arrays_ = arrays; }
    const StringDataArrays& getStringDataArrays() const { return string_arrays_; }
    StringDataArrays& getStringDataArrays() { return string_arrays_; }
    void setStringDataArrays(const StringDataArrays& arrays) { string_arrays_ = arrays; }
    const IntegerDataArrays& getIntegerDataArrays() const { return integer_arrays_; }
    IntegerDataArrays& getIntegerDataArrays() { return integer_arrays_; }
    void setIntegerDataArrays(const IntegerDataArrays& arrays) { integer_arrays_ = arrays; }

    // Counts arrays, not their values: one array without entries already gives true, while a name
    // alone gives false.
    bool hasDataArrays() const
    {
      return !float_arrays_.empty() || !string_arrays_.empty() || !integer_arrays_.empty();
    }

    bool operator==(const DataArrayLists& other) const = default;

  protected:
    // Resets member by member, so a field added to this class must be cleared here too, whereas
    // the defaulted comparison picks it up by itself.
    void clearNameAndArrays()
    {
      name_.clear();
      float_arrays_.clear();
      string_arrays_.clear();
      integer_arrays_.clear();
    }

  private:
    String name_;
    FloatDataArrays float_arrays_;
    StringDataArrays string_arrays_;
    IntegerDataArrays integer_arrays_;
  };
}
