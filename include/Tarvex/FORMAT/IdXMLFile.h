#pragma once

#include <Tarvex/FORMAT/XMLFile.h>
#include <Tarvex/METADATA/PeptideIdentification.h>
#include <Tarvex/METADATA/ProteinIdentification.h>

#include <functional>
#include <vector>

namespace Tarvex
{
  /// Identification results as idXML: search runs (ProteinIdentification with their search
  /// parameters and protein hits) and peptide identifications with their hits, every field and
  /// meta value kept (layout: docs/formats.md, schema docs/idXML.xsd). Peptide identifications
  /// keep their order and refer to runs by identifier.
  class IdXMLFile : public Internal::XMLFile
  {
  public:
    IdXMLFile() : Internal::XMLFile("idXML.xsd", "1.0") {}

    /// Replaces both lists by the file's content. Throws Exception::FileNotFound or
    /// FileNotReadable, and Exception::ParseError naming the file, line and what is wrong;
    /// the lists are untouched then.
    void load(const String& filename, std::vector<ProteinIdentification>& proteins,
              std::vector<PeptideIdentification>& peptides) const;
    /// As above, also giving the document id (empty when the file has none).
    void load(const String& filename, std::vector<ProteinIdentification>& proteins,
              std::vector<PeptideIdentification>& peptides, String& document_id) const;

    /// Writes the lists in one pass to a temporary file beside `filename` that replaces it
    /// when complete. Throws Exception::UnableToCreateFile or Exception::IOException.
    void store(const String& filename, const std::vector<ProteinIdentification>& proteins,
               const std::vector<PeptideIdentification>& peptides, const String& document_id = "") const;

    /// The next peptide identification to write, valid until the following call; nullptr once
    /// there is none left.
    using NextIdentification = std::function<const PeptideIdentification*()>;
    /// As store, the peptide identifications made one at a time as they are written, so that
    /// a long list need not be held at once.
    void storeEach(const String& filename, const std::vector<ProteinIdentification>& proteins,
                   const NextIdentification& next, const String& document_id = "") const;
  };
}
