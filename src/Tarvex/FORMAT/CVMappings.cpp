/*
 * Stores mapping rules and vocabulary references, and decides whether a term is allowed at an
 * element path.
 */
#include <Tarvex/FORMAT/CVMappings.h>
#include <Tarvex/FORMAT/SemanticValidator.h>

namespace Tarvex
{
  void CVMappings::addMappingRule(const CVMappingRule& rule) { rules_.push_back(rule); }

  // Paths must match exactly. The pointers refer to elements of rules_, so use them before another
  // rule is added.
  std::vector<const CVMappingRule*> CVMappings::getRulesForPath(const String& path) const
  {
    std::vector<const CVMappingRule*> found;
    for (const CVMappingRule& rule : rules_)
    {
      if (rule.element_path == path) found.push_back(&rule);
    }
    return found;
  }

  bool CVMappings::hasCVReference(const String& identifier) const
  {
    for (const CVReference& reference : references_)
    {
      if (reference.identifier == identifier) return true;
    }
    return false;
  }

  namespace Internal
  {
    SemanticValidator::SemanticValidator(const CVMappings& mappings, const ControlledVocabulary& cv)
        : mappings_(mappings), cv_(cv)
    {
    }

    // One matching term in one rule is enough; requirement level and combination logic are not
    // considered. A path without rules allows nothing.
    bool SemanticValidator::locateTerm(const String& path, const CVTerm& term) const
    {
      for (const CVMappingRule* rule : mappings_.getRulesForPath(path))
      {
        for (const CVMappingTerm& allowed : rule->terms)
        {
          if (allowed.use_term && allowed.accession == term.accession) return true;
          // Independent of use_term: with use_term false and allow_children true, a term is
          // accepted only through this test.
          if (allowed.allow_children && cv_.isChildOf(term.accession, allowed.accession)) return true;
        }
      }
      return false;
    }
  }
}
