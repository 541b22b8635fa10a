#pragma once

#include <Tarvex/FORMAT/CVMappings.h>
#include <Tarvex/FORMAT/ControlledVocabulary.h>

namespace Tarvex::Internal
{
  /// Answers, from CV mapping rules and a vocabulary, whether a term may stand at an element.
  class SemanticValidator
  {
  public:
    /// A term as it occurs in a document: accession, name, value and unit.
    struct CVTerm
    {
      String accession;
      String name;
      String value;
      bool has_value = false;
      String unit_accession;
      bool has_unit_accession = false;
      String unit_name;
      bool has_unit_name = false;
    };

    SemanticValidator(const CVMappings& mappings, const ControlledVocabulary& cv);
    virtual ~SemanticValidator() = default;

    /// Whether a rule of `path` names the term's accession (with use_term) or an ancestor of
    /// it (with allow_children).
    bool locateTerm(const String& path, const CVTerm& term) const;

  protected:
    const CVMappings& mappings_;
    const ControlledVocabulary& cv_;
  };

  /// The validator with the mzML rules.
  class MzMLValidator : public SemanticValidator
  {
  public:
    MzMLValidator(const CVMappings& mappings, const ControlledVocabulary& cv) : SemanticValidator(mappings, cv) {}
  };
}
