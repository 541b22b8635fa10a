/*
 * Keeps a name and three kinds of data arrays together in one Lists record behind a single
 * CopyOnWrite member, so a class that holds peaks can share this bookkeeping. Const getters read
 * through get(), non-const getters hand out a reference through edit(), and setters replace one
 * field through update().
 */
#pragma once

#include <Tarvex/DATASTRUCTURES/CopyOnWrite.h>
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

    const String& getName() const { return lists_.get().name; }
    void setName(const String& name)
    {
      lists_.update([&](Lists& lists) { lists.name = name; });
    }

    const FloatDataArrays& getFloatDataArrays() const { return lists_.get().float_arrays; }
    // Overload choice follows the constness of the object, not the use: a mere read on a non-const
    // object also goes through edit(). Read through a const reference to stay on get().
    FloatDataArrays& getFloatDataArrays() { return lists_.edit().float_arrays; }
    void setFloatDataArrays(const FloatDataArrays& arrays)
    {
      lists_.update([&](Lists& lists) { lists.float_arrays = arrays; });
    }
    const StringDataArrays& getStringDataArrays() const { return lists_.get().string_arrays; }
    StringDataArrays& getStringDataArrays() { return lists_.edit().string_arrays; }
    void setStringDataArrays(const StringDataArrays& arrays)
    {
      lists_.update([&](Lists& lists) { lists.string_arrays = arrays; });
    }
    const IntegerDataArrays& getIntegerDataArrays() const { return lists_.get().integer_arrays; }
    IntegerDataArrays& getIntegerDataArrays() { return lists_.edit().integer_arrays; }
    void setIntegerDataArrays(const IntegerDataArrays& arrays)
    {
      lists_.update([&](Lists& lists) { lists.integer_arrays = arrays; });
    }

    // The name does not count, and only the outer lists are tested: one float array without values
    // still gives true.
    bool hasDataArrays() const
    {
      const Lists& lists = lists_.get();
      return !lists.float_arrays.empty() || !lists.string_arrays.empty() || !lists.integer_arrays.empty();
    }

    bool operator==(const DataArrayLists& other) const = default;

  protected:
    void clearNameAndArrays() { lists_.reset(); }

  private:
    /// Stored only when a name or an array is set: most spectra have neither.
    struct Lists
    {
      String name;
      FloatDataArrays float_arrays;
      StringDataArrays string_arrays;
      IntegerDataArrays integer_arrays;

      // Compares member by member, so the same arrays in a different order are unequal.
      bool operator==(const Lists& other) const = default;
    };

    CopyOnWrite<Lists> lists_;
  };
}
