#pragma once

#include <Tarvex/FORMAT/CVMappings.h>

namespace Tarvex
{
  /// Reads a PSI CV mapping rules file (CvMapping XML) with Xerces-C.
  class CVMappingFile
  {
  public:
    /// Adds the rules and vocabulary references of the file to `mappings`. With
    /// `strip_namespaces` "ns:" prefixes are removed from the element paths. Throws
    /// Exception::FileNotFound naming the file, and Exception::ParseError for malformed XML.
    void load(const String& filename, CVMappings& mappings, bool strip_namespaces = false) const;
  };
}
