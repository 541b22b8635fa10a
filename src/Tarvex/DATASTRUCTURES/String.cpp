/*
 * Extends std::string with number conversion, trimming, cutting, replacing and splitting. Numbers
 * become text through NumberText or printf-style formatting, and are read back by two strict
 * helpers that ignore surrounding blanks but throw ConversionError unless the whole remaining text
 * is a number. The modifying methods work in place and return *this, so calls can be chained.
 */
#include <Tarvex/DATASTRUCTURES/String.h>

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/DATASTRUCTURES/NumberText.h>

#include <QString>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cerrno>

namespace Tarvex
{
  namespace
  {
    std::string formatDouble(double value, int precision)
    {
      if (std::isnan(value)) return "nan";
      if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
      char buffer[64];
      // The precision counts significant digits, not decimals: 3.14159 with precision 3 gives
      // "3.14".
      std::snprintf(buffer, sizeof(buffer), "%.*g", precision, value);
      return buffer;
    }

    // The one text form of numbers in tables and messages.
    template <typename Floating>
    std::string shortestText(Floating value)
    {
      char buffer[NumberText::max_size];
      // NumberText writes no terminating null, so the string is built from the range between
      // buffer and returned end.
      return std::string(buffer, NumberText::shortest(buffer, value, NumberText::Spelling::table));
    }

    // The result is a view into the caller's characters and is valid only while they stay
    // unchanged. Text of blanks alone gives an empty view.
    std::string_view trimmed(std::string_view s)
    {
      size_t first = 0;
      while (first < s.size() && std::isspace(static_cast<unsigned char>(s[first]))) ++first;
      size_t last = s.size();
      while (last > first && std::isspace(static_cast<unsigned char>(s[last - 1]))) --last;
      return s.substr(first, last - first);
    }

    [[noreturn]] void conversionError(const std::string& text, const char* target)
    {
      throw Exception::ConversionError(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                       String("Could not convert string '") + text + "' to " + target);
    }

    template <typename T>
    T toIntegral(const std::string& text, const char* target)
    {
      std::string_view s = trimmed(text);
      // std::from_chars does not accept a leading plus sign, so "+5" needs it removed.
      if (!s.empty() && s.front() == '+') s.remove_prefix(1);
      T value{};
      auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
      // Comparing end with the end of the text rejects trailing characters such as in "12abc"; ec
      // also reports values that do not fit T.
      if (s.empty() || ec != std::errc() || end != s.data() + s.size()) conversionError(text, target);
      return value;
    }

    double toFloating(const std::string& text, const char* target)
    {
      // std::strtod needs null-terminated text, which a view cannot promise, hence the copy. It
      // also reads "nan" and "inf", the spellings written by the functions above.
      std::string s(trimmed(text));
      if (s.empty()) conversionError(text, target);
      errno = 0;
      char* end = nullptr;
      double value = std::strtod(s.c_str(), &end);
      if (end != s.c_str() + s.size()) conversionError(text, target);
      return value;
    }
  }

  // Qt converts through UTF-8 here, so size() and the cutting methods count bytes, not characters.
  String::String(const QString& s) : std::string(s.toStdString()) {}
  String::String(int value) : std::string(std::to_string(value)) {}
  String::String(unsigned int value) : std::string(std::to_string(value)) {}
  String::String(long value) : std::string(std::to_string(value)) {}
  String::String(unsigned long value) : std::string(std::to_string(value)) {}
  String::String(long long value) : std::string(std::to_string(value)) {}
  String::String(unsigned long long value) : std::string(std::to_string(value)) {}
  String::String(float value) : std::string(shortestText(value)) {}
  // Uses the shortest text that reads back as the same value, so 0.1 gives "0.1" where
  // std::to_string would give "0.100000".
  String::String(double value) : std::string(shortestText(value)) {}

  String String::number(double value, int precision) { return formatDouble(value, precision); }

  String String::shortest(double value) { return shortestText(value); }

  QString String::toQString() const { return QString::fromStdString(*this); }

  int String::toInt() const { return toIntegral<int>(*this, "int"); }
  long long String::toInt64() const { return toIntegral<long long>(*this, "int64"); }
  double String::toDouble() const { return toFloating(*this, "double"); }
  float String::toFloat() const { return static_cast<float>(toFloating(*this, "float")); }

  bool String::hasPrefix(std::string_view p) const { return std::string_view(*this).starts_with(p); }
  bool String::hasSuffix(std::string_view s) const { return std::string_view(*this).ends_with(s); }
  bool String::hasSubstring(std::string_view part) const { return find(part) != npos; }

  String String::prefix(size_t length) const
  {
    // substr would silently return a shorter string for an excessive length, so the check makes
    // that an error.
    if (length > size()) throw Exception::IndexOverflow(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, length, size());
    return substr(0, length);
  }

  String String::suffix(size_t length) const
  {
    // Without this check size() - length would wrap around to a huge position.
    if (length > size()) throw Exception::IndexOverflow(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, length, size());
    return substr(size() - length);
  }

  // Cuts at the first delimiter, while suffix(char) cuts at the last: "a.b.c" gives "a" here and
  // "c" there. Without a delimiter both return the whole string.
  String String::prefix(char delim) const
  {
    size_t pos = find(delim);
    return pos == npos ? *this : String(substr(0, pos));
  }

  String String::suffix(char delim) const
  {
    size_t pos = rfind(delim);
    return pos == npos ? *this : String(substr(pos + 1));
  }

  String& String::trim()
  {
    // The view refers to this string's own characters, so they are copied before assign overwrites
    // them.
    std::string t(trimmed(*this));
    assign(t);
    return *this;
  }

  String& String::toUpper()
  {
    // Works byte by byte; taking unsigned char matters because std::toupper is undefined for
    // negative values other than EOF.
    std::transform(begin(), end(), begin(), [](unsigned char c) { return std::toupper(c); });
    return *this;
  }

  String& String::toLower()
  {
    std::transform(begin(), end(), begin(), [](unsigned char c) { return std::tolower(c); });
    return *this;
  }

  String& String::firstToUpper()
  {
    if (!empty()) front() = static_cast<char>(std::toupper(static_cast<unsigned char>(front())));
    return *this;
  }

  String& String::substitute(std::string_view from, std::string_view to)
  {
    // An empty pattern matches at each position without advancing pos, so the loop would not end.
    if (from.empty()) return *this;
    std::string result;
    size_t pos = 0;
    // The search resumes behind each hit in the unchanged original, so inserted text is not
    // searched again: replacing "aa" by "b" in "aaa" gives "ba".
    for (size_t hit; (hit = find(from, pos)) != npos; pos = hit + from.size())
    {
      result.append(*this, pos, hit - pos);
      result.append(to);
    }
    result.append(*this, pos, npos);
    // Assigning only at the end lets from and to be views into this same string.
    assign(result);
    return *this;
  }

  // Returns whether a splitter was found, not whether pieces were produced: "abc" yields one piece
  // and false, an empty string no pieces and false. With quote_protect, a,"b,c",d split at commas
  // gives a, then b,c, then d. The string must not itself be an element of pieces, which is
  // cleared first.
  bool String::split(char splitter, std::vector<String>& pieces, bool quote_protect) const
  {
    pieces.clear();
    if (empty()) return false;
    String current;
    bool in_quotes = false;
    bool found = false;
    for (char c : *this)
    {
      if (quote_protect && c == '"')
      {
        // Quote characters only toggle the state and are dropped from the piece; an unclosed quote
        // protects the rest of the text.
        in_quotes = !in_quotes;
        continue;
      }
      if (c == splitter && !in_quotes)
      {
        pieces.push_back(current);
        current.clear();
        found = true;
        continue;
      }
      current.push_back(c);
    }
    // The last piece is added even when empty, so "a," gives "a" and an empty piece.
    pieces.push_back(current);
    return found;
  }

  bool String::split(const String& splitter, std::vector<String>& pieces) const
  {
    pieces.clear();
    if (empty()) return false;
    // An empty splitter cuts the text into single characters and returns true, even for a single
    // one; searching for it below would not advance.
    if (splitter.empty())
    {
      for (char c : *this) pieces.emplace_back(c);
      return true;
    }
    size_t pos = 0;
    for (size_t hit; (hit = find(splitter, pos)) != npos; pos = hit + splitter.size())
    {
      pieces.emplace_back(substr(pos, hit - pos));
    }
    pieces.emplace_back(substr(pos));
    return pieces.size() > 1;
  }

  // These overloads keep the result a String, so that its own methods stay available on a
  // concatenation.
  String operator+(const String& a, const char* b) { String r(a); r.append(b); return r; }
  String operator+(const char* a, const String& b) { String r(a); r.append(b); return r; }
  String operator+(const String& a, const String& b) { String r(a); r.append(b); return r; }
  String operator+(const String& a, const std::string& b) { String r(a); r.append(b); return r; }
  String operator+(const std::string& a, const String& b) { String r(a); r.append(b); return r; }
  String operator+(const String& a, char b) { String r(a); r.push_back(b); return r; }
}
