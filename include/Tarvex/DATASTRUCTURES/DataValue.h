#pragma once

#include <Tarvex/DATASTRUCTURES/String.h>

#include <iosfwd>
#include <variant>

namespace Tarvex
{
  /// A typed value: empty, text, integer (64-bit), double, or a list of one of those.
  class DataValue
  {
  public:
    enum DataType
    {
      STRING_VALUE,
      INT_VALUE,
      DOUBLE_VALUE,
      STRING_LIST,
      INT_LIST,
      DOUBLE_LIST,
      EMPTY_VALUE
    };

    static const DataValue EMPTY;

    DataValue() = default;
    DataValue(const char* value) : value_(String(value)) {}
    DataValue(const std::string& value) : value_(String(value)) {}
    DataValue(const String& value) : value_(value) {}
    DataValue(int value) : value_(static_cast<long long>(value)) {}
    DataValue(unsigned int value) : value_(static_cast<long long>(value)) {}
    DataValue(long value) : value_(static_cast<long long>(value)) {}
    DataValue(long long value) : value_(value) {}
    DataValue(unsigned long value) : value_(static_cast<long long>(value)) {}
    DataValue(unsigned long long value) : value_(static_cast<long long>(value)) {}
    DataValue(float value) : value_(static_cast<double>(value)) {}
    DataValue(double value) : value_(value) {}
    DataValue(const StringList& value) : value_(value) {}
    DataValue(const IntList& value) : value_(value) {}
    DataValue(const DoubleList& value) : value_(value) {}

    DataType valueType() const;
    bool isEmpty() const { return valueType() == EMPTY_VALUE; }

    /// Typed reads; a value of another type throws Exception::ConversionError
    /// (integers read as doubles, and any value reads as text through toString()).
    operator double() const;
    operator float() const { return static_cast<float>(static_cast<double>(*this)); }
    operator int() const;
    operator unsigned int() const { return static_cast<unsigned int>(static_cast<long long>(*this)); }
    operator long() const { return static_cast<long>(static_cast<long long>(*this)); }
    operator long long() const;
    operator unsigned long() const { return static_cast<unsigned long>(static_cast<long long>(*this)); }
    operator bool() const;
    operator String() const { return toString(); }
    operator std::string() const { return toString(); }
    operator StringList() const { return toStringList(); }
    operator IntList() const { return toIntList(); }
    operator DoubleList() const { return toDoubleList(); }

    /// Text form: numbers as String(number) gives them, lists as "[a, b, c]".
    String toString() const;
    StringList toStringList() const;
    IntList toIntList() const;
    DoubleList toDoubleList() const;
    double toDouble() const { return static_cast<double>(*this); }
    long long toInt() const { return static_cast<long long>(*this); }

    /// Unit of the value as the accession of a vocabulary term ("UO:0000010"); empty when none.
    bool hasUnit() const { return !unit_.empty(); }
    const String& getUnit() const { return unit_; }
    void setUnit(const String& unit_accession) { unit_ = unit_accession; }

    /// Same type, unit and value; a NaN equals a NaN, so that a value equals its copy.
    bool operator==(const DataValue& other) const;
    bool operator!=(const DataValue& other) const { return !(*this == other); }

  private:
    std::variant<String, long long, double, StringList, IntList, DoubleList, std::monostate> value_{std::monostate{}};
    String unit_;
  };

  std::ostream& operator<<(std::ostream& os, const DataValue& value);
}
