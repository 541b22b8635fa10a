#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class QString;

namespace Tarvex
{
  /// The library's text type: a std::string with the conversions the programs use.
  class String : public std::string
  {
  public:
    String() = default;
    String(const std::string& s) : std::string(s) {}
    String(std::string&& s) : std::string(std::move(s)) {}
    String(const char* s) : std::string(s ? s : "") {}
    String(const char* s, size_t length) : std::string(s, length) {}
    String(std::string_view s) : std::string(s) {}
    String(size_t count, char c) : std::string(count, c) {}
    explicit String(char c) : std::string(1, c) {}
    String(const QString& s);
    template <typename It>
    String(It first, It last) : std::string(first, last) {}

    /// Numbers as text. A float or double is the shortest text that reads back as exactly the
    /// same value ("0.1", "1e-300", "inf", "-inf", "nan"): the text form of every table.
    explicit String(int value);
    explicit String(unsigned int value);
    explicit String(long value);
    explicit String(unsigned long value);
    explicit String(long long value);
    explicit String(unsigned long long value);
    explicit String(float value);
    explicit String(double value);

    /// A double with `precision` significant digits (shortest form, no trailing zeros).
    static String number(double value, int precision);
    /// The shortest text that reads back as exactly `value` ("0.03", "1e-300", "nan", "inf").
    static String shortest(double value);

    QString toQString() const;

    /// Whole-text conversions; leading/trailing white space is allowed, anything else throws
    /// Exception::ConversionError.
    int toInt() const;
    long long toInt64() const;
    double toDouble() const;
    float toFloat() const;

    bool hasPrefix(std::string_view prefix) const;
    bool hasSuffix(std::string_view suffix) const;
    bool hasSubstring(std::string_view part) const;

    String prefix(size_t length) const;
    String suffix(size_t length) const;
    /// Text before the first / after the last occurrence of `delim` (whole text when absent).
    String prefix(char delim) const;
    String suffix(char delim) const;

    String& trim();
    String& toUpper();
    String& toLower();
    String& substitute(std::string_view from, std::string_view to);
    String& firstToUpper();

    /// Splits at every `splitter`; returns false (and one piece, the whole text) when the
    /// splitter does not occur. An empty text gives no pieces. With `quote_protect`,
    /// splitters inside double quotes do not split and the quotes are removed.
    bool split(char splitter, std::vector<String>& pieces, bool quote_protect = false) const;
    bool split(const String& splitter, std::vector<String>& pieces) const;

    template <typename It>
    void concatenate(It first, It last, const String& glue = "")
    {
      clear();
      for (It it = first; it != last; ++it)
      {
        if (it != first) append(glue);
        append(*it);
      }
    }
  };

  using StringList = std::vector<String>;
  using IntList = std::vector<int>;
  using DoubleList = std::vector<double>;

  String operator+(const String& a, const char* b);
  String operator+(const char* a, const String& b);
  String operator+(const String& a, const String& b);
  String operator+(const String& a, const std::string& b);
  String operator+(const std::string& a, const String& b);
  String operator+(const String& a, char b);
}

template <>
struct std::hash<Tarvex::String>
{
  size_t operator()(const Tarvex::String& s) const noexcept { return std::hash<std::string>()(s); }
};
