#pragma once

#include <Tarvex/DATASTRUCTURES/String.h>

namespace Tarvex
{
  /// The library's version and the parsing of version texts.
  class VersionInfo
  {
  public:
    /// A version "major[.minor[.patch]][-pre_release]"; missing parts count as 0. A version with
    /// a pre-release identifier orders before the same version without one.
    struct VersionDetails
    {
      int version_major = 0;
      int version_minor = 0;
      int version_patch = 0;
      String pre_release_identifier;

      /// The result of create() for a text that is no version (all parts 0).
      static const VersionDetails EMPTY;

      /// Parses `version` ("1.1.0", "2.0", "3", "1.2.3-beta"); EMPTY when the text does not
      /// parse (empty, letters, negative or missing numbers, more than three parts).
      static VersionDetails create(const String& version);

      bool operator==(const VersionDetails& other) const = default;
      bool operator<(const VersionDetails& other) const;
      bool operator>(const VersionDetails& other) const { return other < *this; }
      bool operator<=(const VersionDetails& other) const { return !(other < *this); }
      bool operator>=(const VersionDetails& other) const { return !(*this < other); }
    };

    /// The project's version ("1.0.0").
    static String getVersion();
    static VersionDetails getVersionStruct() { return VersionDetails::create(getVersion()); }
  };
}
