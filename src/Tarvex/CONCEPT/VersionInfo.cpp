/*
 * Parses version texts of one to three numbers with an optional pre-release part, and orders the
 * results. A text that does not fit yields EMPTY as a whole, not a partly filled result.
 */
#include <Tarvex/CONCEPT/VersionInfo.h>

#include <charconv>
#include <tuple>

namespace Tarvex
{
  const VersionInfo::VersionDetails VersionInfo::VersionDetails::EMPTY;

  namespace
  {
    bool parsePart(const String& text, int& value)
    {
      if (text.empty()) return false;
      // from_chars stops at the first character that does not belong, so "2x" is caught by
      // comparing the end pointer. A number too large for int sets ec.
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
      return ec == std::errc() && end == text.data() + text.size() && value >= 0;
    }
  }

  VersionInfo::VersionDetails VersionInfo::VersionDetails::create(const String& version)
  {
    VersionDetails result;
    String numbers = version;
    // The first dash splits the text: "3.2.0-beta-1" gives the numbers "3.2.0" and the identifier
    // "beta-1". A dash with nothing after it is refused.
    size_t dash = version.find('-');
    if (dash != String::npos)
    {
      numbers = version.substr(0, dash);
      result.pre_release_identifier = version.substr(dash + 1);
      if (result.pre_release_identifier.empty()) return EMPTY;
    }
    StringList parts;
    numbers.split('.', parts);
    if (parts.empty() || parts.size() > 3) return EMPTY;
    int* targets[] = {&result.version_major, &result.version_minor, &result.version_patch};
    // Numbers that are not given keep their initial values from VersionDetails.
    for (size_t i = 0; i < parts.size(); ++i)
    {
      if (!parsePart(parts[i], *targets[i])) return EMPTY;
    }
    return result;
  }

  bool VersionInfo::VersionDetails::operator<(const VersionDetails& other) const
  {
    auto numbers = [](const VersionDetails& v) { return std::tie(v.version_major, v.version_minor, v.version_patch); };
    if (numbers(*this) != numbers(other)) return numbers(*this) < numbers(other);
    // With equal numbers a pre-release comes before its release, so 3.2.0-beta < 3.2.0, while two
    // releases are equal.
    if (pre_release_identifier.empty() || other.pre_release_identifier.empty())
      return !pre_release_identifier.empty() && other.pre_release_identifier.empty();
    return pre_release_identifier < other.pre_release_identifier;
  }

  String VersionInfo::getVersion() { return TARVEX_VERSION; }
}
