/*
 * Implements a value that holds one of several types, or nothing, in a variant together with a
 * unit. Conversions go through the held type: widening ones such as integer to double succeed, and
 * those that do not fit throw ConversionError through wrongType. The scalar conversions also serve
 * the list conversions, which wrap a single value into a list of one.
 */
#include <Tarvex/DATASTRUCTURES/DataValue.h>

#include <Tarvex/CONCEPT/Exception.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>

namespace Tarvex
{
  const DataValue DataValue::EMPTY;

  namespace
  {
    [[noreturn]] void wrongType(const char* target)
    {
      throw Exception::ConversionError(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                       String("Could not convert DataValue to ") + target);
    }

    template <typename List>
    String listToString(const List& list)
    {
      String result = "[";
      for (size_t i = 0; i < list.size(); ++i)
      {
        if (i > 0) result += ", ";
        result += String(list[i]);
      }
      return result + "]";
    }
  }

  bool DataValue::operator==(const DataValue& other) const
  {
    // Type and unit must match first, so the integer 1 and the double 1.0 are different values.
    if (unit_ != other.unit_ || value_.index() != other.value_.index()) return false;
    // NaN differs from itself in C++; treating two NaNs as equal lets a value equal its own copy.
    auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    if (auto d = std::get_if<double>(&value_)) return same(*d, std::get<double>(other.value_));
    if (auto l = std::get_if<DoubleList>(&value_))
    {
      const DoubleList& o = std::get<DoubleList>(other.value_);
      return std::equal(l->begin(), l->end(), o.begin(), o.end(), same);
    }
    return value_ == other.value_;
  }

  // The order of the enum DataType must match the order of the variant's alternatives; changing
  // one without the other mislabels values.
  DataValue::DataType DataValue::valueType() const { return static_cast<DataType>(value_.index()); }

  DataValue::operator double() const
  {
    if (auto d = std::get_if<double>(&value_)) return *d;
    if (auto i = std::get_if<long long>(&value_)) return static_cast<double>(*i);
    wrongType("double");
  }

  DataValue::operator int() const
  {
    // The conversion to long long rejects other types, and the range test rejects numbers such as
    // 3000000000 that a 32-bit int cannot hold.
    long long value = static_cast<long long>(*this);
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) wrongType("int (out of range)");
    return static_cast<int>(value);
  }

  // A double is refused even when it is whole, so no fraction can get lost unnoticed.
  DataValue::operator long long() const
  {
    if (auto i = std::get_if<long long>(&value_)) return *i;
    wrongType("integer");
  }

  DataValue::operator bool() const
  {
    switch (valueType())
    {
      // Exactly "true" counts as true; other texts give false and do not throw.
      case STRING_VALUE: return std::get<String>(value_) == "true";
      case INT_VALUE: return std::get<long long>(value_) != 0;
      case DOUBLE_VALUE: return std::get<double>(value_) != 0.0;
      case EMPTY_VALUE: return false;
      default: wrongType("bool");
    }
  }

  // Lists are written in brackets, as in [1, 2, 3], and an empty value gives empty text. The unit
  // is not part of the text.
  String DataValue::toString() const
  {
    switch (valueType())
    {
      case STRING_VALUE: return std::get<String>(value_);
      case INT_VALUE: return String(std::get<long long>(value_));
      case DOUBLE_VALUE: return String(std::get<double>(value_));
      case STRING_LIST: return listToString(std::get<StringList>(value_));
      case INT_LIST: return listToString(std::get<IntList>(value_));
      case DOUBLE_LIST: return listToString(std::get<DoubleList>(value_));
      case EMPTY_VALUE: return String();
    }
    return String();
  }

  // Accepts every type: numbers in a list become one text each, a single value becomes a list of
  // one, and an empty value becomes an empty list.
  StringList DataValue::toStringList() const
  {
    if (auto l = std::get_if<StringList>(&value_)) return *l;
    if (auto l = std::get_if<IntList>(&value_))
    {
      StringList out;
      for (int v : *l) out.emplace_back(v);
      return out;
    }
    if (auto l = std::get_if<DoubleList>(&value_))
    {
      StringList out;
      for (double v : *l) out.emplace_back(v);
      return out;
    }
    if (isEmpty()) return {};
    return {toString()};
  }

  IntList DataValue::toIntList() const
  {
    if (auto l = std::get_if<IntList>(&value_)) return *l;
    // The cast uses operator int, so an integer outside the range of int throws here too.
    if (std::get_if<long long>(&value_)) return {static_cast<int>(*this)};
    if (isEmpty()) return {};
    wrongType("integer list");
  }

  DoubleList DataValue::toDoubleList() const
  {
    if (auto l = std::get_if<DoubleList>(&value_)) return *l;
    // Each int is widened to double; toIntList has no reverse path for doubles.
    if (auto l = std::get_if<IntList>(&value_)) return DoubleList(l->begin(), l->end());
    if (valueType() == DOUBLE_VALUE || valueType() == INT_VALUE) return {static_cast<double>(*this)};
    if (isEmpty()) return {};
    wrongType("double list");
  }

  std::ostream& operator<<(std::ostream& os, const DataValue& value) { return os << value.toString(); }
}
