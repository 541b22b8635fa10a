#pragma once

#include <Tarvex/DATASTRUCTURES/String.h>

#include <map>
#include <vector>

namespace Tarvex
{
  /// One term of a mapping rule: an accession that may (with its descendants, when
  /// allow_children) stand at the rule's element.
  struct CVMappingTerm
  {
    String accession;
    String term_name;
    String cv_identifier_ref;
    bool use_term_name = false;
    bool use_term = true;
    bool is_repeatable = true;
    bool allow_children = false;
  };

  /// A rule of the mapping file: which terms may stand at one element path.
  struct CVMappingRule
  {
    enum RequirementLevel
    {
      MUST = 0,
      SHOULD = 1,
      MAY = 2
    };
    enum CombinationsLogic
    {
      OR = 0,
      AND = 1,
      XOR = 2
    };

    String identifier;
    String element_path;
    String scope_path;
    RequirementLevel requirement_level = MUST;
    CombinationsLogic combinations_logic = OR;
    std::vector<CVMappingTerm> terms;
  };

  /// A vocabulary the rules refer to ("PSI-MS" as "MS").
  struct CVReference
  {
    String name;
    String identifier;
  };

  /// The rules of a CV mapping file, with the rules indexed by element path.
  class CVMappings
  {
  public:
    void addMappingRule(const CVMappingRule& rule);
    const std::vector<CVMappingRule>& getMappingRules() const { return rules_; }
    /// The rules whose element path is `path` (none: empty).
    std::vector<const CVMappingRule*> getRulesForPath(const String& path) const;

    void addCVReference(const CVReference& reference) { references_.push_back(reference); }
    const std::vector<CVReference>& getCVReferences() const { return references_; }
    bool hasCVReference(const String& identifier) const;

  private:
    std::vector<CVMappingRule> rules_;
    std::vector<CVReference> references_;
  };
}
