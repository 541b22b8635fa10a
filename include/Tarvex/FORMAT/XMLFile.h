#pragma once

#include <Tarvex/DATASTRUCTURES/String.h>

#include <ostream>

namespace Tarvex
{
  class AtomicOutputFile;
}

namespace Tarvex::Internal
{
  class XMLHandler;

  /// Base of XML file classes: the format version and the writing of a handler's document.
  class XMLFile
  {
  public:
    XMLFile(const String& schema_location, const String& version) : schema_location_(schema_location), version_(version) {}
    virtual ~XMLFile() = default;

    const String& getVersion() const { return version_; }

  protected:
    /// Writes the handler's document to `filename` through a counting, hashing buffer and an
    /// AtomicOutputFile: the target is replaced only when everything was written and closed; on
    /// any failure an existing target stays as it was, and Exception::UnableToCreateFile (cannot
    /// create or rename) or Exception::IOException (write failed) is raised.
    void save_(const String& filename, XMLHandler* handler) const;
    /// The same into `file`, which is finished (written and closed) but not committed, for
    /// files that must appear together (AtomicOutputFileSet).
    void write_(AtomicOutputFile& file, XMLHandler* handler) const;

    String schema_location_;
    String version_;
  };
}
