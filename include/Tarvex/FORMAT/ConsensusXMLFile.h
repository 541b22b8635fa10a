#pragma once

#include <Tarvex/FORMAT/XMLFile.h>
#include <Tarvex/KERNEL/ConsensusMap.h>

namespace Tarvex
{
  /// Loading and storing of consensus maps as consensusXML (docs/formats.md, docs/consensusXML.xsd).
  class ConsensusXMLFile : public Internal::XMLFile
  {
  public:
    ConsensusXMLFile();

    /// Writes `map` in one pass into a temporary file beside `filename`, which replaces the
    /// target only when complete. Throws Exception::UnableToCreateFile (also for a text that
    /// XML cannot hold) or Exception::IOException naming the file; the target then stays as
    /// it was.
    void store(const String& filename, const ConsensusMap& map) const;

    /// Replaces `map` by the content of `filename` and records the file's path and type in
    /// it; ranges are not computed. Throws Exception::FileNotFound, FileNotReadable or
    /// FileEmpty, and Exception::ParseError naming the file, the position, the element and
    /// the value for anything wrong inside; `map` is then left as it was.
    void load(const String& filename, ConsensusMap& map) const;
  };
}
